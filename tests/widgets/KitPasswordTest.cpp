// Password boxes and login levels: the decision tables at a fixed clock,
// the placeholder rule, the pad's Confirm, the face-login fallback and the
// responder seam.

#include "tests/widgets/KitTestSupport.h"

#include "platform/Clock.h"
#include "startup/Globals.h"
#include "widgets/BoxResponder.h"
#include "widgets/ColorButton.h"
#include "widgets/Edit.h"
#include "widgets/KitGlobals.h"
#include "widgets/NumberInput.h"
#include "widgets/PasswordBox.h"
#include "widgets/PasswordDialog.h"

#include <QTest>

namespace {
const QDateTime kNow(QDate(2024, 1, 31), QTime(14, 25, 0));  // "MMddhh" = 013114

// The login checks read global state: the clock, two face flags, the user password, p(114) and
// win->loginLevel. This fixture pins the clock, clears the flags and sets the user password to
// 1234; afterwards it puts the flags back and deletes the shared box. The clock member stays the
// handle for moving the time after it has been installed.
class PasswordTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        savedFacePsw_ = gisFacePsw;
        savedFaceRecognize_ = gisFaceRecognize;
        gisFacePsw = 0;
        gisFaceRecognize = 0;
        Clock::install(std::make_unique<ManualClock>(clock));
        para->setPasswordText(QStringLiteral("1234"));
    }
    void TearDown() override
    {
        BoxResponder::install(nullptr);
        delete gpPasswordBox;
        gpPasswordBox = nullptr;
        gisFacePsw = savedFacePsw_;
        gisFaceRecognize = savedFaceRecognize_;
        KitTest::TearDown();
    }
    // Call it once per test: TearDown deletes the box that gpPasswordBox points to, and a second
    // call would leave the first box without an owner.
    PasswordBox* sharedBox()
    {
        gpPasswordBox = new PasswordBox(nullptr);
        return gpPasswordBox;
    }
    ScriptedBoxResponder& script()
    {
        auto responder = std::make_unique<ScriptedBoxResponder>();
        responder->onUnexpected = [](const QString& message) { ADD_FAILURE() << message.toStdString(); };
        ScriptedBoxResponder& ref = *responder;
        BoxResponder::install(std::move(responder));
        return ref;
    }
    // Types digits into the shown box through the shuffled pad.
    void typeOnPad(PasswordBox* box, const QString& digits)
    {
        // The box must be on screen. Clicking its field opens the pad as a child of the box, which
        // the callers have to undo with setParent(nullptr) before the box is deleted.
        click(box->passwordField());
        ASSERT_TRUE(gpNumPad->isVisible());
        ASSERT_EQ(gpNumPad->parentWidget(), box);
        for (const QChar d : digits)
            clickDigit(d.digitValue());
    }

    ManualClock clock{kNow};
    int savedFacePsw_ = 0;
    int savedFaceRecognize_ = 0;
};
} // namespace

TEST_F(PasswordTest, LoginLevelDecisionTable)
{
    struct Case {
        const char* name;
        int p114;
        const char* user;
        int facePsw;
        int levelBefore;
        const char* entry;
        bool accepted;
        int level;
        int facePswAfter;
        int faceRecognizeAfter;
    };
    // Service codes win over the user password, which is why an equal password gives level 2
    // rather than 1. With p114 at 1 the plain code fails and month, day and hour must follow it,
    // 013114 for kNow. A refused entry sets the level to 0. With facePsw at 1 the user password
    // clears that flag, sets gisFaceRecognize and leaves the level as it was, while the service
    // code still logs in at level 2 and leaves the flag armed.
    const Case cases[] = {
        {"service code, no protection", 0, "1234", 0, 0, "5917", true, 2, 0, 0},
        {"timed service code, protection", 1, "1234", 0, 0, "5917013114", true, 2, 0, 0},
        {"plain service code, protection", 1, "1234", 0, 1, "5917", false, 0, 0, 0},
        {"timed code of the hour before", 1, "1234", 0, 0, "5917013113", false, 0, 0, 0},
        {"user password", 1, "1234", 0, 0, "1234", true, 1, 0, 0},
        {"user password, no protection", 0, "1234", 0, 2, "1234", true, 1, 0, 0},
        {"wrong password logs out", 1, "1234", 0, 2, "4321", false, 0, 0, 0},
        {"empty entry", 1, "1234", 0, 1, "", false, 0, 0, 0},
        {"empty entry, empty user password", 1, "", 0, 0, "", true, 1, 0, 0},
        {"user password equal to the service code", 0, "5917", 0, 0, "5917", true, 2, 0, 0},
        {"face fallback verifies the operator", 1, "1234", 1, 0, "1234", true, 0, 0, 1},
        {"face fallback keeps the level", 1, "1234", 1, 1, "1234", true, 1, 0, 1},
        {"service code during the fallback", 1, "1234", 1, 0, "5917013114", true, 2, 1, 0},
        {"wrong entry during the fallback", 1, "1234", 1, 2, "0000", false, 0, 1, 0},
    };
    // Each case sets its inputs afresh and uses a new box, so no result carries over to the next;
    // gisFaceRecognize in particular stays 1 after a fallback that succeeds.
    for (const Case& c : cases) {
        para->p(114) = c.p114;
        para->setPasswordText(QString::fromLatin1(c.user));
        gisFacePsw = c.facePsw;
        gisFaceRecognize = 0;
        win->loginLevel = c.levelBefore;
        PasswordBox box(nullptr);
        box.show();
        box.submitEntry(QString::fromLatin1(c.entry));
        EXPECT_EQ(!box.isVisible(), c.accepted) << c.name;
        EXPECT_EQ(box.result() == QDialog::Accepted, c.accepted) << c.name;
        EXPECT_EQ(win->loginLevel, c.level) << c.name;
        EXPECT_EQ(gisFacePsw, c.facePswAfter) << c.name;
        EXPECT_EQ(gisFaceRecognize, c.faceRecognizeAfter) << c.name;
        if (!c.accepted) {
            EXPECT_TRUE(box.passwordField()->text().isEmpty()) << c.name;
            EXPECT_EQ(box.passwordField()->placeholderText(), QStringLiteral("The password is wrong")) << c.name;
        }
    }
}

TEST_F(PasswordTest, TimedCodesChangeAtTheFullHour)
{
    para->p(114) = 1;
    PasswordBox box(nullptr);
    // One second before the new year, month, day and hour are about to change together: 123123
    // turns into 010100. The old code is submitted after the change and refused, so the time that
    // counts is that of the check, not of the box's creation.
    clock.setWallTime(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)));
    const QString code = PasswordBox::serviceCode(Clock::instance().now(), true);
    EXPECT_EQ(code, QStringLiteral("5917123123"));
    clock.advanceMs(1000);  // 2025-01-01 00:00:00
    box.show();
    box.submitEntry(code);
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(win->loginLevel, 0);
    box.submitEntry(QStringLiteral("5917010100"));
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(win->loginLevel, 2);
}

TEST_F(PasswordTest, PerOperationDialogDecisionTable)
{
    EXPECT_EQ(PasswordDialog::timeCode(kNow), QStringLiteral("3068013114"));
    EXPECT_NE(PasswordDialog::timeCode(kNow).left(4), QStringLiteral("5917"));
    struct Case {
        int p114;
        const char* user;
        const char* entry;
        bool accepted;
        int access;
    };
    // The dialog accepts its own timed code with p114 at 0 or 1 and grants access 2; the user
    // password grants 1. Codes that open the login box are refused here, and so is a timed code
    // one hour ahead, ending in 15 instead of 14. An empty entry passes when the user password is
    // empty too.
    const Case cases[] = {
        {0, "1234", "3068013114", true, 2}, {1, "1234", "3068013114", true, 2}, {0, "1234", "1234", true, 1},
        {0, "1234", "5917", false, 0},      {1, "1234", "5917013114", false, 0}, {0, "1234", "3068013115", false, 0},
        {0, "", "", true, 1},
    };
    for (const Case& c : cases) {
        para->p(114) = c.p114;
        para->setPasswordText(QString::fromLatin1(c.user));
        gisFacePsw = 1;
        win->loginLevel = 1;
        PasswordDialog dialog(nullptr);
        dialog.show();
        dialog.submitEntry(QString::fromLatin1(c.entry));
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.entry;
        EXPECT_EQ(dialog.accessLevel, c.access) << c.entry;
        EXPECT_EQ(win->loginLevel, 1) << "the dialog leaves the login level alone";
        EXPECT_EQ(gisFacePsw, 1) << "and the face-login flags";
        EXPECT_EQ(gisFaceRecognize, 0);
        dialog.hide();
        dialog.show();
        EXPECT_EQ(dialog.accessLevel, 0) << "reset on every show";
    }
}

TEST_F(PasswordTest, PlaceholderAfterAFailureAndCancel)
{
    PasswordBox* box = sharedBox();
    box->show();
    EXPECT_EQ(box->passwordField()->placeholderText(), QStringLiteral("Password:"));
    // The failure message lasts until the field's text changes: typed text blanks the placeholder,
    // and emptying the field brings back the usual prompt.
    box->submitEntry(QStringLiteral("99"));
    EXPECT_EQ(box->passwordField()->placeholderText(), QStringLiteral("The password is wrong"));
    box->passwordField()->setText(QStringLiteral("1"));
    EXPECT_TRUE(box->passwordField()->placeholderText().isEmpty());
    box->passwordField()->setText(QString());
    EXPECT_EQ(box->passwordField()->placeholderText(), QStringLiteral("Password:"));

    // A level above 0 is needed to tell Cancel from a wrong entry, which would log out.
    win->loginLevel = 1;
    click(box->cancelButton());
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(box->result(), 0);
    EXPECT_EQ(win->loginLevel, 1) << "Cancel changes no level";
}

TEST_F(PasswordTest, GeometryAndLabels)
{
    PasswordBox* box = sharedBox();
    EXPECT_EQ(box->geometry(), QRect(512 - 375, 384 - 185, 750, 370));
    EXPECT_EQ(box->confirmButton()->geometry(), QRect(100, 220, 220, 100));
    EXPECT_EQ(box->cancelButton()->geometry(), QRect(430, 220, 220, 100));
    EXPECT_EQ(box->passwordField()->geometry(), QRect(245, 70, 350, 50));
    EXPECT_EQ(box->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(box->passwordField()->flags(), 5);
    EXPECT_EQ(box->confirmButton()->text(), QStringLiteral("Confirm"));
    EXPECT_EQ(box->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(box->grab().isNull());
    gLan = 3;
    PasswordBox japanese(nullptr);
    EXPECT_EQ(japanese.passwordField()->width(), 420);
    EXPECT_FALSE(japanese.grab().isNull());
    gLan = 1;
}

TEST_F(PasswordTest, PadConfirmSubmitsTheSharedBox)
{
    PasswordBox* box = sharedBox();
    auto* other = new PasswordDialog(nullptr);  // hidden: must not react
    // With an empty user password, a dialog that reacted to Confirm with its empty field would be
    // accepted with access 1. The zeros checked at the end thus show that other stayed out of it,
    // and level 2 shows that the typed digits reached the box.
    para->setPasswordText(QString());
    showActive(box);
    typeOnPad(box, QStringLiteral("5917"));
    EXPECT_EQ(box->passwordField()->text(), QStringLiteral("5917"));
    click(gpNumPad->confirmKey());
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(box->result(), 1);
    EXPECT_EQ(win->loginLevel, 2);
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_EQ(win->currentEdit, nullptr);
    EXPECT_EQ(other->result(), 0);
    EXPECT_EQ(other->accessLevel, 0);
    // Detaching keeps the pad alive when TearDown deletes the box it was opened in. The dialog has
    // no parent, so the test deletes it itself.
    gpNumPad->setParent(nullptr);
    delete other;
}

TEST_F(PasswordTest, WrongEntryOnThePadKeepsTheBoxOpen)
{
    PasswordBox* box = sharedBox();
    win->loginLevel = 1;
    showActive(box);
    typeOnPad(box, QStringLiteral("12"));
    click(gpNumPad->confirmKey());
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(win->loginLevel, 0);
    EXPECT_TRUE(box->passwordField()->text().isEmpty());
    gpNumPad->setParent(nullptr);
}

TEST_F(PasswordTest, TouchingTheBoxBackgroundSubmitsTheEntry)
{
    PasswordBox* box = sharedBox();
    showActive(box);
    typeOnPad(box, QStringLiteral("1234"));
    // The point (20, 20) lies outside the field and both buttons, so the click reaches the box
    // itself, which submits as Confirm would.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(win->loginLevel, 1);
    gpNumPad->setParent(nullptr);
}

TEST_F(PasswordTest, ARecreatedPadStillSubmitsTheBox)
{
    // The box exists before the old pad is destroyed, so a link made to that pad at construction
    // would be gone by the time Confirm is clicked.
    PasswordBox* box = sharedBox();
    // The pad dies with a screen it was placed in; the next edit event makes a new one.
    auto* screen = new QWidget;
    gpNumPad->setParent(screen);
    delete screen;
    ASSERT_EQ(gpNumPad, nullptr);

    showActive(box);
    typeOnPad(box, QStringLiteral("1234"));
    click(gpNumPad->confirmKey());
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(win->loginLevel, 1);
    gpNumPad->setParent(nullptr);
}

TEST_F(PasswordTest, CancelledFaceFallbackDoesNotSwallowTheNextLogin)
{
    PasswordBox* box = sharedBox();
    para->p(114) = 1;
    gisFacePsw = 1;  // the face login arms the fallback
    box->show();
    // If Cancel left the flag at 1, the user password entered next would be taken as a face check:
    // gisFaceRecognize would become 1 and the level would stay 0.
    click(box->cancelButton());
    EXPECT_EQ(gisFacePsw, 0) << "a fallback that ends without success is disarmed";
    EXPECT_EQ(gisFaceRecognize, 0);

    // The next check of the shared box logs the operator in as usual.
    box->show();
    box->submitEntry(QStringLiteral("1234"));
    EXPECT_EQ(win->loginLevel, 1);
    EXPECT_EQ(gisFaceRecognize, 0);

    // A hidden per-operation dialog never touches the fallback flag.
    gisFacePsw = 1;
    PasswordDialog dialog(nullptr);
    dialog.show();
    dialog.reject();
    EXPECT_EQ(gisFacePsw, 1);
}

TEST_F(PasswordTest, ResponderDrivesTheFaceFallbackLoop)
{
    PasswordBox* box = sharedBox();
    ScriptedBoxResponder& responder = script();
    // The answers cover two runs of exec(): the first takes the cancel, the second the wrong entry
    // and, since the box stays open and armed, the right one. Hence two runs but three prompts.
    responder.expect(QStringLiteral("PasswordBox"), 0)                        // cancelled
        .expectEntry(QStringLiteral("PasswordBox"), QStringLiteral("0000"))  // wrong, the box stays
        .expectEntry(QStringLiteral("PasswordBox"), QStringLiteral("1234"));
    int runs = 0;
    // The limit of 5 ends the loop if the flag is never set. The fallback is armed anew in each
    // round because Cancel disarms it.
    while (!gisFaceRecognize && runs < 5) {
        gisFacePsw = 1;
        box->exec();
        ++runs;
    }
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(gisFaceRecognize, 1);
    EXPECT_EQ(gisFacePsw, 0);
    EXPECT_EQ(win->loginLevel, 0) << "the fallback verifies without logging in";
    EXPECT_EQ(responder.remaining(), 0);
    EXPECT_EQ(responder.prompts().size(), 3);
}

TEST_F(PasswordTest, ResponderAnswersPerOperationDialogs)
{
    PasswordDialog dialog(nullptr);
    script()
        .expectEntry(QStringLiteral("PasswordDialog"), QStringLiteral("3068013114"))
        .expect(QStringLiteral("PasswordDialog"), 0);
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_EQ(dialog.accessLevel, 2);
    // The access level 2 from the first run must not survive into the cancelled one.
    EXPECT_EQ(dialog.exec(), 0);
    EXPECT_EQ(dialog.accessLevel, 0);
}
