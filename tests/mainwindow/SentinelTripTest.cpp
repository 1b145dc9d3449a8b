// A trip of the sentinel (the monitor stood still past its bound) as the
// monitor takes it when it runs again, with the real window and the board
// emulator: the test plays the sentinel on a page of its own (its heartbeat
// beaten by the IO thread, its trip count raised by the test). The IO
// thread takes the trip at once, also while the GUI thread is held up, and
// switches the clamp interlock on with its next word; the cycle answers it
// as a lost mould edge: the alarm with the message in the screen's language
// and its record line, the clamp on until the safety door's re-check on the
// empty mould passes, whether detection ran, was stopped or was in the
// alarm already. Each stand-still is taken once, whoever noticed it first
// (the sentinel's mark, taken by a word or by a beat, or the IO thread's
// own beat): one line, one stop counted.

#include "tests/mainwindow/CycleTestSupport.h"

#include "mainwindow/ControlPort.h"
#include "mainwindow/CycleTexts.h"
#include "mainwindow/IOThread.h"
#include "platform/SentinelLink.h"
#include "sentinel/SentinelPage.h"
#include "startup/Globals.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

namespace {

constexpr int O0 = 0x001; // clamp interlock
constexpr int O2 = 0x004; // alarm

enum class When { Detecting, Stopped, InTheAlarm };

std::ostream& operator<<(std::ostream& os, When when)
{
    return os << (when == When::Detecting ? "Detecting" : when == When::Stopped ? "Stopped" : "InTheAlarm");
}

// A bound no hold-up of a loaded test machine reaches: in force from the IO
// thread's first beat on, so that the IO thread takes only the stand-stills
// the cases make (with the real bound, for their time).
constexpr int kQuietBoundMs = 600000;

class SentinelTripTest : public CycleTest {
protected:
    void SetUp() override
    {
        page_ = std::make_unique<sentinel::Page>();
        sentinel::initPage(page_.get(), SentinelLink::kRealTimeBoundMs);
        SentinelLink::attachPage(page_.get());
        board.setRealTime(true);
        // The IO thread sets the bound of its priority before its first
        // beat; the quiet bound replaces it once the thread beats.
        quieter_ = std::thread([this] {
            const QDeadlineTimer hang(kHangMs);
            while (!ending_ && page_->heartbeatNs.load() == 0 && !hang.hasExpired())
                QThread::msleep(1);
            if (page_->heartbeatNs.load() != 0)
                page_->boundMs.store(kQuietBoundMs);
        });
        CycleTest::SetUp();
    }
    void TearDown() override
    {
        ending_ = true;
        quieter_.join();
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
    // What the sentinel does at a trip: the gap and the beat that stood
    // still (by default the heartbeat now), then the count.
    void trip(qint64 gapMs, int64_t beatNs = 0)
    {
        page_->lastTripGapNs.store(gapMs * 1000000);
        page_->lastTripBeatNs.store(beatNs != 0 ? beatNs : page_->heartbeatNs.load());
        page_->trips.fetch_add(1);
    }
    // Holds the IO thread up on the lock of the IO words until its
    // heartbeat has stood still past the real-time bound, in force from the
    // moment the lock is held, then runs `meanwhile` (the lock still held)
    // and lets it go; the beat that stood still. quietAfter puts the quiet
    // bound back.
    int64_t standStill(const std::function<void()>& meanwhile = {})
    {
        PriorityLocker lock(pMutexIO);
        page_->boundMs.store(SentinelLink::kRealTimeBoundMs);
        const int64_t bound = int64_t(page_->boundMs.load()) * 1000000;
        while (sentinel::monotonicNs() - page_->heartbeatNs.load() <= bound)
            QThread::msleep(1);
        const int64_t beat = page_->heartbeatNs.load();
        if (meanwhile)
            meanwhile();
        return beat;
    }
    // The quiet bound again once the IO thread has beaten after the beat
    // that stood still (that beat has looked at the gap).
    void quietAfter(int64_t beat)
    {
        EXPECT_TRUE(waitUnseen([&] { return page_->heartbeatNs.load() != beat; })) << "the IO thread does not beat";
        page_->boundMs.store(kQuietBoundMs);
    }
    // Stops the cycle saw and those it has yet to take: once the IO thread
    // has beaten `beats` more times (every stop it reports comes with a
    // beat or a word before the next beat), what it reported is in the log
    // or waiting in the edge queue.
    int stopsCounted(int beats = 3)
    {
        for (int n = 0; n < beats; ++n) {
            const int64_t beat = page_->heartbeatNs.load();
            EXPECT_TRUE(waitUnseen([&] { return page_->heartbeatNs.load() != beat; })) << "the IO thread does not beat";
        }
        // Taken as the cycle takes them: the clamp stays held.
        const int waiting = gpControlIO->takeMonitorStops(nullptr);
        int answered = 0;
        for (int stops = 1; stops <= 4; ++stops)
            answered += stops * logCount(QStringLiteral("(%1 stop(s) the sentinel saw)").arg(stops));
        return answered + waiting;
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
    std::thread quieter_;
    std::atomic<bool> ending_{false};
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
    quietAfter(standStill());
    ASSERT_TRUE(waitFor([&] { return logCount(QStringLiteral("sentinel trip taken by the IO thread itself")) == 1; }));
    ASSERT_TRUE(waitFor([&] { return window->showState == 2 && (board.outputs() & (O0 | O2)) == (O0 | O2); }))
        << "no alarm: board 0x" << std::hex << board.outputs();
    EXPECT_EQ(page_->trips.load(), 0u);
    EXPECT_EQ(releasesSince(blocked), 0);
}

// One stand-still past the bound, noticed twice: the sentinel marks it while
// the IO thread stands still and a word is waiting, so that the word takes
// the mark before the next beat sees the gap; or the IO thread's beat sees
// the gap first and the sentinel's mark comes after it. Either way one trip
// line, one stop counted, the clamp on.
enum class Noticed { WordTakesTheMarkFirst, MarkAfterTheBeat };

std::ostream& operator<<(std::ostream& os, Noticed noticed)
{
    return os << (noticed == Noticed::WordTakesTheMarkFirst ? "WordTakesTheMarkFirst" : "MarkAfterTheBeat");
}

class SentinelTripOnce : public SentinelTripTest, public ::testing::WithParamInterface<Noticed> {};

TEST_P(SentinelTripOnce, OneStandStillOneLineOneStop)
{
    releasedAtRest();
    ASSERT_TRUE(waitBoard(0));
    const int64_t blocked = BoardEmulator::nowNs();
    if (GetParam() == Noticed::WordTakesTheMarkFirst) {
        // The real-time bound stays shorter than the board's silence limit,
        // so the waiting word goes out at once, before the next beat.
        const int64_t beat = standStill([&] {
            trip(SentinelLink::kRealTimeBoundMs + 1);
            gpControlIO->ioThread()->outputChanged();
        });
        ASSERT_TRUE(waitUnseen([&] { return page_->acknowledged.load() == 1; })) << "the trip was not taken";
        quietAfter(beat);
    } else {
        const int64_t beat = standStill();
        ASSERT_TRUE(waitUnseen([&] { return page_->heartbeatNs.load() != beat; }));
        trip(SentinelLink::kRealTimeBoundMs + 1, beat);
        ASSERT_TRUE(waitUnseen([&] { return page_->acknowledged.load() == 1; })) << "the trip was not taken";
        quietAfter(beat);
    }
    EXPECT_TRUE(waitUnseen([&] { return (board.outputs() & O0) == O0; })) << "0x" << std::hex << board.outputs();
    EXPECT_EQ(stopsCounted(), 1);
    EXPECT_EQ(logCount(QStringLiteral("sentinel trip taken")), 1);
    EXPECT_EQ(releasesSince(blocked), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, SentinelTripOnce,
                         ::testing::Values(Noticed::WordTakesTheMarkFirst, Noticed::MarkAfterTheBeat),
                         [](const ::testing::TestParamInfo<Noticed>& info) {
                             std::ostringstream name;
                             name << info.param;
                             return name.str();
                         });

} // namespace
