// The pool that inspects the cameras of a detection step: every camera of
// the list runs once, the cameras run at the same time, and the GUI thread
// keeps handling its timers while it waits.

#include "mainwindow/CameraInspectionPool.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

TEST(CameraInspectionPool, EveryListedCameraRunsOnceOffTheCallingThread)
{
    CameraInspectionPool pool(4);
    std::mutex mutex;
    std::multiset<int> ran;
    std::set<QThread*> threads;
    pool.runEach({0, 2, 3, 5, 7}, [&](int c) {
        std::lock_guard<std::mutex> lock(mutex);
        ran.insert(c);
        threads.insert(QThread::currentThread());
    });
    EXPECT_EQ(ran, (std::multiset<int>{0, 2, 3, 5, 7}));
    EXPECT_EQ(threads.count(QThread::currentThread()), 0u);
    pool.runEach({}, [&](int) { ADD_FAILURE() << "no camera, no task"; });
}

// A process kept to fewer cores than the machine has gets no more workers
// than it may run at once.
TEST(CameraInspectionPool, DefaultSizeFollowsTheCoresItMayRunOn)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int allowed = CPU_COUNT(&all);
    EXPECT_GE(CameraInspectionPool().threads(), 1);
    EXPECT_LE(CameraInspectionPool().threads(), allowed);
    if (allowed < 2)
        GTEST_SKIP() << "this thread may run on one core only";
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int threads = CameraInspectionPool().threads();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(threads, 1);
}

TEST(CameraInspectionPool, CamerasRunAtTheSameTime)
{
    CameraInspectionPool pool(8);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    pool.runEach({0, 1, 2, 3}, [&](int) {
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Each task waits until all four have started (the bound only
        // catches a hang).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (most.load() < 4 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --running;
    });
    EXPECT_EQ(most.load(), 4);
}

TEST(CameraInspectionPool, GuiThreadHandlesTimersWhileWaiting)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    CameraInspectionPool pool(2);
    std::atomic<int> ticks{0};
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    // The cameras' tasks end only once the GUI thread has handled ticks
    // meanwhile (the bound only catches a hang).
    pool.runEach({0, 1}, [&](int) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ticks.load() < 5 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    timer.stop();
    EXPECT_GE(ticks.load(), 5) << "the GUI thread was blocked while the cameras ran";
}

// Started tasks run on while the caller goes on; waitFor tells whether all
// have ended within its time.
TEST(CameraInspectionPool, StartedTasksRunOnWhileTheCallerGoesOn)
{
    // Outlive the pool, whose tasks read and count them until it ends.
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    CameraInspectionPool pool(2);
    const CameraInspectionPool::Started batch = pool.startEach({0, 1, 2}, [&](int) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!release && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++ran;
    });
    EXPECT_FALSE(CameraInspectionPool::finished(batch));
    EXPECT_FALSE(CameraInspectionPool::waitFor(batch, 20));
    release = true;
    EXPECT_TRUE(CameraInspectionPool::waitFor(batch, 60000));
    EXPECT_TRUE(CameraInspectionPool::finished(batch));
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(pool.startEach({}, [](int) {}), nullptr);
    EXPECT_TRUE(CameraInspectionPool::waitFor(nullptr, 0));
}
