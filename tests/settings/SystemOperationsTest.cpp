// The system operations of the settings screen on the real main window:
// the questions, the record lines and what reaches the machine seam.

#include "tests/settings/SettingsWindowTest.h"

#include "inspection/CammerWidget.h"
#include "mainwindow/MainWindowParts.h"
#include "mainwindow/ViZiDorivo.h"
#include "startup/Globals.h"
#include "startup/ParaGroupSwap.h"
#include "startup/WizardPara.h"
#include "tests/settings/CraftedPackages.h"
#include "tests/support/ScopedValue.h"
#include "tests/support/StoreFiles.h"
#include "settings/ParamMap.h"
#include "widgets/CheckBox.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/EditBox.h"
#include "widgets/EditDateTime.h"
#include "widgets/KitGlobals.h"
#include "widgets/ModifyTimeWidget.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QTimeEdit>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// Reads column 1 of the text table whatever gLan holds, so an expected text stays the same even
// after a test has changed gLan.
QString en(int id) { return gaLanStr[id][1]; }

class SystemOperationsTest : public SettingsWindowTest {
protected:
    // Queues the answer to one ChooseBox, 1 for yes and 0 for no, and must therefore be called
    // before the click that raises the question. Only the first 15 characters of the text are
    // handed over for matching.
    void yes(int textId, bool answer = true)
    {
        boxes().expect(QStringLiteral("ChooseBox"), answer ? 1 : 0, en(textId).left(15));
    }
    // Counts the restarts, power-offs, calibrations and exits that reached the seam. The date and
    // hwclock commands are not counted, so a test of the clock has to look for those itself.
    int machineCalls() const
    {
        int n = 0;
        for (const QString& c : const_cast<SystemOperationsTest*>(this)->port().calls())
            n += c.startsWith(QLatin1String("exec: reboot")) || c.startsWith(QLatin1String("exec: init")) ||
                 c.startsWith(QLatin1String("exec: ./tsc")) || c.startsWith(QLatin1String("exit:"));
        return n;
    }
    // Each test starts with gLan at 1, the column en() reads, so the screen's texts and the
    // expected ones agree.
    ScopedValue<int> lan_{gLan, 1};
};

TEST_F(SystemOperationsTest, ShutDownYesThenYesRestartsYesThenNoPowersOff)
{
    struct Case {
        bool restart;
        const char* command;
    };
    // The second question picks the command: yes to 293 gives "exec: reboot", no gives "exec: init
    // 0". Both follow a yes to 291, and each pass opens a new screen because the one before ended
    // with its window destroyed.
    for (const Case& c : {Case{true, "exec: reboot"}, Case{false, "exec: init 0"}}) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(open());
        const int lines = remarks().size();
        yes(291);
        yes(293, c.restart);
        port().expect(QString::fromLatin1(c.command));
        screen->button(209)->click();
        EXPECT_TRUE(port().unmetExpectations().isEmpty());
        EXPECT_EQ(boxes().remaining(), 0);
        window.reset(); // the databases were closed for the restart
        const QStringList after = MainWindowTest::recordRows(QStringLiteral("RECORD.db"));
        ASSERT_EQ(after.size(), lines + 1);
        // The text is looked for inside the row and without its outer spaces, so whatever else the
        // row holds does not matter.
        EXPECT_TRUE(after.last().contains(en(292).trimmed()));
    }
}

TEST_F(SystemOperationsTest, ShutDownAnsweredNoChangesNothing)
{
    ASSERT_TRUE(open());
    const QStringList before = remarks();
    // Only the first question is scripted: a no here must end the operation before question 293
    // comes up.
    yes(291, false);
    screen->button(209)->click();
    EXPECT_EQ(remarks(), before);
    EXPECT_EQ(machineCalls(), 0);
}

TEST_F(SystemOperationsTest, LanguageChangeRecordsSavesAndRestarts)
{
    ASSERT_TRUE(open());
    const QStringList before = remarks();
    // The language in use, or a no, does nothing.
    screen->languageBox->setCurrentIndex(1);
    yes(318, false);
    screen->languageBox->setCurrentIndex(0);
    EXPECT_EQ(remarks(), before);
    EXPECT_EQ(gLan, 1);
    EXPECT_EQ(machineCalls(), 0);

    // gLan is still 1 after the refusal, so choosing index 1 is again the language in use and
    // needs no scripted answer. It puts the box at a known index before the real change to 2.
    screen->languageBox->setCurrentIndex(1);
    yes(318);
    port().expect(QStringLiteral("exec: reboot"));
    screen->languageBox->setCurrentIndex(2);
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
    EXPECT_EQ(gLan, 2);
    window.reset();
    const QStringList after = MainWindowTest::recordRows(QStringLiteral("RECORD.db"));
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(after.last().contains(en(319))) << "written in the language still in force";
    // The next start runs in the language chosen.
    stop();
    // Overwrites the language in memory, so the 2 expected after the start can only come from what
    // was saved.
    gLan = 0;
    // Queued before start() because the question comes up while the program starts. The text is
    // the one of language 2, which shows that the saved language is in force by then.
    boxes().expect(QStringLiteral("ChooseBox"), 0, QStringLiteral("請檢查連線"));
    start(false);
    EXPECT_EQ(gLan, 2);
    EXPECT_EQ(boxes().remaining(), 0) << "the first question is asked in the new language";
}

TEST_F(SystemOperationsTest, ClearRecordLeavesExactlyOneLine)
{
    ASSERT_TRUE(open());
    window->InsertRecord(QStringLiteral("one"));
    window->InsertRecord(QStringLiteral("two"));
    window->loginLevel = 2;
    yes(297);
    // Calls the slot by name through the meta object, which works whatever the slot's access
    // level. Within one thread the call is direct, so the record is already cleared when the next
    // line reads it.
    QMetaObject::invokeMethod(screen, "SlotClearRecord");
    // The two inserted lines and everything older are gone; the line left is the one that notes
    // the clearing itself.
    EXPECT_EQ(remarks(), QStringList{en(298)});
}

TEST_F(SystemOperationsTest, CalibrationRestartsWithoutAQuestion)
{
    ASSERT_TRUE(open());
    const QStringList before = remarks();
    port().expect(QStringLiteral("exec: ./tsc"));
    port().expect(QStringLiteral("exec: reboot"));
    screen->button(458)->click(); // the responder fails on any question
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
    const QStringList calls = port().calls();
    // indexOf gives -1 for a call that was not made, which would pass as "earlier". The check for
    // unmet expectations above rules that out, so this comparison speaks for the order alone.
    EXPECT_LT(calls.indexOf(QStringLiteral("exec: ./tsc")), calls.indexOf(QStringLiteral("exec: reboot")));
    window.reset();
    // Calibration adds no line to the record, unlike the shutdown and the language change.
    EXPECT_EQ(MainWindowTest::recordRows(QStringLiteral("RECORD.db")).size(), before.size());
}

TEST_F(SystemOperationsTest, ExitRecordsThenEndsWithStatusZero)
{
    ASSERT_TRUE(open());
    const QStringList before = remarks();
    yes(294);
    // The warning follows the yes to 294 and is queued after it, in the order in which the boxes
    // appear.
    boxes().expect(QStringLiteral("WarnBox"), 1, en(296).left(15));
    // The exit goes to the port as a call, so the test process lives on and can read the record
    // from the open window afterwards.
    port().expect(QStringLiteral("exit: 0"));
    screen->button(210)->click();
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
    EXPECT_EQ(remarks().size(), before.size() + 1);
    EXPECT_EQ(remarks().last(), en(295));
}

// Types a date and time into the clock box before answering it as the
// script says.
class TypingTimeResponder : public BoxResponder {
public:
    TypingTimeResponder(BoxResponder* script, QDateTime typed) : script_(script), typed_(std::move(typed)) {}
    // Fills in the editors only when the box is the clock box, then leaves the result to the
    // wrapped script. Other boxes, such as question 402, pass straight through.
    int answer(QDialog* box, const QString& kind, const QString& text) override
    {
        if (auto* time = dynamic_cast<ModifyTimeWidget*>(box)) {
            time->dateTimeEditor()->dateEdit()->setDate(typed_.date());
            time->dateTimeEditor()->timeEdit()->setTime(typed_.time());
        }
        return script_->answer(box, kind, text);
    }

private:
    // Not owned: the script must outlive this responder.
    BoxResponder* script_;
    QDateTime typed_;
};

TEST_F(SystemOperationsTest, ClockIsSetFromTheBoxThroughTheSeamThenTheMachineRestarts)
{
    ASSERT_TRUE(open());
    const QStringList before = remarks();
    // Takes the installed responder out so that it can be wrapped. From here the local variable
    // owns it, while boxes() goes on filling the same script.
    std::unique_ptr<BoxResponder> script = BoxResponder::install(nullptr);
    BoxResponder::install(std::make_unique<TypingTimeResponder>(
        script.get(), QDateTime(QDate(2027, 5, 6), QTime(7, 8, 9))));

    // Cancelled in the box, or answered no: nothing reaches the machine.
    boxes().expect(QStringLiteral("ModifyTimeWidget"), 0);
    screen->button(401)->click();
    // The box is accepted this time but question 402 is refused, so both ways out are tried before
    // anything may reach the port.
    boxes().expect(QStringLiteral("ModifyTimeWidget"), 1);
    yes(402, false);
    screen->button(401)->click();
    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_EQ(machineCalls(), 0);
    // Checked separately because machineCalls() leaves these two commands out.
    EXPECT_EQ(port().count(QStringLiteral("re:exec: (date|hwclock).*")), 0);
    EXPECT_EQ(remarks(), before);

    boxes().expect(QStringLiteral("ModifyTimeWidget"), 1);
    yes(402);
    // The typed date 2027, 5, 6 and time 7, 8, 9 must arrive padded with zeros, as 2027-05-06
    // 07:08:09.
    port().expect(QStringLiteral("exec: date -s 2027-05-06 07:08:09"));
    port().expect(QStringLiteral("exec: hwclock --systohc"));
    port().expect(QStringLiteral("exec: reboot"));
    screen->button(401)->click();
    // Puts the script back before the local variable goes out of scope. The wrapper holds only a
    // plain pointer to it and must not stay installed any longer.
    BoxResponder::install(std::move(script));
    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
    const QStringList calls = port().calls();
    // hwclock --systohc copies the system time into the hardware clock, so the date has to be set
    // first; the other way round the old time would be stored and come back after the restart.
    EXPECT_LT(calls.indexOf(QStringLiteral("exec: date -s 2027-05-06 07:08:09")),
              calls.indexOf(QStringLiteral("exec: hwclock --systohc")));
    EXPECT_LT(calls.indexOf(QStringLiteral("exec: hwclock --systohc")), calls.indexOf(QStringLiteral("exec: reboot")));
    window.reset(); // the databases were closed for the restart
    const QStringList after = MainWindowTest::recordRows(QStringLiteral("RECORD.db"));
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(after.last().endsWith(en(401)));
}

// A factory reset whose package lands on a full disk (/dev/full in place of
// the copy's part) says the disk is full, in the screen's language, as a
// group's backup does; nothing restarts and the package pending before stays.
TEST_F(SystemOperationsTest, FactoryResetOntoAFullDiskSaysTheDiskIsFull)
{
    ASSERT_TRUE(open());
    const QByteArray factory = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000);
    ASSERT_FALSE(factory.isEmpty());
    ASSERT_TRUE(StoreFiles::writeFile(QStringLiteral("paraGroup/default/20clearsh.tar.gz"), factory));
    ASSERT_TRUE(StoreFiles::writeFile(QStringLiteral("newupdate.zip"), "pending before"));
    // Done before the loop, which looks up kTextNoSpace through tr_id().
    ParaGroupSwap::installTexts();
    for (int language = 0; language < 4; ++language) {
        SCOPED_TRACE(language);
        ScopedValue<int> lan(gLan, language);
        // Writing to /dev/full fails for lack of space, so the copy breaks off as on a full disk.
        // The link is made anew in each pass and can only be made while its name is free, so the
        // pass before must have removed it.
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), QStringLiteral("newupdate.tar.gz.part")));
        // tr_id() follows gLan, which this test changes in each pass; en() would stay with column
        // 1.
        boxes().expect(QStringLiteral("ChooseBox"), 1, tr_id(551) + QLatin1Char('?'));
        // Two lines are expected: the operation with the group's name and a cross, then the
        // reason. simplified() turns line breaks and repeated spaces in the operation's text into
        // single spaces.
        boxes().expect(QStringLiteral("WarnBox"), 1,
                       QStringLiteral("%1 \"default\" \u2715\n%2")
                           .arg(tr_id(551).simplified(), tr_id(ParaGroupSwap::kTextNoSpace)));
        screen->button(551)->click();
        EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(machineCalls(), 0);
        // The System filter matters here: a leftover link to /dev/full leads to a device file,
        // which a plain listing would leave out.
        EXPECT_EQ(QDir().entryList({QStringLiteral("newupdate*")}, QDir::AllEntries | QDir::Hidden | QDir::System),
                  QStringList{"newupdate.zip"});
    }
}

TEST_F(SystemOperationsTest, MachineTypeShowsTheMouldSideOnlyForTwoMouldMachines)
{
    ASSERT_TRUE(open());
    screen->setCurrentPage(3);
    ASSERT_EQ(screen->currentPage(), 3);
    ComboBox* type = screen->comboFor(171);
    ComboBox* side = screen->comboFor(172);
    // Index 0 is reached once from 1 and once from 2, so both other types are seen to show the box
    // and both ways back to hide it.
    for (int index : {1, 0, 2, 0}) {
        type->setCurrentIndex(index);
        EXPECT_EQ(side->isVisible(), index != 0) << index;
    }
    // Leaves the side box showing, so that hiding it on the next line is the work of the page
    // change and not of the machine type.
    type->setCurrentIndex(1);
    screen->setCurrentPage(0);
    EXPECT_FALSE(side->isVisible());
}

} // namespace

// The face button opens face management; without a face camera the screen
// says so, in its own language like the other face texts.
TEST_F(SystemOperationsTest, FaceButtonOpensFaceManagementOrSaysNoCamera)
{
    ASSERT_TRUE(open());
    MainWindowParts& parts = MainWindowParts::installed();
    // The parts object is shared beyond this test, and the functions put in below refer to the
    // local counter. The saved one has to be put back before the counter is gone, so use EXPECT
    // rather than ASSERT from here on, since ASSERT would return early.
    const auto saved = parts.openFaceManagement;
    int opened = 0;
    parts.openFaceManagement = [&] {
        ++opened;
        return true;
    };
    screen->faceButton()->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(boxes().remaining(), 0);

    parts.openFaceManagement = [&] {
        ++opened;
        return false;
    };
    // The texts are written out instead of taken from tr_id(), so a wrong entry in the table would
    // show up here.
    const struct {
        int language;
        const char* text;
    } noCamera[] = {{0, "未找到摄像头"}, {1, "No face camera found"}, {2, "未找到攝影機"}, {3, "カメラが見つかりません"}};
    for (const auto& c : noCamera) {
        SCOPED_TRACE(c.language);
        ScopedValue<int> language(gLan, c.language);
        boxes().expect(QStringLiteral("WarnBox"), 1, QString::fromUtf8(c.text));
        screen->faceButton()->click();
        EXPECT_EQ(boxes().remaining(), 0);
    }
    // One successful opening plus one failed attempt in each of the four languages.
    EXPECT_EQ(opened, 5);
    parts.openFaceManagement = saved;
}

// ---- simple display ----------------------------------------------------------------

namespace {

// What simple display hides: the page buttons, Confirm, the reordering
// button, the speed box and the seventeen camera check boxes.
const int kHiddenButtons[] = {215, 128, 262, 266, 205, 121, 396};
// These are text ids, not parameter numbers; listed() finds the parameter of each through
// ParamMap::controls().
const int kHiddenChecks[] = {388, 337, 270, 271, 519, 200, 196, 197, 198, 199, 390, 391, 397, 520, 570, 582, 583};

class SimpleDisplayTest : public SystemOperationsTest {
protected:
    // The screen on the Camera page with "Display factory param" checked,
    // the last camera selected and the main window back in the grid.
    void openOnLastCamera()
    {
        ASSERT_TRUE(open());
        // With two cameras or more the last one differs from camera 0, where a newly shown screen
        // starts.
        ASSERT_GE(numCamera, 2);
        // The speed box and the camera check boxes are visible only with this switch on.
        screen->checkFor(ParamMap::kParamFactory)->setValue(1);
        screen->setCurrentPage(ParamMap::Camera);
        while (screen->selectedCamera() != numCamera - 1)
            screen->SlotChangeCamera();
        // One past the last camera's index: with four cameras this is 4, while the last camera
        // alone in the main window is 3.
        window->shownCamera = numCamera;
        window->ChangeCammer();
        // The controls have to be visible beforehand, or the later checks that they are hidden
        // would pass without the mode button doing anything.
        for (QWidget* w : listed())
            ASSERT_TRUE(w->isVisible());
    }
    // Builds the list from the ids on each call: the buttons, the speed box, then the check boxes.
    // An id that matches no check box is passed over silently, which is why the entering test also
    // compares the count.
    std::vector<QWidget*> listed() const
    {
        std::vector<QWidget*> out;
        for (int id : kHiddenButtons)
            out.push_back(screen->button(id));
        out.push_back(screen->editFor(ParamMap::kParamSpeed));
        for (const ParamMap::Control& c : ParamMap::controls())
            if (std::find(std::begin(kHiddenChecks), std::end(kHiddenChecks), c.textId) != std::end(kHiddenChecks) &&
                c.kind == ParamMap::Kind::Check)
                out.push_back(screen->checkFor(c.param));
        return out;
    }
    // The visible children of the screen that simple display keeps.
    QList<QWidget*> keptVisible() const
    {
        QList<QWidget*> out;
        const std::vector<QWidget*> hidden = listed();
        // Only direct children are looked at, so the inner parts of a composite widget do not
        // count. They come in a steady order, which lets two results be compared as lists.
        for (QWidget* w : screen->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisible() && std::find(hidden.begin(), hidden.end(), w) == hidden.end())
                out << w;
        return out;
    }
    // The button is found under 300 in both modes; only its caption changes, to text 299 while
    // simple display is on.
    ColorButton* modeButton() const { return screen->button(300); }
};

TEST_F(SimpleDisplayTest, EnteringHidesTheListedControlsAndFillsTheMainWindowWithTheSelectedCamera)
{
    openOnLastCamera();
    ASSERT_EQ(listed().size(), 7u + 1u + 17u);
    // Taken before the click, so the same call afterwards shows whether any other control appeared
    // or vanished.
    const QList<QWidget*> kept = keptVisible();
    modeButton()->click();

    EXPECT_EQ(screen->simpleDisplay(), 1);
    EXPECT_EQ(modeButton()->text(), tr_id(299));
    for (QWidget* w : listed())
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
    EXPECT_EQ(keptVisible(), kept) << "nothing else changes on the screen";
    EXPECT_TRUE(screen->editFor(0)->isVisible());
    EXPECT_TRUE(screen->button(163)->isVisible());

    const int last = numCamera - 1;
    EXPECT_EQ(window->shownCamera, last);
    EXPECT_EQ(window->cameraViews[last]->geometry(), QRect(0, 0, gShowW, gShowH));
    for (int c = 0; c < last; ++c)
        EXPECT_FALSE(window->cameraViews[c]->isVisible()) << c;
    EXPECT_EQ(machineCalls(), 0);
}

TEST_F(SimpleDisplayTest, LeavingShowsThemAgainAfterTheFactorySwitch)
{
    for (bool factory : {true, false}) {
        SCOPED_TRACE(factory);
        openOnLastCamera();
        modeButton()->click();
        ASSERT_EQ(screen->simpleDisplay(), 1);
        // The switch is set while its controls are hidden by simple display. Leaving must go by
        // this new value and not by the state at entry, when the switch was on.
        screen->checkFor(ParamMap::kParamFactory)->setValue(factory ? 1 : 0);
        const QRect fullView = window->cameraViews[numCamera - 1]->geometry();
        modeButton()->click();

        EXPECT_EQ(screen->simpleDisplay(), 0);
        EXPECT_EQ(modeButton()->text(), tr_id(300));
        for (int id : kHiddenButtons)
            EXPECT_TRUE(screen->button(id)->isVisible()) << id;
        // The buttons return in both passes, but the speed box only when the factory switch is on.
        EXPECT_EQ(screen->editFor(ParamMap::kParamSpeed)->isVisible(), factory);
        for (const ParamMap::Control& c : ParamMap::controls()) {
            // Covers the check boxes of the whole Camera page, not just the listed ones: with the
            // switch off, leaving simple display must not bring any of them up.
            if (c.page == ParamMap::Camera && c.kind == ParamMap::Kind::Check) {
                EXPECT_EQ(screen->checkFor(c.param)->isVisible(), factory) << c.textId;
            }
        }
        EXPECT_EQ(window->shownCamera, numCamera - 1) << "the main window's layout stays";
        EXPECT_EQ(window->cameraViews[numCamera - 1]->geometry(), fullView);
    }
}

TEST_F(SimpleDisplayTest, TheScreenShownAgainStartsInFullDisplay)
{
    openOnLastCamera();
    modeButton()->click();
    ASSERT_EQ(screen->simpleDisplay(), 1);
    // Hides the screen with simple display still on and the last camera selected, then shows it
    // again on the same window; both states must be back at their start values.
    screen->hide();
    openSettings(window.get());
    EXPECT_EQ(screen->simpleDisplay(), 0);
    EXPECT_EQ(screen->selectedCamera(), 0);
    EXPECT_EQ(modeButton()->text(), tr_id(300));
    for (int id : {215, 128, 262, 266, 205, 121})
        EXPECT_TRUE(screen->button(id)->isVisible()) << id;
    // A page switch while in simple display keeps the listed controls hidden.
    screen->setCurrentPage(ParamMap::Camera);
    modeButton()->click();
    screen->setCurrentPage(ParamMap::Camera);
    for (QWidget* w : listed())
        EXPECT_FALSE(w->isVisible());
}

} // namespace
