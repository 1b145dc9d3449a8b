// The IO thread at real-time priority beside threads of normal priority that
// share something with it, while those threads cannot get the processor:
// everything runs on one processor, where a busy thread of a real-time
// priority below the IO thread's spins for longer than the sentinel's bound
// (a busy machine, as far as a thread of normal priority can tell). Such a
// thread
//  - holds the IO words' lock (the GUI thread reading or publishing a word);
//  - announces output words again and again (the GUI thread publishing);
//  - posts events to the GUI thread while the board's inputs change, which
//    the IO thread hands over to the GUI thread (Qt's queue of the GUI
//    thread's events is under one lock for every thread that posts to it;
//    a posted event that Qt may fold into one already queued looks through
//    the whole queue under that lock).
// The IO thread polls on all the while: no gap between two of its beats,
// nor between two polls the board took in, reaches the sentinel's bound,
// and it claims no stand-still (which would hold the clamp interlock on and
// stop the machine in the alarm: a false trip). Skipped where the process
// may not have real-time priority.

#include "tests/mainwindow/IOTestSupport.h"

#include "mainwindow/ControlPort.h"
#include "mainwindow/IOThread.h"
#include "platform/SentinelLink.h"
#include "sentinel/SentinelPage.h"
#include "tools/board/BoardEmulator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Below the IO thread's real-time priority (10), above every thread of
// normal priority.
constexpr int kBusyPriority = 5;
// Longer than the sentinel's bound at real-time priority, shorter than the
// real-time share of a second the kernel allows (950 ms).
constexpr int kBusyMs = 600;
constexpr int kHangMs = 30000;

bool canRunRealTime()
{
    bool permitted = false;
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = kBusyPriority;
        permitted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    });
    probe.join();
    return permitted;
}

// A thread of real-time priority kBusyPriority that spins for kBusyMs.
class BusyThread {
public:
    BusyThread()
        : thread_([this] {
              sched_param param{};
              param.sched_priority = kBusyPriority;
              pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
              startNs_ = sentinel::monotonicNs();
              spinning_ = true;
              while (sentinel::monotonicNs() - startNs_ < int64_t(kBusyMs) * 1000000) {
              }
              endNs_ = sentinel::monotonicNs();
          })
    {
    }
    ~BusyThread()
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool spinning() const { return spinning_; }
    void join() { thread_.join(); }
    int64_t startNs() const { return startNs_; }
    int64_t endNs() const { return endNs_; }

private:
    std::atomic<bool> spinning_{false};
    std::atomic<int64_t> startNs_{0};
    std::atomic<int64_t> endNs_{0};
    std::thread thread_;
};

// What the threads of normal priority do while the busy thread spins.
enum class Sharing { HoldsTheWordsLock, AnnouncesWords, PostsEventsWhileInputsChange };

std::ostream& operator<<(std::ostream& os, Sharing sharing)
{
    switch (sharing) {
    case Sharing::HoldsTheWordsLock: return os << "HoldsTheWordsLock";
    case Sharing::AnnouncesWords: return os << "AnnouncesWords";
    case Sharing::PostsEventsWhileInputsChange: return os << "PostsEventsWhileInputsChange";
    }
    return os;
}


class IOPriority : public ::testing::TestWithParam<Sharing> {
protected:
    void SetUp() override
    {
        if (!canRunRealTime())
            GTEST_SKIP() << "no real-time priority for this process (CAP_SYS_NICE, RLIMIT_RTPRIO)";
        // One processor for the test's threads and every thread started
        // from here on (the board's, the IO thread).
        ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(saved_), &saved_), 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof(one), &one), 0);
        pinned_ = true;

        sentinel::initPage(&page_, SentinelLink::kRealTimeBoundMs);
        SentinelLink::attachPage(&page_);
        // The board answers on time: a device of its own.
        board.setRealTime(true);
        std::string error;
        ASSERT_TRUE(board.start(&error)) << error;
        board.setCommandObserver([this](int command, int, int64_t atNs) {
            if (command != 2)
                return;
            std::lock_guard<std::mutex> lock(pollsMutex_);
            polls_.push_back(atNs);
        });
        PlatformPaths::instance().set(QStringLiteral("serialDevicePattern"), QString::fromStdString(board.slavePath()));
        port = std::make_unique<ControlPort>();
        ASSERT_TRUE(port->portOpened());
        port->InitIOThread();
        ASSERT_TRUE(board.waitCommandCount(2, 3, kHangMs)) << "the link does not poll";
        if (page_.boundMs.load() != SentinelLink::kRealTimeBoundMs)
            GTEST_SKIP() << "the IO thread runs without real-time priority";
    }
    void TearDown() override
    {
        port.reset();
        board.setCommandObserver(nullptr);
        board.stop();
        SentinelLink::attachPage(nullptr);
        if (pinned_)
            pthread_setaffinity_np(pthread_self(), sizeof(saved_), &saved_);
    }

    // The longest gap between two polls the board took in from `fromNs` to `toNs`.
    int64_t longestPollGapNs(int64_t fromNs, int64_t toNs)
    {
        std::lock_guard<std::mutex> lock(pollsMutex_);
        int64_t longest = 0;
        int64_t last = fromNs;
        for (int64_t at : polls_) {
            if (at < fromNs || at > toNs)
                continue;
            longest = std::max(longest, at - last);
            last = at;
        }
        return std::max(longest, toNs - last);
    }

    IOGlobalsScope globals;
    BoardEmulator board;
    std::unique_ptr<ControlPort> port;
    sentinel::Page page_{};
    std::mutex pollsMutex_;
    std::vector<int64_t> polls_;
    cpu_set_t saved_{};
    bool pinned_ = false;
};

TEST_P(IOPriority, PollsGoOnWhileAThreadOfNormalPriorityCannotRun)
{
    page_.longestGapNs.store(0);
    int64_t releasedNs = 0;
    std::unique_ptr<BusyThread> busy;
    std::atomic<bool> done{false};
    std::thread other;
    QObject queued;
    QObject folded;
    int handedOver = 0;
    port->setInputChangeHandler(&queued, [&] { ++handedOver; });
    switch (GetParam()) {
    case Sharing::HoldsTheWordsLock: {
        // The holder lets the lock go as soon as it gets the processor
        // again: from the busy thread's end, or from the IO thread's
        // priority lent to it the moment the IO thread waits for the lock.
        PriorityLocker lock(pMutexIO);
        busy = std::make_unique<BusyThread>();
        while (!busy->spinning())
            QThread::yieldCurrentThread();
        // Here the holder has the processor again.
        releasedNs = sentinel::monotonicNs();
        lock.unlock();
        break;
    }
    case Sharing::AnnouncesWords:
        other = std::thread([&] {
            while (!done)
                port->ioThread()->outputChanged();
        });
        QThread::msleep(20);
        busy = std::make_unique<BusyThread>();
        break;
    case Sharing::PostsEventsWhileInputsChange:
        // The GUI thread takes no event until the busy thread's end: a long
        // queue, through which every layout request posted to `folded`
        // after the first is looked for (and folded into the first).
        for (int n = 0; n < 2000; ++n)
            QCoreApplication::postEvent(&queued, new QEvent(QEvent::User));
        other = std::thread([&] {
            while (!done)
                QCoreApplication::postEvent(&folded, new QEvent(QEvent::LayoutRequest));
        });
        QThread::msleep(20);
        // An input changes while the busy thread spins: the board's own
        // thread, above the busy one, turns it off again.
        board.pulse(4, 300);
        busy = std::make_unique<BusyThread>();
        break;
    }
    busy->join();
    const int64_t fromNs = busy->startNs();
    const int64_t toNs = busy->endNs();
    done = true;
    if (other.joinable())
        other.join();
    // The IO thread has beaten since, and the board took in its polls.
    ASSERT_TRUE(board.waitCommandCount(2, board.commandCount(2) + 3, kHangMs)) << "the link does not poll";
    const int64_t boundNs = int64_t(SentinelLink::kRealTimeBoundMs) * 1000000;
    const int64_t pollGap = longestPollGapNs(fromNs, toNs);
    EXPECT_LT(page_.longestGapNs.load(), boundNs)
        << "the IO thread stood still for " << page_.longestGapNs.load() / 1000000 << " ms while the busy thread spun";
    EXPECT_LT(pollGap, boundNs) << "no poll for " << pollGap / 1000000 << " ms while the busy thread spun";
    EXPECT_EQ(port->takeMonitorStops(nullptr), 0) << "the IO thread claimed a stand-still";
    if (GetParam() == Sharing::HoldsTheWordsLock) {
        EXPECT_LT(releasedNs, toNs) << "the holder of the IO words' lock waited for the busy thread's end";
    }
    if (GetParam() == Sharing::PostsEventsWhileInputsChange) {
        // The change reaches the GUI thread once it runs again.
        const auto inputs = [] {
            PriorityLocker lock(pMutexIO);
            return gDataIn;
        };
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                port->updateThreadProtectTiming();
                return inputs() == 0 && handedOver > 0;
            },
            kHangMs))
            << "inputs 0x" << std::hex << inputs() << std::dec << ", " << handedOver << " input changes handed over";
        EXPECT_EQ(port->IOInTrigger(4), 1) << "the input's pulse";
    }
}

INSTANTIATE_TEST_SUITE_P(Sharings, IOPriority,
                         ::testing::Values(Sharing::HoldsTheWordsLock, Sharing::AnnouncesWords,
                                           Sharing::PostsEventsWhileInputsChange),
                         [](const ::testing::TestParamInfo<Sharing>& info) {
                             std::ostringstream name;
                             name << info.param;
                             return name.str();
                         });

} // namespace
