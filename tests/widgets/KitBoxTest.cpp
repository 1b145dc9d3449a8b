// Message and yes/no boxes, their subclasses and the responder seam.

#include "tests/widgets/KitTestSupport.h"

#include "platform/Clock.h"
#include "startup/Globals.h"
#include "tests/support/RecordingSystemPort.h"
#include "widgets/BoxResponder.h"
#include "widgets/ChooseBox.h"
#include "widgets/ChooseCaliNumWidget.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/EditDateTime.h"
#include "widgets/ModifyTimeWidget.h"
#include "widgets/WarnBox.h"

#include <QDateEdit>
#include <QTest>
#include <QTimer>

namespace {
// Drives the message and yes/no boxes in two ways: through a real modal loop with a queued action,
// and through a scripted responder that answers exec() in place of a user. The fixture gives the
// window the timers it needs and fixes the Chinese Confirm text before a test builds its boxes.
// TearDown removes the responder and restores the text, as both are shared by the whole process.
class BoxTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        savedConfirmZh_ = gaLanStr[121][0];
        gaLanStr[121][0] = QStringLiteral("确定");
        // Parented to the window, so the timers are deleted together with it.
        win->screenOffTimer = new QTimer(win.get());
        win->logoutTimer = new QTimer(win.get());
    }
    void TearDown() override
    {
        BoxResponder::install(nullptr);
        gaLanStr[121][0] = savedConfirmZh_;
        KitTest::TearDown();
    }
    // Installs a scripted responder whose surprises fail the test.
    ScriptedBoxResponder& script()
    {
        auto responder = std::make_unique<ScriptedBoxResponder>();
        responder->onUnexpected = [](const QString& message) { ADD_FAILURE() << message.toStdString(); };
        // The reference is taken before the move, which leaves the unique_ptr null but the object
        // where it is. It is valid as long as the responder stays installed.
        ScriptedBoxResponder& ref = *responder;
        BoxResponder::install(std::move(responder));
        return ref;
    }
    // Runs a real modal loop and acts on the box from inside it.
    static int execAndThen(QDialog* box, std::function<void()> action)
    {
        // Queued before exec() blocks, the zero timer fires once the box's own event loop runs, so
        // the action meets an open box. With box as context, the action is dropped if the box is
        // destroyed first.
        QTimer::singleShot(0, box, action);
        return box->exec();
    }

    QString savedConfirmZh_;
};
} // namespace

TEST_F(BoxTest, OnlyYesGivesOne)
{
    ChooseBox box(nullptr, 750, 370);
    box.setText(QStringLiteral("Delete?"));
    EXPECT_EQ(execAndThen(&box, [&] { click(box.yesButton()); }), 1);
    EXPECT_EQ(execAndThen(&box, [&] { click(box.noButton()); }), 0);
    // Only 1 means consent, so callers compare with 1 and don't test for nonzero. Closing and
    // Escape leave without an answer, and done(2) ends the box with a nonzero code that is still
    // not a yes.
    EXPECT_NE(execAndThen(&box, [&] { box.close(); }), 1);
    EXPECT_NE(execAndThen(&box, [&] { QTest::keyClick(&box, Qt::Key_Escape); }), 1);
    EXPECT_NE(execAndThen(&box, [&] { box.done(2); }), 1);
}

TEST_F(BoxTest, WarnBoxConfirmEndsTheModalLoop)
{
    WarnBox box(nullptr);
    box.setText(QStringLiteral("Camera lost"));
    EXPECT_EQ(execAndThen(&box, [&] { click(box.confirmButton()); }), 1);
    EXPECT_FALSE(box.isVisible());
}

// The shared box is made before the parameters set the language; its
// Confirm label follows the language the screen has when it is shown.
TEST_F(BoxTest, ConfirmLabelIsInTheScreensLanguage)
{
    const int saved = gLan;
    const QString savedEn = gaLanStr[121][1];
    gaLanStr[121][1] = QStringLiteral("Confirm");
    gLan = 0;
    WarnBox warn(nullptr);
    EXPECT_EQ(warn.confirmButton()->text(), QStringLiteral("确定"));
    // The language changes after construction, so a label set only in the constructor would still
    // show the Chinese text.
    gLan = 1;
    warn.show();
    EXPECT_EQ(warn.confirmButton()->text(), QStringLiteral("Confirm"));
    warn.hide();
    gLan = saved;
    gaLanStr[121][1] = savedEn;
}

TEST_F(BoxTest, GeometryLabelsAndRecentring)
{
    gShowW = 1280;
    gShowH = 800;
    WarnBox warn(nullptr);
    // The box is centred on the screen: 1280 / 2 - 750 / 2 = 265 and 800 / 2 - 370 / 2 = 215, the
    // same corner that show() must restore after the move.
    EXPECT_EQ(warn.geometry(), QRect(640 - 375, 400 - 185, 750, 370));
    EXPECT_EQ(warn.confirmButton()->text(), gaLanStr[121][gLan]) << "in the screen's language";
    EXPECT_EQ(warn.confirmButton()->size(), QSize(220, 100));
    EXPECT_TRUE(warn.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(warn.windowFlags() & Qt::WindowStaysOnTopHint);
    warn.move(3, 4);
    warn.show();
    EXPECT_EQ(warn.geometry(), QRect(265, 215, 750, 370)) << "showing puts a moved box back in the centre";
    warn.hide();

    ChooseBox choose(nullptr, 750, 370);
    EXPECT_EQ(choose.yesButton()->text(), QStringLiteral("YES"));
    EXPECT_EQ(choose.noButton()->text(), QStringLiteral("NO"));
    // Buttons are placed from the centre of the box, here (375, 185). Yes spans x 105 to 325 and
    // No starts at 425, so each keeps 50 pixels from the middle.
    EXPECT_EQ(choose.yesButton()->geometry(), QRect(375 - 270, 185 + 50, 220, 100));
    EXPECT_EQ(choose.noButton()->geometry(), QRect(375 + 50, 185 + 50, 220, 100));
    EXPECT_FALSE(choose.isVisible());

    ChooseBox full(nullptr, gShowW, gShowH);
    EXPECT_EQ(full.geometry(), QRect(0, 0, 1280, 800));
    // With a box of full screen size the centre is (640, 400), while the button offsets stay the
    // same.
    EXPECT_EQ(full.yesButton()->geometry(), QRect(640 - 270, 400 + 50, 220, 100));
    EXPECT_EQ(full.noButton()->geometry(), QRect(640 + 50, 400 + 50, 220, 100));

    ModifyTimeWidget time(nullptr);
    EXPECT_EQ(time.yesButton()->text(), QStringLiteral("Confirm"));
    EXPECT_EQ(time.noButton()->text(), QStringLiteral("Cancel"));
    ASSERT_NE(time.dateTimeEditor(), nullptr);
    EXPECT_EQ(time.dateTimeEditor()->parentWidget(), &time);

    ChooseCaliNumWidget cali(nullptr);
    ComboBox* combo = cali.pointCount();
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), QStringLiteral(" 4 "));
    EXPECT_EQ(combo->itemText(1), QStringLiteral(" 9 "));
    EXPECT_EQ(combo->itemText(2), QStringLiteral(" 25 "));
    // x = 275 centres the 200 pixel wide list in 750, and the integer division gives y = 92 + 30 =
    // 122.
    EXPECT_EQ(combo->geometry(), QRect(275, 370 / 4 + 30, 200, 50));
    EXPECT_EQ(combo->font().pixelSize(), 33);
    EXPECT_EQ(combo->styleSheet(),
              QStringLiteral("QComboBox QAbstractItemView::item{height:50px;}QComboBox::tab-bar{border-width:0px;}"));

    // Painting works without the background picture (absent in tests).
    warn.setText(QStringLiteral("line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7"));
    // grab() renders a widget even while it is hidden, so the paint code of all four boxes runs.
    // The explicit list type gives the different classes a common pointer type.
    for (QWidget* w : std::initializer_list<QWidget*>{&warn, &choose, &time, &cali})
        EXPECT_FALSE(w->grab().isNull());
}

TEST_F(BoxTest, MessageWakesADarkScreenForTheFullDelay)
{
    auto& port = RecordingSystemPort::current();
    port.allow(QStringLiteral("re:.*bl_power.*"));
    struct Case {
        int screenDark;
        int p121;
        bool wakes;
        bool restarts;
    };
    // Only a dark screen is woken, with one bl_power command. The timer is then started only for a
    // positive p(121), taken as seconds: 30 gives 30000 ms, while 0 and -5 wake the screen but
    // leave the timer stopped. With a lit screen, showing the box touches neither.
    const Case cases[] = {{1, 30, true, true}, {1, 0, true, false}, {1, -5, true, false}, {0, 30, false, false}};
    for (const Case& c : cases) {
        port.clear();
        port.allow(QStringLiteral("re:.*bl_power.*"));
        win->screenDark = c.screenDark;
        para->p(121) = c.p121;
        // Stopped first, so that an active timer below can only have been started by showing the
        // box.
        win->screenOffTimer->stop();
        WarnBox box(nullptr);
        box.show();
        EXPECT_EQ(port.count(QStringLiteral("re:.*bl_power.*")), c.wakes ? 1 : 0) << c.screenDark << "/" << c.p121;
        EXPECT_EQ(win->screenDark, 0) << c.p121;
        EXPECT_EQ(win->screenOffTimer->isActive(), c.restarts) << c.screenDark << "/" << c.p121;
        if (c.restarts) {
            EXPECT_EQ(win->screenOffTimer->interval(), c.p121 * 1000);
        }
        box.hide();
    }
}

TEST_F(BoxTest, ResponderAnswersTheSharedBoxesInOrder)
{
    ScriptedBoxResponder& responder = script();
    // Answers are used in the order they are scripted. The optional third argument is a text that
    // the prompt has to contain.
    responder.expect(QStringLiteral("ChooseBox"), 1, QStringLiteral("restart"))
        .expect(QStringLiteral("WarnBox"), 1)
        .expect(QStringLiteral("ChooseBox"), 0);
    ChooseBox choose(nullptr, 750, 370);
    WarnBox warn(nullptr);
    choose.setText(QStringLiteral("Modify the time and restart"));
    EXPECT_EQ(choose.exec(), 1);
    EXPECT_FALSE(choose.isVisible());
    warn.setText(QStringLiteral("Done"));
    EXPECT_EQ(warn.exec(), 1);
    choose.setText(QStringLiteral("Again?"));
    EXPECT_EQ(choose.exec(), 0);
    EXPECT_EQ(responder.remaining(), 0);
    EXPECT_EQ(responder.prompts(),
              (QStringList{"ChooseBox: Modify the time and restart", "WarnBox: Done", "ChooseBox: Again?"}));
}

TEST_F(BoxTest, ResponderReportsUnexpectedPrompts)
{
    // Built by hand instead of with script(), whose handler would turn each expected surprise into
    // a test failure.
    auto responder = std::make_unique<ScriptedBoxResponder>();
    QStringList surprises;
    responder->onUnexpected = [&](const QString& message) { surprises << message; };
    // Two entries meet three prompts. The first ChooseBox uses up the WarnBox entry, the second
    // matches in kind but "Save?" lacks "Delete", so it gets 0 despite the scripted 1, and the
    // third finds the script empty.
    responder->expect(QStringLiteral("WarnBox"), 1).expect(QStringLiteral("ChooseBox"), 1, QStringLiteral("Delete"));
    ScriptedBoxResponder& ref = *responder;
    BoxResponder::install(std::move(responder));

    ChooseBox choose(nullptr, 750, 370);
    choose.setText(QStringLiteral("Save?"));
    EXPECT_EQ(choose.exec(), 0) << "a box of the wrong kind is answered no";
    EXPECT_EQ(choose.exec(), 0) << "a question without the expected text is answered no";
    EXPECT_EQ(choose.exec(), 0) << "a prompt beyond the script is answered no";
    ASSERT_EQ(surprises.size(), 3);
    EXPECT_TRUE(surprises[0].contains(QStringLiteral("expected a WarnBox")));
    EXPECT_TRUE(surprises[1].contains(QStringLiteral("lacks")));
    EXPECT_TRUE(surprises[2].contains(QStringLiteral("unexpected prompt")));
    // A mismatched prompt still consumes its entry, so nothing is left over.
    EXPECT_EQ(ref.remaining(), 0);
}

TEST_F(BoxTest, TimeBoxConfirmedThenClockSetThroughTheSeam)
{
    Clock::install(std::make_unique<ManualClock>(QDateTime(QDate(2024, 1, 31), QTime(14, 25, 1))));
    script().expect(QStringLiteral("ModifyTimeWidget"), 1).expect(QStringLiteral("ModifyTimeWidget"), 0);
    auto& port = RecordingSystemPort::current();
    // The system time is set first, because hwclock --systohc copies it to the hardware clock.
    port.expect(QStringLiteral("exec: date -s 2024-02-01 14:25:01")).expect(QStringLiteral("exec: hwclock --systohc"));

    ModifyTimeWidget box(nullptr);
    // Loads the manual clock's time into the editor, so it comes before the date is edited. The
    // time 14:25:01 is kept and only the day moves, from 31 January to 1 February.
    box.dateTimeEditor()->ShowDateTime();
    box.dateTimeEditor()->dateEdit()->setDate(QDate(2024, 2, 1));
    if (box.exec() == 1)
        box.dateTimeEditor()->setSysDateTime();
    if (box.exec() == 1)
        box.dateTimeEditor()->setSysDateTime();  // cancelled: no second clock change
    EXPECT_TRUE(port.unmetExpectations().isEmpty());
    // Both calls belong to the confirmed round; setting the clock after the cancelled one would
    // add more.
    EXPECT_EQ(port.calls().size(), 2);
}
