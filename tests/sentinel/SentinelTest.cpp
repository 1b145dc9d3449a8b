// The sentinel's watch (its loop, on a thread of the test) over a monitor
// played by the test: a page and a socket pair made here, the serial port
// the IO board emulator's pseudo-terminal, handed over as the monitor hands
// it. The board's record of what it took in is the judge: the safe word's
// frame whole (no byte skipped) when the monitor's end hangs up or its
// process ends, and at a heartbeat gap with the trip counted; nothing after
// the orderly end or after the port was taken back; the frame once more
// after a word the monitor had under way at the trip; the port handed over
// last is the one written.

#include "sentinel/Sentinel.h"
#include "sentinel/SentinelMessages.h"
#include "sentinel/SentinelPage.h"
#include "tools/board/BoardEmulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using sentinel::Sentinel;

constexpr int kSafeWord = 0x005;   // clamp interlock and alarm on
constexpr int kWaitMs = 30000;

// A host frame of command 1 (apply outputs) as the monitor builds it.
std::vector<uint8_t> outputFrame(int word)
{
    std::vector<uint8_t> f = {0x5F, 0x01, uint8_t(word & 0xFF), uint8_t((word >> 8) & 0xFF), 0, 0xF5};
    f[4] = uint8_t(f[0] + f[1] + f[2] + f[3]);
    return f;
}

bool waitUntil(const std::function<bool()>& done, int ms = kWaitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class SentinelWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(board.start(&error)) << error;
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        page = std::make_unique<sentinel::Page>();
        sentinel::initPage(page.get(), 100);
        const std::vector<uint8_t> frame = outputFrame(kSafeWord);
        page->frame.store(sentinel::packFrame(frame.data(), int(frame.size())));
    }
    void TearDown() override
    {
        if (pair[0] >= 0)
            ::close(pair[0]);
        if (loop.joinable())
            loop.join();
        ::close(pair[1]);
        for (int fd : ports)
            ::close(fd);
        board.stop();
        if (other)
            other->stop();
    }

    // The sentinel watches from now on (the monitor's pidfd: -1 none).
    void watch(int monitorPidFd = -1, int boundMs = 100)
    {
        sentinel::Sentinel::Options options;
        options.socket = pair[1];
        options.page = page.get();
        options.monitorPidFd = monitorPidFd;
        page->boundMs.store(boundMs);
        loop = std::thread([this, options] {
            Sentinel s(options, [this](const std::string& line) {
                std::lock_guard<std::mutex> lock(mutex);
                lines.push_back(line);
            });
            ending = s.run();
            ended = true;
        });
    }
    int openPort(const BoardEmulator& b)
    {
        const int fd = ::open(b.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        ports.push_back(fd);
        return fd;
    }
    void handPort(int fd) { ASSERT_TRUE(sentinel::sendMessage(pair[0], sentinel::kPort, fd)); }
    void hangUp()
    {
        ::close(pair[0]);
        pair[0] = -1;
    }
    bool waitEnded() { return waitUntil([this] { return ended.load(); }); }
    // The frame whole at `b`, and nothing skipped there.
    void expectSafeWord(const BoardEmulator& b, int frames = 1)
    {
        ASSERT_TRUE(b.waitCommandCount(1, frames, kWaitMs)) << "no frame at the board";
        EXPECT_EQ(b.outputs(), kSafeWord);
        EXPECT_EQ(b.command1History().back().value, kSafeWord);
        EXPECT_EQ(b.badHostBytes(), 0) << "a torn frame";
    }
    // The sentinel logs each event after it acted.
    bool logged(const std::string& part)
    {
        return waitUntil([&] { return logText().find(part) != std::string::npos; });
    }
    std::string logText()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        return all;
    }

    BoardEmulator board;
    std::unique_ptr<BoardEmulator> other;
    int pair[2] = {-1, -1};
    std::unique_ptr<sentinel::Page> page;
    std::vector<int> ports;
    std::thread loop;
    std::atomic<bool> ended{false};
    std::atomic<int> ending{-1};
    std::mutex mutex;
    std::vector<std::string> lines;
};

// The monitor's process ends without its orderly end: its end of the socket
// pair hangs up (what every end of a process does), or, the socket still
// open elsewhere, its pidfd becomes readable.
TEST_F(SentinelWatch, MonitorsEndHangsUpTheFrameIsWritten)
{
    watch();
    handPort(openPort(board));
    hangUp();
    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(ending.load(), Sentinel::MonitorGone);
    expectSafeWord(board);
    EXPECT_NE(logText().find("hung up without its orderly end: the safe word is written"), std::string::npos) << logText();
}

TEST_F(SentinelWatch, MonitorsProcessEndsTheFrameIsWritten)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const int pidfd = int(::syscall(SYS_pidfd_open, child, 0u));
    ASSERT_GE(pidfd, 0);
    watch(pidfd);
    handPort(openPort(board));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(waitEnded()) << "the socket pair is still open: only the pidfd tells the end";
    ::close(pidfd);
    EXPECT_EQ(ending.load(), Sentinel::MonitorGone);
    expectSafeWord(board);
}

// The IO thread's heartbeat stood still past the bound: the frame, the trip
// with its gap. A new beat arms it again: the next stand-still trips again.
TEST_F(SentinelWatch, HeartbeatGapWritesTheFrameAndMarksTheTrip)
{
    watch();
    handPort(openPort(board));
    const int64_t first = sentinel::monotonicNs() - 5000000000LL;
    page->heartbeatNs.store(first);
    ASSERT_TRUE(waitUntil([&] { return page->trips.load() == 1; })) << "no trip";
    expectSafeWord(board);
    EXPECT_GE(page->lastTripGapNs.load(), 5000000000LL);
    // The trip names the beat that stood still: the monitor takes each
    // stand-still once by it.
    EXPECT_EQ(page->lastTripBeatNs.load(), first);
    EXPECT_TRUE(logged("sentinel trip: no heartbeat of the monitor's IO thread for")) << logText();

    const int64_t second = sentinel::monotonicNs() - 1000000000LL;
    page->heartbeatNs.store(second);
    ASSERT_TRUE(waitUntil([&] { return page->trips.load() == 2; })) << "a new stand-still, no trip";
    expectSafeWord(board, 2);
    EXPECT_EQ(page->lastTripBeatNs.load(), second);
    EXPECT_FALSE(ended.load()) << "a trip does not end the watch";
}

// The bound in force is the page's, as the monitor's IO thread set it for
// the priority it got: a gap inside it is no trip, however many turns the
// sentinel's loop takes; a shorter bound set later trips at once. Each turn
// beats, and the longest time between two beats is noted on the page.
TEST_F(SentinelWatch, TheBoundInForceIsTheOneOnThePage)
{
    watch(-1, 60000);
    handPort(openPort(board));
    page->heartbeatNs.store(sentinel::monotonicNs() - 5000000000LL);
    const int64_t since = sentinel::monotonicNs();
    ASSERT_TRUE(waitUntil([&] { return page->sentinelBeatNs.load() > since + 3 * int64_t(Sentinel::kBeatMs) * 1000000; }))
        << "the sentinel's loop does not turn";
    EXPECT_EQ(page->trips.load(), 0u) << "a trip inside the bound in force";
    EXPECT_GT(page->sentinelLongestGapNs.load(), 0);
    EXPECT_LE(page->sentinelLongestGapNs.load(), int64_t(kWaitMs) * 1000000);

    page->boundMs.store(100);
    ASSERT_TRUE(waitUntil([&] { return page->trips.load() == 1; })) << "no trip past the new bound";
    EXPECT_TRUE(logged("ms (bound 100 ms)")) << logText();
}

// A heartbeat that is not armed (0: before the IO thread runs and after its
// last word) never trips; the orderly end then writes nothing at all.
TEST_F(SentinelWatch, OrderlyEndWritesNothing)
{
    watch(-1, 1);
    handPort(openPort(board));
    ASSERT_TRUE(sentinel::sendMessage(pair[0], sentinel::kEnd));
    hangUp();
    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(ending.load(), Sentinel::OrderlyEnd);
    EXPECT_EQ(page->trips.load(), 0u);
    // A frame the board counts and ignores, written after the sentinel
    // ended: once the board has it, it has whatever the sentinel wrote.
    const std::vector<uint8_t> marker = {0x5F, 0x7E, 0, 0, uint8_t(0x5F + 0x7E), 0xF5};
    ASSERT_EQ(::write(openPort(board), marker.data(), marker.size()), ssize_t(marker.size()));
    ASSERT_TRUE(board.waitCommandCount(0x7E, 1, kWaitMs)) << "the board does not take the marker frame";
    EXPECT_EQ(board.commandCount(1), 0) << "a word after the orderly end";
}

// The monitor writes a word computed before it stopped (the clamp off) at
// the moment of the trip: the frame follows it once the write is over (here
// well within the bound).
TEST_F(SentinelWatch, WordUnderWayAtTheTripIsFollowedByTheFrame)
{
    const int port = openPort(board);
    watch(-1, 3000);
    handPort(port);
    page->writing.store(1);
    page->heartbeatNs.store(sentinel::monotonicNs() - 5000000000LL);
    ASSERT_TRUE(waitUntil([&] { return page->trips.load() == 1; })) << "no trip";
    expectSafeWord(board);
    // The stale word goes out after the frame, then the write is over.
    const std::vector<uint8_t> stale = outputFrame(0x000);
    ASSERT_EQ(::write(port, stale.data(), stale.size()), ssize_t(stale.size()));
    ASSERT_TRUE(board.waitCommandCount(1, 2, kWaitMs));
    EXPECT_EQ(board.outputs(), 0x000);
    page->writing.store(0);
    expectSafeWord(board, 3);
    EXPECT_TRUE(logged("the word under way at the trip is out")) << logText();
}

// The monitor's word goes out after the trip's frame and the monitor stands
// still again before it can say that its write is over: the frame follows
// within a bound all the same, and once more when the write is over.
TEST_F(SentinelWatch, WordStillUnderWayABoundAfterTheTripIsFollowedByTheFrame)
{
    const int port = openPort(board);
    watch();
    handPort(port);
    page->writing.store(1);
    page->heartbeatNs.store(sentinel::monotonicNs() - 5000000000LL);
    ASSERT_TRUE(waitUntil([&] { return page->trips.load() == 1; })) << "no trip";
    expectSafeWord(board);
    const int frames = board.commandCount(1);
    const std::vector<uint8_t> stale = outputFrame(0x000);
    ASSERT_EQ(::write(port, stale.data(), stale.size()), ssize_t(stale.size()));
    ASSERT_TRUE(board.waitCommandCount(1, frames + 1, kWaitMs));
    // The writer's flag stays up: the board has the safe word again.
    ASSERT_GE(board.waitOutputs(kSafeWord, kSafeWord, kWaitMs), 0) << "the stale word stays at the board";
    EXPECT_EQ(board.command1History().back().value, kSafeWord);
    EXPECT_TRUE(logged("the word under way at the trip is not out after 100 ms")) << logText();
    const int before = board.commandCount(1);
    page->writing.store(0);
    expectSafeWord(board, before + 1);
    EXPECT_TRUE(logged("the word under way at the trip is out")) << logText();
}

// The port handed over again (the monitor re-opened it): the new one is
// written, the old one not. Taken back ("closed"): nothing is written.
TEST_F(SentinelWatch, PortHandedOverAgainIsTheOneWritten)
{
    other = std::make_unique<BoardEmulator>();
    std::string error;
    ASSERT_TRUE(other->start(&error)) << error;
    watch();
    handPort(openPort(board));
    handPort(openPort(*other));
    hangUp();
    ASSERT_TRUE(waitEnded());
    expectSafeWord(*other);
    EXPECT_EQ(board.commandCount(1), 0) << "the old port was written";
}

TEST_F(SentinelWatch, PortTakenBackIsNotWritten)
{
    watch();
    handPort(openPort(board));
    ASSERT_TRUE(sentinel::sendMessage(pair[0], sentinel::kClosed));
    hangUp();
    ASSERT_TRUE(waitEnded());
    EXPECT_NE(logText().find("no port to write the safe word to"), std::string::npos) << logText();
    EXPECT_EQ(board.commandCount(1), 0);
}

} // namespace
