// The IO thread at real-time priority beside threads of lower priority that
// share something with it, while those threads cannot get the processor:
// everything runs on one processor, where they run at the idle priority
// (SCHED_IDLE) beside a busy thread at the highest nice value that spins
// for longer than the sentinel's bound (a busy machine, as far as they can
// tell: they get the processor for a moment every few seconds). Such a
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
//
// The busy thread stops early once it has seen the IO thread beat on for a
// while (the kernel's own workers on that processor, the serial line's
// among them, get less of it meanwhile): only an IO thread that stands
// still makes it spin on past the bound. It runs at normal priority, not
// at a real-time one, so that those workers are never kept from the
// processor altogether (an IO thread that meets one of them in a call
// would stand still with it, whatever it shares with the test's threads).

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
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// The busy thread's nice value: the idle priority's threads get the
// processor some ten thousand times less often.
constexpr int kBusyNice = -20;
// Longer than the sentinel's bound at real-time priority, shorter than the
// real-time share of a second the kernel allows (950 ms).
constexpr int kBusyMs = 600;
// The busy thread ends after this when the IO thread's beats came no
// further apart than kSteadyGapMs all the while.
constexpr int kSteadyMs = 150;
constexpr int kSteadyGapMs = 50;
constexpr int kHangMs = 30000;

// The IO thread's real-time priority and the busy thread's nice value need
// the same privilege.
bool canRaisePriorities()
{
    bool permitted = false;
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = 1;
        permitted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0
            && ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), kBusyNice) == 0;
    });
    probe.join();
    return permitted;
}

// The calling thread at the idle priority (true), or back at normal priority.
void idlePriority(bool idle)
{
    sched_param param{};
    pthread_setschedparam(pthread_self(), idle ? SCHED_IDLE : SCHED_OTHER, &param);
}

// A thread at nice kBusyNice that spins for kBusyMs, or for kSteadyMs when
// the IO thread beats on the page steadily meanwhile.
class BusyThread {
public:
    explicit BusyThread(const sentinel::Page& page)
        : thread_([this, &page] {
              // Normal priority, whatever its starter's was.
              idlePriority(false);
              ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), kBusyNice);
              startNs_ = sentinel::monotonicNs();
              spinning_ = true;
              int64_t beat = page.heartbeatNs.load();
              int64_t changedNs = startNs_;
              bool steady = true;
              for (;;) {
                  const int64_t now = sentinel::monotonicNs();
                  if (page.heartbeatNs.load() != beat) {
                      beat = page.heartbeatNs.load();
                      changedNs = now;
                  }
                  steady = steady && now - changedNs <= int64_t(kSteadyGapMs) * 1000000;
                  if (now - startNs_ >= int64_t(steady ? kSteadyMs : kBusyMs) * 1000000)
                      break;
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
        if (!canRaisePriorities())
            GTEST_SKIP() << "no real-time priority or nice value below 0 for this process (CAP_SYS_NICE)";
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
        idlePriority(false);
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
        // The holder takes the lock once the busy thread spins and gives
        // it the processor; it lets the lock go as soon as it gets the
        // processor again: from the busy thread's end, or from the IO
        // thread's priority lent to it the moment the IO thread waits for
        // the lock (it then runs no loop at that priority).
        busy = std::make_unique<BusyThread>(page_);
        while (!busy->spinning())
            QThread::yieldCurrentThread();
        PriorityLocker lock(pMutexIO);
        idlePriority(true);
        QThread::yieldCurrentThread();
        // Here the holder has the processor again.
        releasedNs = sentinel::monotonicNs();
        idlePriority(false);
        lock.unlock();
        break;
    }
    case Sharing::AnnouncesWords:
        other = std::thread([&] {
            idlePriority(true);
            while (!done)
                port->ioThread()->outputChanged();
        });
        QThread::msleep(20);
        busy = std::make_unique<BusyThread>(page_);
        break;
    case Sharing::PostsEventsWhileInputsChange:
        // Input 4 on, and the GUI thread has its change.
        board.setInput(4, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return handedOver > 0; }, kHangMs)) << "the input's rise is not handed over";
        handedOver = 0;
        // The GUI thread takes no event until the busy thread's end: a long
        // queue, through which every layout request posted to `folded`
        // after the first is looked for (and folded into the first).
        for (int n = 0; n < 2000; ++n)
            QCoreApplication::postEvent(&queued, new QEvent(QEvent::User));
        other = std::thread([&] {
            idlePriority(true);
            while (!done)
                QCoreApplication::postEvent(&folded, new QEvent(QEvent::LayoutRequest));
        });
        QThread::msleep(20);
        // The input changes while the busy thread spins: the board's own
        // thread, at real-time priority, turns it off early in the spin
        // (and it stays off).
        board.pulse(4, 60);
        busy = std::make_unique<BusyThread>(page_);
        break;
    }
    busy->join();
    idlePriority(false);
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
