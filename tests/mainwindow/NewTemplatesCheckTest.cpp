// After re-sampling the machine waits with the mould open and the clamp on:
// no further opening comes. The mould is checked on the new templates once
// they are learnt and the screen is free, whatever the password's answer
// at the end of re-sampling, and a pass lets the machine close; a part left
// is found. While the screen is taken (region editing, the alarm) or
// detection is stopped nothing is checked at once: the check waits for the
// screen, or the way out of that state decides about the clamp.
// The real main window, the IO board emulator and the simulated camera.

#include "tests/mainwindow/CycleTestSupport.h"

#include "inspection/DrawROIWidget.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/ColorButton.h"

#include <QTimer>

#include <functional>
#include <string>

namespace {

constexpr int O0 = 0x001; // clamp interlock
constexpr int O2 = 0x004; // alarm

QString text(int id)
{
    return gaLanStr[id][1];
}

class NewTemplates : public CycleTest {
public:
    using CycleTest::advanceUntil;
    using CycleTest::showScene;
    using CycleTest::waitBoard;
    using MainWindowTest::boxes;
    using MainWindowTest::window;

    // The editor's buttons without password or safety door, a template
    // library of five; `password`: parameter 114.
    static std::map<int, int> params(int password = 0)
    {
        return {{141, 0}, {142, 0}, {144, 0}, {114, password}, {118, 5}};
    }
    // The operator asks for re-sampling (logged in where a password is asked).
    void askResampling()
    {
        window->loginLevel = 2;
        boxes().expect(QStringLiteral("ChooseBox"), 1, text(137).left(20));
        window->SlotReTrain();
        ASSERT_EQ(window->detectState, 2);
    }
    // The cycle that takes the new templates of the empty mould; re-sampling
    // ends on its mould step, the clamp on.
    void resamplingCycle()
    {
        startMachineCycle();
        productCheck(MouldScene::Empty, O0);
        mouldCheck(MouldScene::Empty, O0);
    }
    // End Set, and the machine cycles again during the result display that
    // follows: its mould check passes on the templates of before the
    // re-sampling, so the clamp stays on and the check on the new ones is owed.
    void passOnTheOldTemplates()
    {
        startWindow(params());
        stopPictureWriter();
        askResampling();
        resamplingCycle();
        ASSERT_FALSE(window->roiEditor->isHidden()) << "region editing after re-sampling";
        window->roiEditor->returnButton->click(); // End Set, nothing drawn
        ASSERT_TRUE(waitBoard(0)) << "End Set allows closing";
        startMachineCycle();
        productCheck(MouldScene::Empty, O0);
        mouldCheck(MouldScene::Empty, O0);
        ASSERT_EQ(passCount(), 1);
        ASSERT_EQ(gisReTrain, 1) << "checked before the new templates were learnt";
        ASSERT_EQ(window->showState, 1) << "the result display of that check runs";
    }
    // The result display ends (the templates are learnt), and the clock
    // runs on for a while.
    void displayEnds()
    {
        ASSERT_TRUE(advanceUntil([] { return gisReTrain == 0; }, 2500)) << "the display ends";
        advance(1000);
    }
    static int checksAtOnce()
    {
        return logCount(QStringLiteral("the templates taken again are learnt : the clamp stays on and the mould is "
                                       "checked at once"));
    }
    bool idle() const { return window->manualRequest == gDNum && !window->countdownTimers[1]->isActive(); }
};

} // namespace

// Re-sampling ends on the mould step and the operator cancels the password
// (no region editing): the new templates are learnt when the display that
// follows ends, and then the mould is checked on them at once.
struct CancelledCase {
    std::string name;
    MouldScene::Kind scene; // what the mould shows after re-sampling
    int word;               // the outputs after the check on the new templates
    int passes;
};

void PrintTo(const CancelledCase& c, std::ostream* os)
{
    *os << c.name;
}

class PasswordCancelled : public NewTemplates, public ::testing::WithParamInterface<CancelledCase> {};

TEST_P(PasswordCancelled, TheMouldIsCheckedOnceTheNewTemplatesAreLearnt)
{
    const CancelledCase& row = GetParam();
    startWindow(params(1));
    stopPictureWriter();
    askResampling();
    window->loginLevel = 0; // logged out before re-sampling ends
    boxes().expect(QStringLiteral("PasswordBox"), 0);
    resamplingCycle();
    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
    EXPECT_TRUE(window->roiEditor->isHidden());
    ASSERT_EQ(gisReTrain, 1) << "learnt when the display ends";
    EXPECT_EQ(passCount(), 0);
    const size_t before = board.command1History().size();

    // Nothing more comes from the machine: the mould stays open.
    showScene(row.scene);
    ASSERT_TRUE(advanceUntil([&] { return gisReTrain == 0 && checksAtOnce() == 1 && idle(); }, 5000))
        << "the mould is checked at once on the new templates";
    ASSERT_TRUE(waitBoard(row.word));
    pump(300);
    EXPECT_EQ(board.outputs(), row.word);
    EXPECT_EQ(passCount(), row.passes);
    EXPECT_EQ(window->showState == 2, (row.word & O2) != 0);
    if (row.word & O0) {
        const auto history = board.command1History();
        for (size_t i = before; i < history.size(); ++i)
            EXPECT_NE(history[i].value & O0, 0) << "the clamp released with the part left, word " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(NewTemplates, PasswordCancelled,
                         ::testing::Values(CancelledCase{"EmptyMouldIsReleased", MouldScene::Empty, 0, 1},
                                           CancelledCase{"PartLeftIsFound", MouldScene::Occupied, O0 | O2, 0}),
                         [](const ::testing::TestParamInfo<CancelledCase>& info) { return info.param.name; });

// The display of the check owed after End Set ends while the screen is
// taken or detection is stopped: nothing is checked at once then (a check
// that could release the clamp in region editing, or switch it on in a
// stopped monitor). Once region editing is left, the owed check follows and
// releases the empty mould.
struct TakenScreen {
    std::string name;
    std::function<void(NewTemplates&)> take; // during the display
    int word;                                // the outputs while it lasts
    std::function<void(NewTemplates&)> leave; // empty: the state stays
};

void PrintTo(const TakenScreen& c, std::ostream* os)
{
    *os << c.name;
}

class DisplayEnds : public NewTemplates, public ::testing::WithParamInterface<TakenScreen> {};

TEST_P(DisplayEnds, NoCheckAtOnceUntilTheScreenIsFree)
{
    const TakenScreen& row = GetParam();
    passOnTheOldTemplates();
    row.take(*this);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
    displayEnds();
    EXPECT_EQ(checksAtOnce(), 0);
    EXPECT_TRUE(idle()) << "a check asked for";
    ASSERT_TRUE(waitBoard(row.word));
    EXPECT_EQ(passCount(), 1);
    if (!row.leave)
        return;

    row.leave(*this);
    ASSERT_TRUE(advanceUntil([&] { return board.outputs() == 0; }, 2000))
        << "the mould checked on the new templates lets the machine close";
    EXPECT_EQ(checksAtOnce(), 1);
    EXPECT_EQ(passCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    NewTemplates, DisplayEnds,
    ::testing::Values(
        TakenScreen{"RegionEditingFromTheMenu",
                    [](NewTemplates& t) {
                        t.window->SlotAdjustArea();
                        ASSERT_EQ(t.window->showState, 3);
                        ASSERT_FALSE(t.window->roiEditor->isHidden());
                    },
                    O0,
                    [](NewTemplates& t) {
                        t.window->roiEditor->returnButton->click();
                        ASSERT_EQ(t.window->showState, 0);
                        ASSERT_TRUE(t.window->roiEditor->isHidden());
                    }},
        TakenScreen{"Alarm",
                    [](NewTemplates& t) {
                        // A part dropped back in: the operator's manual check finds it.
                        t.showScene(MouldScene::Occupied);
                        t.window->SlotManualTrig1();
                        ASSERT_TRUE(t.advanceUntil([&] { return t.window->showState == 2; }, 1000));
                        ASSERT_TRUE(t.window->showTimer->isActive()) << "the display still runs";
                    },
                    O0 | O2, {}},
        TakenScreen{"DetectionStopped",
                    [](NewTemplates& t) {
                        t.boxes().expect(QStringLiteral("ChooseBox"), 1, text(140).left(10));
                        t.window->SlotStartStop();
                        ASSERT_EQ(t.window->detectState, 3);
                        ASSERT_TRUE(t.waitBoard(0)) << "stopped: closing allowed (parameter 111 off)";
                    },
                    0, {}}),
    [](const ::testing::TestParamInfo<TakenScreen>& info) { return info.param.name; });

// The mould check on the templates of before the re-sampling passed, and
// the check on the new ones is still owed: an operator's face verification
// is no check and releases nothing, during the display or in region
// editing opened from it. The owed check then releases the empty mould.
struct VerifiedWhileOwed {
    std::string name;
    std::function<void(NewTemplates&)> take; // during the display; empty: nothing
    std::function<void(NewTemplates&)> leave;
};

void PrintTo(const VerifiedWhileOwed& c, std::ostream* os)
{
    *os << c.name;
}

class VerificationWhileOwed : public NewTemplates, public ::testing::WithParamInterface<VerifiedWhileOwed> {};

TEST_P(VerificationWhileOwed, ReleasesNothing)
{
    const VerifiedWhileOwed& row = GetParam();
    passOnTheOldTemplates();
    if (row.take)
        row.take(*this);
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(window->ReleaseClampAfterVerification()) << "released before the mould is checked on the new templates";
    pump(200);
    EXPECT_EQ(board.outputs(), O0);
    EXPECT_EQ(passCount(), 1);
    if (row.leave)
        row.leave(*this);
    ASSERT_TRUE(advanceUntil([&] { return board.outputs() == 0; }, 4000))
        << "the mould checked on the new templates lets the machine close";
    EXPECT_EQ(checksAtOnce(), 1);
    EXPECT_EQ(passCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(NewTemplates, VerificationWhileOwed,
                         ::testing::Values(VerifiedWhileOwed{"DuringTheDisplay", {}, {}},
                                           VerifiedWhileOwed{"InRegionEditingFromTheMenu",
                                                             [](NewTemplates& t) {
                                                                 t.window->SlotAdjustArea();
                                                                 ASSERT_EQ(t.window->showState, 3);
                                                                 t.displayEnds();
                                                             },
                                                             [](NewTemplates& t) {
                                                                 t.window->roiEditor->returnButton->click();
                                                                 ASSERT_TRUE(t.window->roiEditor->isHidden());
                                                             }}),
                         [](const ::testing::TestParamInfo<VerifiedWhileOwed>& info) { return info.param.name; });
