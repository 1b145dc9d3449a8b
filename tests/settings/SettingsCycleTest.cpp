// Settings applied on the running monitor: the real main window with the
// board emulator and the simulated cameras. The next cycle uses what was
// applied, and applying never releases the clamp interlock.

#include "tests/settings/SettingsWindowTest.h"

#include "mainwindow/ControlPort.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/CComp_DiaWait.h"
#include "widgets/CheckBox.h"
#include "widgets/ColorButton.h"
#include "widgets/Edit.h"
#include "widgets/EditBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

constexpr int O0 = 0x001; // clamp interlock
constexpr int O1 = 0x002; // ejector interlock

class SettingsOnTheCycle : public SettingsCycleTest {
protected:
    WizardParaWidget* openScreen()
    {
        window->show();
        WizardParaWidget* screen = openSettings(window.get());
        EXPECT_TRUE(screen && screen->isVisible());
        return screen;
    }
    void apply(WizardParaWidget* screen)
    {
        boxes().expect(QStringLiteral("ChooseBox"), 1, gaLanStr[234][1].left(20));
        screen->button(121)->click();
        EXPECT_EQ(boxes().remaining(), 0);
        EXPECT_FALSE(screen->isVisible());
        screen->finishRetrain();
    }
};

} // namespace

TEST_F(SettingsOnTheCycle, TheNextCycleCountsDownTheDelaySetInTheSettings)
{
    startWindow();
    stopPictureWriter();
    WizardParaWidget* screen = openScreen();
    ASSERT_TRUE(screen);
    screen->editFor(56)->setValue(20); // product check 2.0 s after the cycle start
    apply(screen);
    ASSERT_EQ(gpWPara->p(56), 20);

    startMachineCycle(O0 | O1);
    EXPECT_NEAR(window->countdown[0], 2.0, 0.051);
    advance(1900);
    pump(150);
    EXPECT_EQ(board.outputs(), O0 | O1) << "the product check waits its 2 s";
    advance(100);
    EXPECT_TRUE(waitBoard(O0, 1000)) << "and releases the ejector then";
}

TEST_F(SettingsOnTheCycle, SemiAutomaticModeMovesTheMouldCheckOntoInput2)
{
    startWindow();
    stopPictureWriter();
    WizardParaWidget* screen = openScreen();
    ASSERT_TRUE(screen);
    screen->checkFor(101)->setValue(1);
    apply(screen);
    ASSERT_EQ(gpWPara->p(66), 2);

    startMachineCycle(O0 | O1);
    EXPECT_TRUE(window->countdownTimers[0]->isActive());
    EXPECT_FALSE(window->countdownTimers[1]->isActive()) << "the mould check no longer starts on input 0";
    productCheck(MouldScene::Empty, O0);
    setInput(2, true);
    EXPECT_TRUE(window->countdownTimers[1]->isActive()) << "it starts on input 2";
    advance(1000);
    EXPECT_TRUE(waitBoard(0, 1000)) << "the good mould releases the clamp";
    setInput(2, false);

    // Back to automatic: the mould check starts with the cycle on input 0.
    screen = openScreen();
    screen->checkFor(101)->setValue(0);
    apply(screen);
    ASSERT_EQ(gpWPara->p(66), 0);
    startMachineCycle(O0 | O1);
    EXPECT_TRUE(window->countdownTimers[1]->isActive());
}

TEST_F(SettingsOnTheCycle, ApplyingChangedDetectionKeepsTheClampOn)
{
    startWindow();
    stopPictureWriter();
    startMachineCycle(O0 | O1);
    productCheck(MouldScene::Empty, O0);
    // Mid-cycle the setter turns the product check off and the machine to semi-automatic.
    WizardParaWidget* screen = openScreen();
    screen->checkFor(116)->setValue(0);
    screen->checkFor(101)->setValue(1);
    apply(screen);
    ASSERT_EQ(gpWPara->p(102), 0);
    pump(300);
    EXPECT_EQ(board.outputs() & O0, O0) << "only a passed mould check releases the clamp";
    EXPECT_TRUE(gpControlIO->clampOn());
}

// A parameter-group backup copies on a worker behind the wait dialog: the
// GUI thread keeps turning its timers and the IO thread keeps serving the
// board while the copy runs, and the clamp stays as it was.
TEST_F(SettingsOnTheCycle, BackupCopiesBehindTheWaitDialogWhileTheMonitorRuns)
{
    startWindow();
    stopPictureWriter();
    WizardParaWidget* screen = openScreen();
    ASSERT_TRUE(screen);
    const int outputs = board.outputs();
    screen->groupName->setText(QStringLiteral("mouldB"));
    boxes().expect(QStringLiteral("ChooseBox"), 1, gaLanStr[283][1].left(15));

    int ticksWhileWaiting = 0;
    int firstPolls = -1;
    int lastPolls = -1;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<CComp_DiaWait*>(top) && top->isVisible()) {
                ++ticksWhileWaiting;
                lastPolls = board.commandCount(2);
                if (firstPolls < 0)
                    firstPolls = lastPolls;
            }
        }
    });
    tick.start(5);
    screen->button(182)->click();
    tick.stop();

    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("paraGroup/mouldB/PARAM.db")));
    EXPECT_GE(ticksWhileWaiting, 3) << "the GUI thread ran its timers during the copy";
    EXPECT_GT(lastPolls, firstPolls) << "the board was served during the copy";
    EXPECT_EQ(board.outputs(), outputs);
}

namespace {

// Holds the GUI thread when the first template step of the settings has
// run, before the step refreshes the board's heartbeat: the clock moves on
// past the heartbeat limit and the thread waits (in real time, no events)
// until the IO thread has sent its safe word.
BoardEmulator* gStallBoard = nullptr;
ManualClock* gStallClock = nullptr;
// Read by the handler on whichever thread logs.
std::atomic<bool> gStalled{false};
std::atomic<QtMessageHandler> gBeforeStall{nullptr};

void stallInStep(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (const QtMessageHandler next = gBeforeStall.load())
        next(type, context, message);
    if (!message.startsWith(QLatin1String("settings: template step done")) || gStalled)
        return;
    gStalled = true;
    gStallClock->advanceMs(11000);
    QElapsedTimer waited;
    waited.start();
    while (gStallBoard->outputs() != O0 && waited.elapsed() < 30000)
        QThread::msleep(5);
}

} // namespace

TEST_F(SettingsOnTheCycle, AStallInsideATemplateStepChecksTheMouldAtOnce)
{
    startWindow();
    stopPictureWriter();
    ASSERT_TRUE(waitBoard(0)) << "released at start-up, before any cycle";
    WizardParaWidget* screen = openScreen();
    ASSERT_TRUE(screen);
    screen->editFor(123)->setValue(gpWPara->p(123) == 2 ? 3 : 2); // every view and detection re-trains
    boxes().expect(QStringLiteral("ChooseBox"), 1, gaLanStr[234][1].left(20));
    screen->button(121)->click();
    ASSERT_GT(screen->pendingRetrainSteps(), 0);
    // Meanwhile a part is left in the mould (the mould-open pulse is lost).
    showScene(MouldScene::Occupied);
    const int64_t before = BoardEmulator::nowNs();

    gStallBoard = &board;
    gStallClock = &clock();
    gStalled = false;
    gBeforeStall = qInstallMessageHandler(stallInStep);
    {
        const auto unstall = qScopeGuard([] { qInstallMessageHandler(gBeforeStall.load()); });
        ASSERT_TRUE(waitFor([&] { return gStalled.load(); }, 30000)) << "a template step ran";
    }
    EXPECT_EQ(board.outputs(), O0) << "the safe word during the stall";

    // After the step the clamp stays on and the mould is checked at once.
    ASSERT_TRUE(advanceUntil([&] { return board.outputs() == (O0 | 0x004); }, 3000)) << "the check finds the part";
    EXPECT_EQ(logCount(QStringLiteral("the mould is checked at once")), 1);
    for (const BoardEmulator::Command1& c : board.command1History()) {
        if (c.atNs > before)
            EXPECT_EQ(c.value & O0, O0) << "the clamp was released after the stall";
    }
    screen->finishRetrain();
}
