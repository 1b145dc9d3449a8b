// Built in the ThreadSanitizer build only: the self-check of the stress
// script's ThreadSanitizer pass (tools/stress_tests.sh). Each case does
// nothing unless MOULDMON_TSAN_SELF_CHECK names it; the script runs it with
// its fault and expects its judge to fail the run:
//   race   a plain race on an int between a std::thread and a call queued
//          to the main thread, with the Qt hooks of TsanQt*.cpp linked and
//          the suppressions of tsan.supp in force: it must be reported;
//   crash  a write through a null pointer: the run must count as a crash.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

bool selected(const char* fault)
{
    const char* chosen = std::getenv("MOULDMON_TSAN_SELF_CHECK");
    return chosen && qstrcmp(chosen, fault) == 0;
}

TEST(TsanSelfCheck, RaceThroughQueuedCallIsReported)
{
    if (!selected("race"))
        GTEST_SKIP() << "MOULDMON_TSAN_SELF_CHECK=race runs it";
    QObject receiver;
    int shared = 0; // guarded by nothing
    bool ran = false; // main thread only
    // Relaxed: it orders nothing, it only keeps the queued call waiting
    // until the poster has written.
    std::atomic<bool> written{false};
    std::thread poster([&] {
        QMetaObject::invokeMethod(
            &receiver,
            [&] {
                shared += 1;
                ran = true;
            },
            Qt::QueuedConnection);
        shared += 2; // after the post: ordered with the queued call by nothing
        written.store(true, std::memory_order_relaxed);
    });
    while (!written.load(std::memory_order_relaxed))
        std::this_thread::yield();
    QElapsedTimer waited;
    waited.start();
    while (!ran && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    poster.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(shared, 3);
}

TEST(TsanSelfCheck, CrashFailsThePass)
{
    if (!selected("crash"))
        GTEST_SKIP() << "MOULDMON_TSAN_SELF_CHECK=crash runs it";
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

} // namespace
