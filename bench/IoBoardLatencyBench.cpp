// Latency of the IO board link against the board emulator over a pty, with
// the line time of 115200 baud modelled (87 us per byte):
//   InputEdgeToGuiHandler: from the board's raw input edge to the GUI thread's
//     input-change handler (which reads gDataIn);
//   FlashOutToBoardCommand1: from ControlPort::IOFlashOut to the board taking
//     in command 1 with the new word.
// Each run measures 1000 edges at random phases of the 5 ms poll tick and
// reports median, p99 and maximum in milliseconds as counters.
//
//   ./build/bench/bench_ioboard [--edges=N] [--load=N] [--board-rt]
//
// Each runs without (/0) and with (/1) a sentinel's page: with one the IO
// thread beats on it at every turn and writes every output word under its
// writing flag, as in the monitor with its sentinel process.
//
// --load=N keeps N threads spinning at normal priority throughout, so the
// link is measured with the other cores busy. --board-rt runs the board
// emulator's thread at real-time priority, as a board of its own would not
// wait for the loaded cores: the figures are then the host's alone.
//
// The board emulator runs as a thread of this process, so on a busy machine
// its own wake-ups add to the tail; measure on an otherwise idle machine.

#include "mainwindow/ControlPort.h"
#include "platform/PlatformPaths.h"
#include "platform/SentinelLink.h"
#include "sentinel/SentinelPage.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tools/board/BoardEmulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

int gEdges = 1000;
int gLoadThreads = 0;
bool gBoardRealTime = false;

// Threads that keep cores busy until destroyed.
class CpuLoad {
public:
    explicit CpuLoad(int threads)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                volatile unsigned long x = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    x = x + 1;
            });
    }
    ~CpuLoad()
    {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

struct Link {
    // With a sentinel's page: the IO thread beats and gates its words.
    explicit Link(bool sentinelPage)
    {
        if (sentinelPage) {
            page = std::make_unique<sentinel::Page>();
            sentinel::initPage(page.get(), SentinelLink::kRealTimeBoundMs);
            SentinelLink::attachPage(page.get());
        }
    }
    std::unique_ptr<sentinel::Page> page;
    BoardEmulator board;
    std::unique_ptr<ControlPort> port;
    QObject context;
    QEventLoop* loop = nullptr;
    int expected = -1;
    int64_t handledNs = -1;

    bool start()
    {
        if (!pMutexIO)
            pMutexIO = new PriorityMutex;
        if (!gpWPara)
            gpWPara = new WizardPara;
        std::string error;
        board.setRealTime(gBoardRealTime);
        if (!board.start(&error)) {
            std::fprintf(stderr, "board: %s\n", error.c_str());
            return false;
        }
        board.setLineTimeUs(87);
        PlatformPaths::instance().set(QStringLiteral("serialDevicePattern"), QString::fromStdString(board.slavePath()));
        port = std::make_unique<ControlPort>();
        port->setInputChangeHandler(&context, [this] {
            int word;
            {
                PriorityLocker lock(pMutexIO);
                word = gDataIn;
            }
            if (word == expected && handledNs < 0) {
                handledNs = BoardEmulator::nowNs();
                if (loop)
                    loop->quit();
            }
        });
        port->InitIOThread();
        return port->portOpened() && board.waitCommandCount(2, 10, 3000);
    }
    ~Link()
    {
        port.reset();
        board.stop();
        SentinelLink::attachPage(nullptr);
    }
};

struct Stats {
    double median, p95, p99, max;
};

Stats stats(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.95), at(0.99), ms.back()};
}

double meanSeconds(const std::vector<double>& ms)
{
    double sum = 0;
    for (double v : ms)
        sum += v;
    return ms.empty() ? 0 : sum / double(ms.size()) / 1e3;
}

void report(benchmark::State& state, const std::vector<double>& ms)
{
    const Stats s = stats(ms);
    state.counters["median_ms"] = s.median;
    state.counters["p95_ms"] = s.p95;
    state.counters["p99_ms"] = s.p99;
    state.counters["max_ms"] = s.max;
    state.counters["edges"] = double(ms.size());
}

void BM_InputEdgeToGuiHandler(benchmark::State& state)
{
    Link link(state.range(0) != 0);
    if (!link.start()) {
        state.SkipWithError("link did not start");
        return;
    }
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> phaseUs(0, 6000);
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        int word = 0;
        for (int i = 0; i < gEdges; ++i) {
            link.port->updateThreadProtectTiming();
            QThread::usleep(ulong(phaseUs(rng)));
            word ^= 0x001;
            link.expected = word;
            link.handledNs = -1;
            QEventLoop loop;
            link.loop = &loop;
            QTimer::singleShot(1000, &loop, &QEventLoop::quit);
            const int64_t edge = link.board.setRawInputs(word);
            if (link.handledNs < 0)
                loop.exec();
            link.loop = nullptr;
            if (link.handledNs < 0) {
                state.SkipWithError("input change lost");
                return;
            }
            ms.push_back(double(link.handledNs - edge) / 1e6);
        }
        state.SetIterationTime(meanSeconds(ms));
    }
    report(state, ms);
}

void BM_FlashOutToBoardCommand1(benchmark::State& state)
{
    Link link(state.range(0) != 0);
    if (!link.start()) {
        state.SkipWithError("link did not start");
        return;
    }
    std::mt19937 rng(54321);
    std::uniform_int_distribution<int> phaseUs(0, 6000);
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        int on = 0;
        for (int i = 0; i < gEdges; ++i) {
            link.port->updateThreadProtectTiming();
            QThread::usleep(ulong(phaseUs(rng)));
            on ^= 1;
            const int64_t start = BoardEmulator::nowNs();
            link.port->IOSetOut(1, on);
            link.port->IOFlashOut();
            const int64_t got = link.board.waitCommand1(int(link.port->out), start, 1000);
            if (got < 0) {
                state.SkipWithError("command 1 never reached the board");
                return;
            }
            ms.push_back(double(got - start) / 1e6);
            link.board.waitOutputs(0x3FF, int(link.port->out), 1000);
        }
        state.SetIterationTime(meanSeconds(ms));
    }
    report(state, ms);
}

} // namespace

BENCHMARK(BM_InputEdgeToGuiHandler)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlashOutToBoardCommand1)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--edges=", 8) == 0)
            gEdges = std::max(1, std::atoi(argv[i] + 8));
        else if (std::strncmp(argv[i], "--load=", 7) == 0)
            gLoadThreads = std::max(0, std::atoi(argv[i] + 7));
        else if (std::strcmp(argv[i], "--board-rt") == 0)
            gBoardRealTime = true;
        else
            args.push_back(argv[i]);
    }
    int n = int(args.size());
    QCoreApplication app(n, args.data());
    benchmark::Initialize(&n, args.data());
    CpuLoad load(gLoadThreads);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
