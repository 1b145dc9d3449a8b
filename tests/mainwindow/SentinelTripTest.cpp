// A trip of the sentinel (the monitor stood still past its bound) as the
// monitor takes it when it runs again, with the real window and the board
// emulator: the test plays the sentinel on a page of its own (its heartbeat
// beaten by the IO thread, its trip count raised by the test). The IO
// thread takes the trip at once, also while the GUI thread is held up, and
// switches the clamp interlock on with its next word; the cycle answers it
// as a lost mould edge: the alarm with the message in the screen's language
// and its record line, the clamp on until the safety door's re-check on the
// empty mould passes, whether detection ran, was stopped or was in the
// alarm already.

#include "tests/mainwindow/CycleTestSupport.h"

#include "mainwindow/ControlPort.h"
#include "mainwindow/CycleTexts.h"
#include "platform/SentinelLink.h"
#include "sentinel/SentinelPage.h"
#include "startup/Globals.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QMutexLocker>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

constexpr int O0 = 0x001; // clamp interlock
constexpr int O2 = 0x004; // alarm

enum class When { Detecting, Stopped, InTheAlarm };

std::ostream& operator<<(std::ostream& os, When when)
{
    return os << (when == When::Detecting ? "Detecting" : when == When::Stopped ? "Stopped" : "InTheAlarm");
}

class SentinelTripTest : public CycleTest {
protected:
    void SetUp() override
    {
        page_ = std::make_unique<sentinel::Page>();
        sentinel::initPage(page_.get());
        SentinelLink::attachPage(page_.get());
        board.setRealTime(true);
        CycleTest::SetUp();
    }
    void TearDown() override
    {
        CycleTest::TearDown();
        SentinelLink::attachPage(nullptr);
    }

    // The window at rest after a cycle on the empty mould: the clamp released.
    void releasedAtRest()
    {
        startWindow();
        startMachineCycle();
        productCheck(MouldScene::Empty, O0);
        mouldCheck(MouldScene::Empty, 0);
    }
    // What the sentinel does at a trip: the gap, then the count.
    void trip(qint64 gapMs)
    {
        page_->lastTripGapNs.store(gapMs * 1000000);
        page_->trips.fetch_add(1);
    }
    // Output words with the clamp interlock off that the board took in after `sinceNs`.
    int releasesSince(int64_t sinceNs)
    {
        int n = 0;
        for (const BoardEmulator::Command1& c : board.command1History())
            n += c.atNs > sinceNs && (c.value & O0) == 0 ? 1 : 0;
        return n;
    }

    std::unique_ptr<sentinel::Page> page_;
};

class SentinelTrip : public SentinelTripTest, public ::testing::WithParamInterface<When> {};
using SentinelTripHeldUp = SentinelTripTest;

// The cycle's answer in each state: the alarm, the message and its record
// line, the clamp on until the door's re-check passes on the empty mould.
TEST_P(SentinelTrip, StopIsAnsweredLikeALostMouldEdge)
{
    if (GetParam() == When::InTheAlarm) {
        alarmWithThePartLeft();
        ASSERT_EQ(window->showState, 2);
    } else {
        releasedAtRest();
        if (GetParam() == When::Stopped) {
            boxes().expect(QStringLiteral("ChooseBox"), 1, gaLanStr[140][1].left(10));
            window->SlotStartStop();
            ASSERT_EQ(window->detectState, 3);
        }
        ASSERT_TRUE(waitBoard(0)) << "released at rest";
    }
    EXPECT_NE(page_->heartbeatNs.load(), 0) << "the IO thread beats for the sentinel";
    const int records = recordRemarks().size();
    const int64_t tripped = BoardEmulator::nowNs();

    trip(3500);
    ASSERT_TRUE(waitFor([&] { return page_->acknowledged.load() == 1; })) << "the IO thread did not take the trip";
    ASSERT_TRUE(waitFor([&] { return logCount(QStringLiteral("monitor stopped: the IO thread stood still for")) > 0; }))
        << "the cycle did not answer the stop";
    ASSERT_TRUE(waitFor([&] { return window->showState == 2 && (board.outputs() & (O0 | O2)) == (O0 | O2); }))
        << "no alarm: board 0x" << std::hex << board.outputs();
    const QString message = gaLanStr[kTextMonitorStopped][1].arg(QStringLiteral("3.5"));
    EXPECT_TRUE(gpWarnBox->isVisible());
    EXPECT_EQ(gpWarnBox->text(), message);
    EXPECT_TRUE(recordRemarks().mid(records).contains(message.simplified()))
        << recordRemarks().mid(records).join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(logCount(QStringLiteral("monitor stopped: the IO thread stood still for 3500 ms")), 1);
    EXPECT_TRUE(window->alarmStore.load().alarm) << "a restart comes back into it";
    for (int language = 0; language < 4; ++language)
        EXPECT_FALSE(gaLanStr[kTextMonitorStopped][language].isEmpty()) << language;

    pump(300);
    EXPECT_EQ(board.outputs() & O0, O0);
    EXPECT_EQ(releasesSince(tripped), 0) << "the clamp went off after the trip";

    // The safety door closes on the empty mould: the re-check passes.
    showScene(MouldScene::Empty);
    advance(500);
    setInput(1, true);
    setInput(1, false);
    setInput(1, true);
    ASSERT_TRUE(advanceUntil([&] { return window->showState != 2; }, 3000)) << "the passed re-check ends the alarm";
    EXPECT_TRUE(waitBoard(0)) << "and releases the clamp";
}

INSTANTIATE_TEST_SUITE_P(States, SentinelTrip, ::testing::Values(When::Detecting, When::Stopped, When::InTheAlarm),
                         [](const ::testing::TestParamInfo<When>& info) {
                             std::ostringstream name;
                             name << info.param;
                             return name.str();
                         });

// The GUI thread is still held up when the trip's mark comes (the monitor
// resumed, its window not yet): the IO thread alone switches the clamp on
// at the board, and keeps it on until the cycle has answered the stop.
TEST_F(SentinelTripHeldUp, IoThreadHoldsTheClampBeforeTheCycleRuns)
{
    releasedAtRest();
    ASSERT_TRUE(waitBoard(0));
    const int64_t tripped = BoardEmulator::nowNs();
    trip(800);
    ASSERT_TRUE(waitUnseen([&] { return (board.outputs() & O0) == O0; }))
        << "the clamp is off at the board with a trip taken: 0x" << std::hex << board.outputs();
    EXPECT_EQ(page_->acknowledged.load(), 1u);
    ASSERT_TRUE(waitFor([&] { return window->showState == 2; })) << "no alarm";
    EXPECT_EQ(releasesSince(tripped), 0);
}

// The IO thread itself is blocked past the sentinel's bound (here on the
// lock of the IO words, which the test holds) and no trip is marked, as
// when the sentinel stood still too: the IO thread reports the stop at its
// next beat, and the cycle answers it.
TEST_F(SentinelTripHeldUp, StandStillTheSentinelDidNotMarkIsTakenAllTheSame)
{
    releasedAtRest();
    ASSERT_TRUE(waitBoard(0));
    const int64_t blocked = BoardEmulator::nowNs();
    {
        QMutexLocker lock(pMutexIO);
        QThread::msleep(2 * SentinelLink::kBoundMs);
    }
    ASSERT_TRUE(waitFor([&] { return logCount(QStringLiteral("sentinel trip taken by the IO thread itself")) == 1; }));
    ASSERT_TRUE(waitFor([&] { return window->showState == 2 && (board.outputs() & (O0 | O2)) == (O0 | O2); }))
        << "no alarm: board 0x" << std::hex << board.outputs();
    EXPECT_EQ(page_->trips.load(), 0u);
    EXPECT_EQ(releasesSince(blocked), 0);
}

} // namespace
