// The operator's side of the main window, on the real window against the IO
// board emulator: the menu bar's buttons and their visibility, the status
// strip, the access rules of the operator slots, the face gate with the clamp
// interlock, the zoom controls and the region proposal.

#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "inspection/DrawROIWidget.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/IOStatusWidget.h"
#include "mainwindow/IndexButton.h"
#include "mainwindow/MainWindowParts.h"
#include "mainwindow/RegionProposal.h"
#include "platform/vision/GrayMatch.h"
#include "startup/FaceTexts.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/mainwindow/CycleRig.h"
#include "tests/mainwindow/CycleTestSupport.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/KitGlobals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>

#include <opencv2/imgproc.hpp>

namespace {

// Masks of the board's output word. The tests OR them into the whole word they expect and XOR with
// O0 to flip the clamp bit, so the values must match the order of the outputs on the board.
constexpr int O0 = 0x001; // clamp interlock
constexpr int O1 = 0x002; // ejector interlock
constexpr int O2 = 0x004; // alarm

class OperatorTest : public CycleTest {
protected:
    // The verification hook sits in the installed parts, which outlive a test. One test puts a
    // lambda there that captures its local variables by reference, so the hook has to go before
    // another test can call it with those variables dead.
    void TearDown() override
    {
        MainWindowParts::installed().verifyFace = nullptr;
        CycleTest::TearDown();
    }
    IndexButton& bar() { return *window->menuBar; }
    // An ASSERT in a helper ends just the helper. On a missing button the click is skipped and the
    // failure recorded, but the calling test goes on.
    void click(IndexButton::Button b)
    {
        ASSERT_NE(bar().button(b), nullptr);
        bar().button(b)->click();
    }
    // An alarm: the mould check finds the left-over part.
    void enterAlarm(int held)
    {
        // `held` is the output word with the clamp held on and nothing else: O0 for the plain
        // output, 0 for the inverted one. With held = O0 the three steps get 0x003, 0x001 and
        // 0x005: ejector bit set, then clear, then the alarm bit. Callers go on even if the last
        // assertion here fails.
        startMachineCycle(held | O1);
        productCheck(MouldScene::Empty, held);
        mouldCheck(MouldScene::Occupied, held | O2);
        ASSERT_EQ(window->showState, 2);
    }
};

// ---- menu bar ----------------------------------------------------------------------

struct RowCase {
    bool statistics;
    // The position in the list is the button's enum value, since the test casts the index straight
    // to IndexButton::Button. Reordering that enum means reordering these lists.
    QVector<int> tops; // Multi-screen .. temperature, -1 where the button does not exist
};

// GoogleTest finds this by argument lookup and names the case by it in its messages, instead of
// dumping the bytes of the struct. It must stay in the same namespace as RowCase.
void PrintTo(const RowCase& c, std::ostream* os)
{
    *os << (c.statistics ? "with statistics" : "without statistics");
}

class MenuRows : public OperatorTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(MenuRows, ButtonsStandInTheirRows)
{
    const RowCase c = GetParam();
    startWindow({{152, c.statistics ? 1 : 0}}, false);
    for (int b = 0; b < int(c.tops.size()); ++b) {
        ColorButton* button = bar().button(IndexButton::Button(b));
        // An absent button is a null pointer and not a hidden widget, so code that walks the
        // buttons has to test for null, as this loop and the face gate test do.
        if (c.tops[b] < 0) {
            EXPECT_EQ(button, nullptr) << "button " << b;
            continue;
        }
        ASSERT_NE(button, nullptr) << "button " << b;
        EXPECT_EQ(button->geometry(), QRect(0, c.tops[b], 240, 83)) << "button " << b;
    }
    // The face button hangs from the bottom of the column, so it moves with the screen height and
    // has no entry in the list of tops. The column itself ends 10 pixels short of the right edge:
    // 250 - 240.
    EXPECT_EQ(bar().button(IndexButton::Face)->geometry(), QRect(0, gShowH - 83, 240, 83));
    EXPECT_EQ(bar().geometry(), QRect(gShowW - 250, 0, 240, gShowH));
}

// Rows are 84 pixels apart, 83 for the button and 1 of gap, starting at 110. Without statistics
// button 5 is missing and the later ones move up one row: button 6 goes from 614 to 530, and the
// last from 866 to 782.
INSTANTIATE_TEST_SUITE_P(Statistics, MenuRows,
                         ::testing::Values(RowCase{true, {110, 194, 278, 362, 446, 530, 614, 698, 782, 866}},
                                           RowCase{false, {110, 194, 278, 362, 446, -1, 530, 614, 698, 782}}));

struct VisibilityCase {
    int p166, p116, p167, p169;
    bool mold, pro, temperature, face;
};

TEST_F(OperatorTest, ParameterBoundButtonsFollowTheParameters)
{
    startWindow({}, false);
    window->show();
    // The second and third rows belong together: parameter 116 is on in both, but the product
    // snapshot button shows just where 166 is on too. So 116 alone is not enough, while 167 and
    // 169 each act on their own button.
    const VisibilityCase cases[] = {
        {1, 0, 0, 0, true, false, false, false},
        {1, 1, 0, 0, true, true, false, false},
        {0, 1, 1, 0, false, false, true, false},
        {0, 0, 0, 1, false, false, false, true},
    };
    for (const VisibilityCase& c : cases) {
        gpWPara->p(166) = c.p166;
        gpWPara->p(116) = c.p116;
        gpWPara->p(167) = c.p167;
        gpWPara->p(169) = c.p169;
        bar().show(); // expands the column
        bar().ShowHide(1); // as the settings screen does after applying parameters
        EXPECT_TRUE(bar().isVisible());
        // isVisibleTo(&bar()) asks for the button's own state relative to the column, so the
        // answer does not depend on whether the column or the window is on screen.
        EXPECT_EQ(bar().button(IndexButton::MoldSnapshot)->isVisibleTo(&bar()), c.mold) << c.p166 << c.p116;
        EXPECT_EQ(bar().button(IndexButton::ProSnapshot)->isVisibleTo(&bar()), c.pro) << c.p166 << c.p116;
        EXPECT_EQ(bar().button(IndexButton::Temperature)->isVisibleTo(&bar()), c.temperature);
        EXPECT_EQ(bar().button(IndexButton::Face)->isVisibleTo(&bar()), c.face);
        EXPECT_TRUE(bar().button(IndexButton::Help)->isVisibleTo(&bar()));
    }
}

TEST_F(OperatorTest, ColumnCollapsesOnTheTimerAndTogglesOnTheLogo)
{
    startWindow({}, false);
    window->show();
    EXPECT_FALSE(bar().isVisible()) << "the column starts hidden";
    bar().checkShowHide();
    EXPECT_TRUE(bar().isVisible());
    EXPECT_TRUE(bar().expanded);
    // The timer is started by hand and its slot called directly, so the test need not wait
    // kHideMs. The slot has to stop the timer as well as hide the column.
    bar().hideTimer->start(IndexButton::kHideMs);
    bar().SlotShowHideTimeout();
    EXPECT_FALSE(bar().isVisible());
    EXPECT_FALSE(bar().hideTimer->isActive());
    bar().show();
    // The point lies above the first button row, which starts at 110, so the column itself gets
    // the press. sendEvent delivers at once, and the result can be checked on the next line
    // without running the event loop.
    QMouseEvent onLogo(QEvent::MouseButtonPress, QPointF(100, 50), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&bar(), &onLogo);
    EXPECT_FALSE(bar().isVisible()) << "a tap on the logo collapses the column";
    bar().show();
    EXPECT_TRUE(bar().isVisible()) << "and a screen that shows it again brings it back";
}

TEST_F(OperatorTest, PressingAViewKeepsTheColumnOpenForTwoMinutes)
{
    startWindow({}, false);
    window->show();
    window->MenuBarTouched();
    EXPECT_TRUE(bar().isVisible()) << "a press opens the column";
    EXPECT_TRUE(bar().hideTimer->isActive());
    EXPECT_EQ(bar().hideTimer->interval(), IndexButton::kHideMs);
    // Closing, showing and closing again checks that the slot hides the column each time it runs,
    // not just after the press that armed the timer.
    bar().SlotShowHideTimeout();
    bar().show();
    bar().SlotShowHideTimeout();
    EXPECT_FALSE(bar().isVisible());
    window->showState = 3; // region editing: the column stays closed
    window->MenuBarTouched();
    EXPECT_FALSE(bar().isVisible());
    // The timer is started even when the column stays closed, so an active timer does not prove
    // that the column is open.
    EXPECT_TRUE(bar().hideTimer->isActive());
}

TEST_F(OperatorTest, FaceGateMakesEveryButtonDoNothing)
{
    // Parameter 169 turns the gate on and gisFaceRecognize = 0 means nobody is verified.
    // Parameters 166 and 167 bring in further buttons, so that the gate is tried on those too.
    startWindow({{169, 1}, {166, 1}, {167, 1}}, false);
    gisFaceRecognize = 0;
    window->show();
    bar().show();
    // The states are read before the clicks and compared afterwards, so the test does not depend
    // on the values the window starts with.
    const int detect = window->detectState;
    const int request = window->manualRequest;
    const int prompted = boxes().prompts().size();
    for (int b = 0; b < IndexButton::ButtonCount; ++b) {
        // Buttons that do not exist in this configuration are skipped, as click() would record a
        // failure for them. QAbstractButton::click() also acts on hidden buttons, so visibility
        // does not limit what is tried here.
        if (bar().button(IndexButton::Button(b)))
            click(IndexButton::Button(b));
    }
    // Gives queued calls and short timers time to run. A question opened with a delay would
    // otherwise be missed by the checks below.
    pump(50);
    EXPECT_EQ(window->detectState, detect);
    EXPECT_EQ(window->manualRequest, request);
    EXPECT_EQ(boxes().prompts().size(), prompted) << boxes().prompts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(prompts.isEmpty());
}

TEST_F(OperatorTest, FaceButtonCaptionFollowsTheVerifiedOperator)
{
    startWindow({{169, 1}}, false);
    EXPECT_EQ(bar().button(IndexButton::Face)->text(), faceTexts::verifyButton());
    gisFaceRecognize = 1;
    // gisFaceRecognize is a plain global and tells nobody that it changed. Code that sets it has
    // to emit this signal for the caption to follow.
    emit window->changeBtnText();
    EXPECT_EQ(bar().button(IndexButton::Face)->text(), faceTexts::logOut());
}

// ---- status strip --------------------------------------------------------------------

TEST(StatusStripText, CycleTimeHasOneDecimalInAFieldOfFour)
{
    // The argument counts tenths: 123 gives 12.3, and 5 gives 0.5 with a leading blank. The fixed
    // width of four characters keeps the text behind it from shifting between short and long
    // cycles.
    EXPECT_EQ(IOStatusWidget::cycleText(123), QStringLiteral("12.3"));
    EXPECT_EQ(IOStatusWidget::cycleText(5), QStringLiteral(" 0.5"));
    // The flag moves the start by 340 pixels, from 767 to 1107. The drawing test below finds the
    // same two positions in the painted strip, with parameter 134 off and on.
    EXPECT_EQ(IOStatusWidget::textStart(false), 767);
    EXPECT_EQ(IOStatusWidget::textStart(true), 1107);
}

TEST_F(OperatorTest, StripShowsAGroupOtherThanTheFactoryOneAndLogsOutOnATap)
{
    startWindow({{114, 1}}, false);
    QDir().mkpath(QStringLiteral("paraGroup/default"));
    QDir().mkpath(QStringLiteral("paraGroup/mould A"));
    EXPECT_EQ(IOStatusWidget::groupName(0), QString()) << "the factory group is not shown";
    EXPECT_EQ(IOStatusWidget::groupName(1), QStringLiteral("mould A"));
    // With two folders, 2 is one past the end. An index out of range on either side gives an empty
    // name, so a stale group number does no harm to the strip.
    EXPECT_EQ(IOStatusWidget::groupName(2), QString());
    EXPECT_EQ(IOStatusWidget::groupName(-1), QString());

    window->loginLevel = 2;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1500, 90), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->ioStrip, &press);
    EXPECT_EQ(window->loginLevel, 0);
}

// Leftmost column at or right of `from` with green text ink in the text rows.
int leftmostGreen(const QImage& strip, int from)
{
    // Scans column by column, so the first hit is the leftmost one. The limits demand strong green
    // with little red and blue, which leaves out white, the background and pale edge pixels. With
    // no ink at all the result is -1, which fails the lower bounds in the test.
    for (int x = from; x < strip.width(); ++x) {
        for (int y = 110; y < 160; ++y) {
            const QColor c = strip.pixelColor(x, y);
            if (c.green() > 150 && c.red() < 100 && c.blue() < 100)
                return x;
        }
    }
    return -1;
}

TEST_F(OperatorTest, StripTextsStartAfterTheLamps)
{
    startWindow({{114, 0}, {134, 0}}, false);
    const int screenWidth = gShowW;
    // The positions are for a screen 1920 wide, so the global width is changed for this test and
    // put back at its end. The strip has to be resized along with it, since grab() renders the
    // widget at its own size.
    gShowW = 1920;
    window->ioStrip->setGeometry(0, 0, gShowW, IOStatusWidget::kHeight);
    const int plain = leftmostGreen(window->ioStrip->grab().toImage(), 700);
    EXPECT_GE(plain, 767);
    // The first letter has some blank space to its left, hence the 8 pixels of tolerance. The scan
    // starts 67 pixels before the expected position, so a text that begins too early is noticed as
    // well.
    EXPECT_LE(plain, 767 + 8);
    // Changed on the running window with no call to tell the strip. The grab below repaints it, so
    // the parameter has to be read while painting.
    gpWPara->p(134) = 1;
    const int withNg = leftmostGreen(window->ioStrip->grab().toImage(), 1040);
    EXPECT_GE(withNg, 1107);
    EXPECT_LE(withNg, 1107 + 8);
    gShowW = screenWidth;
}

TEST_F(OperatorTest, StripLineIsDrawnSmallerRatherThanPastTheScreenEdge)
{
    startWindow({{114, 1}, {134, 1}, {307, 0}}, false);
    QDir().mkpath(QStringLiteral("paraGroup/default"));
    QDir().mkpath(QStringLiteral("paraGroup/a rather long group name")); // the first of the list
    // Login level, cycle time and the long group name are set together with parameter 134 to make
    // the line as long as this test needs it.
    window->loginLevel = 1;
    window->cycleTime = 123;
    // The monitor's screen (the offscreen one is smaller).
    const int screenWidth = gShowW;
    gShowW = 1920;
    window->ioStrip->setGeometry(0, 0, gShowW, IOStatusWidget::kHeight);
    // The length of the texts differs between languages, so a line that fits in one may run over
    // in another. All four go through the same limits.
    for (int lan = 0; lan < 4; ++lan) {
        gLan = lan;
        const QImage strip = window->ioStrip->grab().toImage();
        ASSERT_EQ(strip.width(), gShowW);
        int rightmost = -1;
        for (int x = 0; x < strip.width(); ++x) {
            for (int y = 100; y < 170; ++y) {
                const QColor c = strip.pixelColor(x, y);
                if (c.green() > 150 && c.red() < 100 && c.blue() < 100)
                    rightmost = x;
            }
        }
        // This lower limit shows that the line was drawn and is long. Without it an empty strip,
        // with rightmost still at -1, would pass the upper limit below.
        EXPECT_GT(rightmost, 1500) << "language " << lan;
        // The last ink may stand at column 1917. A line cut off by the edge would have ink right
        // up to the last columns, 1918 and 1919.
        EXPECT_LT(rightmost, gShowW - 2) << "language " << lan << ": the line reaches the edge";
    }
    // Language and screen width are globals that outlive the window, so both go back before the
    // next test.
    gLan = 1;
    gShowW = screenWidth;
}

// ---- access -------------------------------------------------------------------------------

struct AccessCase {
    int p114;
    // Levels used here: 0 is logged out, 1 the primary level given by the user password, 2 the
    // advanced one. CheckPassword() answers on the same scale, with 0 for refused.
    int level;          // login level before
    const char* entry;  // typed into the password box; nullptr: no box expected
    int password;       // CheckPassword()
};

TEST_F(OperatorTest, PasswordLevelsOverProtectionAndLogin)
{
    startWindow({}, false);
    ASSERT_TRUE(gpWPara->setPasswordText(QStringLiteral("1234")));
    const AccessCase cases[] = {
        {0, 0, nullptr, 2},   // no protection: the full level without a box
        {0, 1, nullptr, 2},
        {1, 0, "1234", 1},    // the user password gives the primary level
        {1, 0, "0000", 0},    // refused
        {1, 1, nullptr, 1},   // logged in: no box
        {1, 2, nullptr, 2},
    };
    for (const AccessCase& c : cases) {
        gpWPara->p(114) = c.p114;
        window->loginLevel = c.level;
        if (c.entry) {
            boxes().expectEntry(QStringLiteral("PasswordBox"), QLatin1String(c.entry));
            // A refused entry needs two scripted steps: the typed text and then closing the box
            // with 0. Without the second step nothing would answer the box that is still open.
            if (c.password == 0)
                boxes().expect(QStringLiteral("PasswordBox"), 0); // a wrong entry leaves the box open
        }
        // Counted after scripting and just before the call, so the difference tells whether this
        // case opened a box. An answer left over would be used up by the next case, hence the
        // check that none remain.
        const int prompted = boxes().prompts().size();
        EXPECT_EQ(window->CheckPassword(), c.password) << "P114 " << c.p114 << " level " << c.level;
        EXPECT_EQ(boxes().prompts().size() > prompted, c.entry != nullptr) << "P114 " << c.p114 << " level " << c.level;
        EXPECT_EQ(boxes().remaining(), 0);
    }
    EXPECT_TRUE(prompts.isEmpty()) << prompts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(OperatorTest, RootNeedsTheAdvancedLevelWhateverTheProtection)
{
    startWindow({{114, 0}}, false);
    ASSERT_TRUE(gpWPara->setPasswordText(QStringLiteral("1234")));
    const int prompted = boxes().prompts().size();
    window->loginLevel = 2;
    EXPECT_EQ(window->CheckRoot(), 1);
    EXPECT_EQ(boxes().prompts().size(), prompted);
    window->loginLevel = 1;
    // The entry is the correct user password, and still the answer is 0: it leads to level 1,
    // while root needs 2. The box is asked once and not repeated.
    boxes().expectEntry(QStringLiteral("PasswordBox"), QStringLiteral("1234"));
    EXPECT_EQ(window->CheckRoot(), 0) << "the user password is only the primary level";
    EXPECT_EQ(boxes().prompts().size(), prompted + 1);
    EXPECT_EQ(window->CheckPassword(), 2) << "while the other slots need no password";
}

TEST_F(OperatorTest, SlotsRefuseWhileAnotherScreenIsOpen)
{
    startWindow({{114, 0}}, false);
    window->show();
    const int prompted = boxes().prompts().size();
    window->roiEditor->show();
    window->SlotStartStop();
    // detectState is 1 while detecting, 2 while re-sampling and 3 when stopped. Staying at 1 shows
    // that neither slot got through while the region editor was visible.
    EXPECT_EQ(window->detectState, 1);
    window->SlotReTrain();
    EXPECT_EQ(window->detectState, 1);
    window->SlotSystemPara();
    window->roiEditor->hide();
    EXPECT_EQ(boxes().prompts().size(), prompted) << "refused before any question";
    // The alarm state is set by hand, which is enough because the slot looks at showState. It has
    // to go back to 0 before the slot is tried again, or the second call would be refused too.
    window->showState = 2;
    window->SlotAdjustArea();
    EXPECT_EQ(window->showState, 2) << "no region editing in the alarm";
    window->showState = 0;

    window->SlotAdjustArea();
    EXPECT_EQ(window->showState, 3);
    EXPECT_TRUE(window->roiEditor->isVisible());
    EXPECT_FALSE(window->ioStrip->isVisible());
}

// The alarm-picture entry opens region editing on the NG picture record,
// chosen in the editor's source list as the operator would.
TEST_F(OperatorTest, AlarmPictureEntryShowsTheNgRecordInTheEditor)
{
    startWindow({{114, 0}}, false);
    window->show();
    window->SlotShowAlarmImgae();
    EXPECT_EQ(window->showState, 3);
    EXPECT_TRUE(window->roiEditor->isVisible());
    // The list in the editor and the global gSource must agree on the source; entry 4 is the NG
    // picture. Checking both catches an entry that changes just one of them.
    EXPECT_EQ(window->roiEditor->sourceBox->currentIndex(), 4);
    EXPECT_EQ(gSource, 4);
}

TEST_F(OperatorTest, StopAsksAndStartsAgainWithoutAsking)
{
    startWindow({{114, 0}}, false);
    // Scripted answers are queued before the call, because the box opens and closes inside the
    // slot. 0 answers no and 1 yes, and the text must be that of message 140.
    boxes().expect(QStringLiteral("ChooseBox"), 0, tr_id(140));
    window->SlotStartStop();
    EXPECT_EQ(window->detectState, 1) << "answered no";
    boxes().expect(QStringLiteral("ChooseBox"), 1, tr_id(140));
    window->SlotStartStop();
    EXPECT_EQ(window->detectState, 3);
    // No answer is queued for this call: from state 3 the same slot goes straight back to 1.
    window->SlotStartStop();
    EXPECT_EQ(window->detectState, 1);
    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_TRUE(prompts.isEmpty());
    const QStringList remarks = recordRemarks();
    EXPECT_TRUE(remarks.contains(tr_id(141))) << remarks.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(remarks.contains(tr_id(142)));
}

TEST_F(OperatorTest, StopWithItsOwnPasswordUsesTheDedicatedDialog)
{
    startWindow({{114, 0}, {143, 1}}, false);
    // Parameter 143 replaces the yes/no question by this dialog, even though the general
    // protection, parameter 114, is off. Closing it with 0 leaves detection running.
    boxes().expect(QStringLiteral("PasswordDialog"), 0);
    window->SlotStartStop();
    EXPECT_EQ(window->detectState, 1);
    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_TRUE(prompts.isEmpty()) << prompts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(OperatorTest, ResampleDuringAnAlarmIsRefusedAfterTheQuestion)
{
    startWindow({{114, 0}});
    enterAlarm(O0);
    // The answer is yes, so the refusal must come from the alarm and not from the operator. Both
    // the state and the flag of the mould check, index 1, have to stay untouched.
    boxes().expect(QStringLiteral("ChooseBox"), 1, tr_id(137));
    window->SlotReTrain();
    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_EQ(window->showState, 2);
    EXPECT_NE(window->detectState, 2);
    EXPECT_EQ(window->cameraViews[0]->resampleFlag[1], 0);
}

TEST_F(OperatorTest, ResampleFlagsEveryEnabledDetection)
{
    startWindow({{114, 0}}, false);
    boxes().expect(QStringLiteral("ChooseBox"), 1, tr_id(137));
    window->SlotReTrain();
    EXPECT_EQ(window->detectState, 2);
    for (int c = 0; c < numCamera; ++c) {
        EXPECT_EQ(window->cameraViews[c]->resampleFlag[0], 1);
        EXPECT_EQ(window->cameraViews[c]->resampleFlag[1], 1);
    }
    EXPECT_TRUE(recordRemarks().contains(tr_id(139)));
}

// Template files of a detection folder, by name.
QStringList templateFiles(const QString& folder)
{
    // Sorted by name, so the result can be compared with a literal list. A folder that does not
    // exist gives an empty list, just like one without templates.
    return QDir(folder).entryList({QStringLiteral("template*")}, QDir::Files, QDir::Name);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty. Such a result also differs from the old
    // contents, so a comparison for "changed" needs a separate check that the file is there.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Camera 1's mould check with templates 0..3 of 4 (parameter 118), all
// learnt by the engine.
class OperatorResample : public OperatorTest {
protected:
    void startWithFourTemplates(int passwordProtection)
    {
        // Runs before the window is launched, so that the copies are already on disk when the
        // template library is loaded. Three copies of template 0 make up the four slots of
        // parameter 118.
        beforeLaunch = [] {
            for (int t = 1; t < 4; ++t)
                QFile::copy(QStringLiteral("./cammer12/template0.bmp"),
                            QStringLiteral("./cammer12/template%1.bmp").arg(t));
        };
        startWindow({{114, passwordProtection}, {118, 4}});
        stopPictureWriter();
        // The later checks expect one template, which proves nothing unless there were four
        // before. So the number is confirmed in the setting, on disk, in the view's slots and in
        // the engine.
        ASSERT_EQ(gTempNum, 4);
        ASSERT_EQ(templateFiles(QStringLiteral("./cammer12")).size(), 4);
        ASSERT_EQ(view(0)->templateCount[1], 4);
        // A grey-template region of the mould check.
        ASSERT_EQ(view(0)->engine->grayMatchers[1][0].TemplateCount(), 4);
    }
    // One machine cycle in the re-sampling state: the product check takes
    // its templates, then the mould check until `done`.
    void machineCycle(const std::function<bool()>& done)
    {
        // Input 0 starts the product check and input 2 the mould check. Input 0 is dropped after
        // both cameras have cleared their product flag; going on earlier would leave references
        // untaken. Callers test HasFatalFailure(), since a timeout here ends just this helper.
        setInput(0, true);
        ASSERT_TRUE(advanceUntil([&] { return view(0)->resampleFlag[0] == 0 && view(1)->resampleFlag[0] == 0; }, 3000))
            << "the product check takes its templates";
        setInput(0, false);
        setInput(2, true);
        ASSERT_TRUE(advanceUntil(done, 3000)) << "the mould check ends the re-sampling";
        setInput(2, false);
    }
};

// Resample after a mould change: the whole old library goes (files, slots,
// the engine's trained templates), one machine cycle takes the new reference
// of every enabled detection, and the operator checks it in the region
// editor; leaving it trains the engine from the new reference alone.
TEST_F(OperatorResample, ReplacesTheTemplateLibraryWithTheNewReference)
{
    startWithFourTemplates(0);
    if (HasFatalFailure())
        return;
    CammerWidget* v = view(0);
    GrayMatch& cavity = v->engine->grayMatchers[1][0];
    const QByteArray oldReference = fileBytes(QStringLiteral("./cammer12/template0.bmp"));
    // An ignore area drawn for the old mould.
    std::fill(v->ignoreMask[1].begin(), v->ignoreMask[1].begin() + 1000, uchar(255));
    // Written to disk as well, so the re-sampling has to clear the old mask in memory and in the
    // file. A leftover in either would hide part of the new mould.
    v->SaveIgnorePoint(1);
    // The record may already hold lines from the start of the window. With the count taken here,
    // mid(recorded) returns just what the re-sampling adds.
    const int recorded = recordRemarks().size();

    boxes().expect(QStringLiteral("ChooseBox"), 1, tr_id(137));
    click(IndexButton::Resample);
    EXPECT_EQ(boxes().remaining(), 0);

    // 3. Every detection and region of every view is to be re-sampled.
    for (int c = 0; c < numCamera; ++c) {
        for (int d = 0; d < gDNum; ++d) {
            EXPECT_EQ(view(c)->resampleFlag[d], 1) << c << d;
            // An ASSERT inside the loops stops at the first wrong region, instead of printing a
            // failure for each of the kRegions entries.
            for (int r = 0; r < CammerViewData::kRegions; ++r)
                ASSERT_EQ(view(c)->resampleRegions[d][r], 1) << c << d << r;
        }
    }
    // 5. The old library is gone, one slot left: on disk only the old
    // reference stays, until the new one replaces it.
    EXPECT_EQ(window->detectState, 2);
    // The first digit is the camera and the second the check, both counted from 1: cammer12
    // belongs to view(0), index 1.
    for (const char* folder : {"./cammer11", "./cammer12", "./cammer21", "./cammer22"}) {
        const QStringList left = templateFiles(QLatin1String(folder));
        EXPECT_TRUE(left.isEmpty() || left == QStringList{QStringLiteral("template0.bmp")}) << folder << left.join(' ').toStdString();
    }
    EXPECT_EQ(v->templateCount[1], 1);
    EXPECT_EQ(v->templateValid[1], (std::vector<int>{1, 0, 0, 0}));
    // 6. A new reference of every enabled detection, learnt without the old
    // ignore area, on disk too.
    for (int d = 0; d < 2; ++d) {
        EXPECT_EQ(v->newReference[d], 1) << d;
        // The number of zero bytes must equal the pixel count, so a single pixel still ignored
        // fails. The product check, index 0, is held to the same rule although nothing was drawn
        // there.
        EXPECT_EQ(std::count(v->ignoreMask[d].begin(), v->ignoreMask[d].end(), uchar(0)), v->pixelCount) << d;
    }
    QImage mask(QStringLiteral("./cammer12/ignorepoint.bmp"));
    ASSERT_FALSE(mask.isNull());
    EXPECT_EQ(mask.pixelColor(0, 0).value(), 0) << "the ignore mask on disk is cleared";
    // 7. The record: all templates deleted, re-sampling, the camera serials.
    const QStringList lines = recordRemarks().mid(recorded);
    // The lines are read by position below, so there must be enough of them: with two cameras at
    // least four. The order is part of the check, deletion before re-sampling before the serials.
    ASSERT_GE(lines.size(), 2 + numCamera) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0], tr_id(71));
    EXPECT_EQ(lines[1], tr_id(139));
    for (int c = 0; c < numCamera; ++c)
        EXPECT_TRUE(lines[2 + c].startsWith(QStringLiteral("Save SN %1:").arg(c + 1))) << lines[2 + c].toStdString();

    // One machine cycle with the new mould in front of the cameras.
    showScene(MouldScene::Occupied);
    machineCycle([] { return gFromTrain == 1; });
    if (HasFatalFailure())
        return;
    EXPECT_EQ(templateFiles(QStringLiteral("./cammer12")), QStringList{QStringLiteral("template0.bmp")});
    EXPECT_NE(fileBytes(QStringLiteral("./cammer12/template0.bmp")), oldReference) << "the new mould";
    EXPECT_EQ(v->templateCount[1], 1);
    for (int c = 0; c < numCamera; ++c) {
        for (int d = 0; d < 2; ++d) {
            EXPECT_EQ(view(c)->resampleFlag[d], 0);
            EXPECT_EQ(view(c)->newReference[d], 0);
            EXPECT_EQ(view(c)->resampleRegions[d][0], 0);
        }
    }
    EXPECT_TRUE(waitBoard(O0, 1000)) << "closing blocked while the operator checks the new templates";

    // The operator leaves region editing: the engine learns the new reference alone.
    window->roiEditor->SlotReturn();
    // Leaving the editor starts the training and returns before it is finished, so the test waits
    // for the pending flag to clear. Reading the count earlier could still give the old four.
    EXPECT_TRUE(waitFor([&] { return !window->roiEditor->trainingPending(); }, 10000));
    EXPECT_EQ(cavity.TemplateCount(), 1);
}

// Region editing refused after the re-sampling cycle: detection resumes,
// and the engine still learns the new reference alone, before the clamp is
// released on it.
TEST_F(OperatorResample, WithRegionEditingRefusedStillLearnsTheNewReference)
{
    startWithFourTemplates(1);
    if (HasFatalFailure())
        return;
    GrayMatch& cavity = view(0)->engine->grayMatchers[1][0];
    // Protection is on in this test, so the click needs a login to get through. The level is
    // dropped to 0 once re-sampling has begun; done earlier, the click itself would ask for the
    // password.
    window->loginLevel = 1;
    boxes().expect(QStringLiteral("ChooseBox"), 1, tr_id(137));
    click(IndexButton::Resample);
    ASSERT_EQ(window->detectState, 2);
    window->loginLevel = 0; // logged out meanwhile

    // Queued before the cycle runs, because the password box opens inside it, when the window
    // tries to enter region editing.
    boxes().expectEntry(QStringLiteral("PasswordBox"), QStringLiteral("not the password"));
    boxes().expect(QStringLiteral("PasswordBox"), 0); // refused, the box closed
    machineCycle([&] { return window->detectState == 1; });
    if (HasFatalFailure())
        return;
    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_EQ(gFromTrain, 0) << "no region editing";
    // The training is still owed at this point: detection runs again, but the matcher holds the
    // old templates until the count below falls from 4 to 1. The clamp has to stay held for that
    // time.
    EXPECT_EQ(gisReTrain, 1);
    EXPECT_TRUE(waitBoard(O0, 1000)) << "no release on a check against the old templates";
    EXPECT_TRUE(advanceUntil([&] { return cavity.TemplateCount() == 1; }, 5000)) << "learnt at the display end";
}

// ---- face verification and the clamp interlock --------------------------------------

// The face loop with no face camera: the message, "no camera", then the
// password box, where `entry` is typed.
void expectFaceLoop(ScriptedBoxResponder& boxes, const QString& entry)
{
    // The order of the script is the order of the boxes. With a verification hook installed there
    // is one message per pass and not two, so that test writes its own script.
    boxes.expect(QStringLiteral("WarnBox"), 1, faceTexts::verifyFirst());
    boxes.expect(QStringLiteral("WarnBox"), 1, faceTexts::noCamera());
    boxes.expectEntry(QStringLiteral("PasswordBox"), entry);
}

struct FaceCase {
    int p92;
    int held; // raw word of the clamp held on
};

void PrintTo(const FaceCase& c, std::ostream* os)
{
    *os << (c.p92 ? "inverted clamp output" : "plain clamp output");
}

class FaceLoop : public OperatorTest, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(FaceLoop, VerificationReleasesAnIdleClampOnly)
{
    const FaceCase c = GetParam();
    startWindow({{169, 1}, {92, c.p92}, {114, 0}});
    // The face loop asks for this password even with parameter 114 at 0, so it has to be set
    // although the other slots would need none.
    ASSERT_TRUE(gpWPara->setPasswordText(QStringLiteral("1234")));
    ASSERT_TRUE(waitBoard(c.held, 1000));
    expectFaceLoop(boxes(), QStringLiteral("1234"));
    window->SlotFaceRecognize();
    EXPECT_EQ(gisFaceRecognize, 1);
    EXPECT_EQ(boxes().remaining(), 0);
    // XOR flips the clamp bit whatever the polarity: 0x001 becomes 0 for the plain output, and 0
    // becomes 0x001 for the inverted one.
    EXPECT_TRUE(waitBoard(c.held ^ O0, 1000)) << "idle: released after verification";
    EXPECT_EQ(bar().button(IndexButton::Face)->text(), faceTexts::logOut());
}

TEST_P(FaceLoop, AlarmKeepsTheClampOnAfterVerification)
{
    const FaceCase c = GetParam();
    startWindow({{169, 1}, {92, c.p92}, {114, 0}});
    ASSERT_TRUE(gpWPara->setPasswordText(QStringLiteral("1234")));
    enterAlarm(c.held);
    expectFaceLoop(boxes(), QStringLiteral("1234"));
    window->SlotFaceRecognize();
    EXPECT_EQ(gisFaceRecognize, 1);
    // That nothing changes cannot be waited for, so the board gets 150 ms in which a wrong release
    // would arrive. Then the whole word is compared: 0x005 for the plain output, 0x004 for the
    // inverted one.
    pump(150);
    EXPECT_EQ(board.outputs(), c.held | O2) << "the alarm holds the clamp";
}

TEST_P(FaceLoop, StoppedWithTheClampHeldKeepsItOnAfterVerification)
{
    const FaceCase c = GetParam();
    startWindow({{169, 1}, {92, c.p92}, {114, 0}, {111, 1}});
    ASSERT_TRUE(gpWPara->setPasswordText(QStringLiteral("1234")));
    window->StopDetect();
    ASSERT_EQ(window->detectState, 3);
    expectFaceLoop(boxes(), QStringLiteral("1234"));
    window->SlotFaceRecognize();
    EXPECT_EQ(gisFaceRecognize, 1);
    pump(150);
    // Just the clamp bit is compared, since the other outputs do not matter here. `held` is either
    // 0 or O0, so it can stand for the expected bit as it is.
    EXPECT_EQ(board.outputs() & O0, c.held) << "stopped with parameter 111: the clamp stays on";
}

TEST_P(FaceLoop, LoggingOutHoldsTheClampWhileTheLoopWaits)
{
    const FaceCase c = GetParam();
    startWindow({{169, 1}, {92, c.p92}, {114, 0}});
    ASSERT_TRUE(gpWPara->setPasswordText(QStringLiteral("1234")));
    gisFaceRecognize = 1;
    // Brings the board to the state of a verified operator without going through the loop. The
    // clamp must be seen released first, or finding it held later would prove nothing.
    ASSERT_TRUE(window->ReleaseClampAfterVerification());
    ASSERT_TRUE(waitBoard(c.held ^ O0, 1000));
    // Face dialog: nobody matches, twice; the password is wrong once.
    int seenWhileWaiting = -1;
    int passes = 0;
    // Stands in for the face dialog and runs while the loop is waiting, the one moment at which
    // the held clamp can be observed. Returning 0 means no match, which leads on to the password
    // box.
    MainWindowParts::installed().verifyFace = [&](ViZiDorivo*) {
        ++passes;
        waitBoard(c.held, 1000);
        seenWhileWaiting = board.outputs();
        return 0;
    };
    // First pass: message, wrong password, box closed. Second pass: message, right password. That
    // makes two calls of the hook, and the loop ends with the operator verified.
    boxes().expect(QStringLiteral("WarnBox"), 1);
    boxes().expectEntry(QStringLiteral("PasswordBox"), QStringLiteral("9999"));
    boxes().expect(QStringLiteral("PasswordBox"), 0);
    boxes().expect(QStringLiteral("WarnBox"), 1);
    boxes().expectEntry(QStringLiteral("PasswordBox"), QStringLiteral("1234"));
    window->SlotFaceRecognize();
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(seenWhileWaiting, c.held) << "the clamp is on while nobody is verified";
    EXPECT_EQ(gisFaceRecognize, 1);
    EXPECT_TRUE(waitBoard(c.held ^ O0, 1000));
}

// With parameter 92 at 0 the clamp is held by a set bit, with 1 by a cleared one. Running each
// test with both catches code that writes the raw bit without regard to the polarity.
INSTANTIATE_TEST_SUITE_P(Polarity, FaceLoop, ::testing::Values(FaceCase{0, O0}, FaceCase{1, 0}));

// ---- zoom controls --------------------------------------------------------------------

TEST_F(OperatorTest, MagnifierOpensTheControlsFirstThenZooms)
{
    startWindow({}, false);
    window->shownCamera = 0;
    window->ChangeCammer();
    // Panel states: 0 has no zoom controls, 1 offers the magnifier and 2 has the controls open.
    // The first click on the magnifier leads from 1 to 2 and leaves the zoom at 1.0.
    EXPECT_EQ(window->zoomPanelState, 1);
    window->lastPointerX = 960;
    window->lastPointerY = 540;
    window->zoomButtons[0]->click();
    EXPECT_EQ(window->zoomPanelState, 2);
    EXPECT_EQ(window->zoom, 1.0);
    EXPECT_TRUE(window->zoomTimer->isActive());
    EXPECT_EQ(window->zoomTimer->interval(), 30000);
    window->zoomButtons[3]->click(); // up: nothing at 1.0
    EXPECT_EQ(window->panY, 0.0);
    window->zoomButtons[0]->click();
    EXPECT_NEAR(window->zoom, 1.2, 1e-9);
    // The pan after zooming is not known here, so the step is measured from it. At a zoom of 1.2
    // one press of up lowers panY by 1.2.
    const double y = window->panY;
    window->zoomButtons[3]->click();
    EXPECT_NEAR(window->panY, y - 1.2, 1e-9);
    // The timer's slot is called directly instead of waiting 30 seconds. It closes the controls
    // but leaves the zoom alone, which is why the reset below still has something to undo.
    window->MTimerScale();
    EXPECT_EQ(window->zoomPanelState, 1);
    EXPECT_FALSE(window->zoomButtons[1]->isVisibleTo(window.get()));
    window->zoomButtons[1]->click(); // reset size
    EXPECT_EQ(window->zoom, 1.0);
    EXPECT_EQ(window->panX, 0.0);

    // An index equal to the number of cameras selects the view of all of them, where there is no
    // zooming. Camera 2 then fills the right half, so its horizontal scale is 0.5 while the
    // vertical one stays 1.
    window->shownCamera = numCamera;
    window->ChangeCammer();
    EXPECT_EQ(window->zoomPanelState, 0);
    EXPECT_EQ(window->cameraViews[1]->geometry(), QRect(gShowW / 2, 0, gShowW / 2, gShowH));
    EXPECT_FLOAT_EQ(window->cameraViews[1]->winScaleX, 0.5f);
    EXPECT_FLOAT_EQ(window->cameraViews[1]->winScaleY, 1.0f);
}

// ---- region proposal -----------------------------------------------------------------------

TEST(RegionProposalTest, AUniformDifferenceOfThirtyGivesSensitivitySix)
{
    const cv::Mat a(200, 300, CV_8UC1, cv::Scalar(100));
    const cv::Mat b(200, 300, CV_8UC1, cv::Scalar(130));
    const RegionProposal p = RegionProposal::fromDifference(a, b);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.sensitivity, 6);
    EXPECT_TRUE(RegionProposal::fromDifference(a, a).empty()) << "identical pictures propose nothing";
}

TEST_F(OperatorTest, IdenticalReferencesGiveNoRegion)
{
    startWindow({}, false);
    window->shownCamera = 0;
    CammerSingleton& store = *window->cameraViews[0]->regionStore;
    // Compared afterwards to show that a refused proposal leaves no half-made region in the store.
    const int count = store.roiCount[1];
    EXPECT_FALSE(window->AutogenerationRegion(1)) << "both checks have the empty mould as reference";
    EXPECT_EQ(store.roiCount[1], count);
}

TEST_F(OperatorTest, ProposedRegionIsAddedAfterTheOthersAndRefusedAtFifty)
{
    startWindow({}, false);
    window->shownCamera = 0;
    CammerWidget& view = *window->cameraViews[0];
    const cv::Mat occupied = CycleRig::sceneGrey(MouldScene::Occupied);
    cv::Mat reference = view.templateImage(0, 0);
    ASSERT_EQ(reference.size(), occupied.size());
    // copyTo writes into the existing buffer when size and type match, and so changes the view's
    // own template through this header. With another size it would allocate a new buffer and leave
    // the view's picture as it was, hence the size check before it.
    occupied.copyTo(reference);

    CammerSingleton& store = *view.regionStore;
    const int count = store.roiCount[1];
    // At least one region must exist for the comparison of region 0, and there must be room below
    // the limit of 50 for one more.
    ASSERT_GT(count, 0);
    ASSERT_LT(count, 50);
    const QString before = store.regionText(1, 0);
    ASSERT_TRUE(window->AutogenerationRegion(1));
    EXPECT_EQ(store.roiCount[1], count + 1) << "the regions already there stay";
    EXPECT_EQ(store.regionText(1, 0), before);
    // Regions count from 0, so the old count is the index of the new one: with 3 regions before,
    // the new one is number 3.
    const int s = CammerSingleton::slot(1, count);
    EXPECT_EQ(store.shapeKind[s], CammerSingleton::KindPolygon);
    EXPECT_EQ(store.function[s], 2);
    // The mask must be built along with the store entry, so that the new region can be used
    // without reloading the view.
    EXPECT_FALSE(view.roiMasks[1][count].empty());

    // The count is set by hand, with no regions behind the new entries. That is enough because the
    // limit is judged by the count, which must still be 50 afterwards.
    store.roiCount[1] = 50;
    EXPECT_FALSE(window->AutogenerationRegion(1));
    EXPECT_EQ(store.roiCount[1], 50);
}

// ---- file lists ----------------------------------------------------------------------------

TEST_F(OperatorTest, FilesBelowAFolderSortedOldestFirst)
{
    QDir().mkpath(QStringLiteral("list/a/b"));
    const QStringList names = {QStringLiteral("list/x.jpg"), QStringLiteral("list/a/y.jpg"),
                               QStringLiteral("list/a/b/z.jpg")};
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    // Seconds before the base time, matched to the names by index: x is 20 s old, z 10 s and y 5
    // s. The expected order x, z, y differs from both the creation order and the alphabet, so
    // neither can pass for sorting by time.
    const int ages[] = {20, 5, 10};
    for (int i = 0; i < names.size(); ++i) {
        QFile f(names[i]);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        // The byte has to reach the file before its time is set. Left in the buffer, it would be
        // written on closing and give the file the current time again.
        f.flush();
        ASSERT_TRUE(f.setFileTime(base.addSecs(-ages[i]), QFileDevice::FileModificationTime));
    }
    QList<QFileInfo> list;
    ViZiDorivo::FoundAllFile(list, QStringLiteral("list"));
    ASSERT_EQ(list.size(), 3);
    ViZiDorivo::SortFileByTime(list);
    EXPECT_EQ(list[0].fileName(), QStringLiteral("x.jpg"));
    EXPECT_EQ(list[1].fileName(), QStringLiteral("z.jpg"));
    EXPECT_EQ(list[2].fileName(), QStringLiteral("y.jpg"));
}

} // namespace
