// The board emulator on its own, byte for byte, as the monitor's serial port
// sees it: replies to every command, command 1 applied before a poll of the
// same batch is answered, reply latency, and each injected line fault.

#include "platform/SerialPort.h"
#include "tools/board/BoardEmulator.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kPoll = {0x5F, 0x02, 0x00, 0x00, 0x61, 0xF5};
const Bytes kValuesA = {0x5F, 0x03, 0x00, 0x00, 0x62, 0xF5};
const Bytes kValuesB = {0x5F, 0x04, 0x00, 0x00, 0x63, 0xF5};
const Bytes kOutputs1FF = {0x5F, 0x01, 0xFF, 0x01, 0x60, 0xF5};
const Bytes kOutputs004 = {0x5F, 0x01, 0x04, 0x00, 0x64, 0xF5};

// Status replies with inputs 0x2A5 (inputs 8 and 9 in d1) and the echo.
const Bytes kStatusEcho000 = {0x5F, 0x02, 0xA5, 0x02, 0x00, 0x00, 0x08, 0xF5};
const Bytes kStatusEcho1FF = {0x5F, 0x02, 0xA5, 0x02, 0xFF, 0x01, 0x08, 0xF5};
const Bytes kStatusEcho004 = {0x5F, 0x02, 0xA5, 0x02, 0x04, 0x00, 0x0C, 0xF5};

// The monitor's side of the line: the real serial port on the emulator's pty.
class BoardEmulatorTest : public ::testing::Test {
protected:
    // A fresh board (every setting at its default) with the port open on it.
    void SetUp() override
    {
        port.reset();
        board = std::make_unique<BoardEmulator>();
        std::string error;
        ASSERT_TRUE(board->start(&error)) << error;
        board->setRawInputs(0x2A5);
        port = std::make_unique<Posix_QextSerialPort>(QString::fromStdString(board->slavePath()));
        ASSERT_TRUE(port->open(QIODevice::ReadWrite)) << port->errorString().toStdString();
    }
    void TearDown() override
    {
        port.reset();
        board.reset();
    }

    void send(const Bytes& bytes)
    {
        ASSERT_EQ(port->write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
    }
    // Everything that arrives until `count` bytes are in or `ms` have passed.
    Bytes receive(size_t count, int ms = 2000)
    {
        Bytes got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            if (port->bytesAvailable() > 0) {
                const QByteArray b = port->readAll();
                got.insert(got.end(), b.begin(), b.end());
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return got;
    }
    // Bytes that arrive within `ms` (expecting none or a known amount).
    Bytes receiveFor(int ms) { return receive(size_t(-1), ms); }

    std::unique_ptr<BoardEmulator> board;
    std::unique_ptr<Posix_QextSerialPort> port;
};

} // namespace

TEST_F(BoardEmulatorTest, RepliesByteForByte)
{
    struct Case {
        const char* name;
        std::function<void(BoardEmulator&)> setup;
        Bytes sent;     // in one write
        Bytes reply;
    };
    const std::vector<Case> cases = {
        {"poll: raw inputs and the applied word", [](BoardEmulator&) {}, kPoll, kStatusEcho000},
        {"command 1 and a poll in one batch: applied first", [](BoardEmulator&) {}, kOutputs1FF + kPoll,
         kStatusEcho1FF},
        {"command 1 is not answered", [](BoardEmulator&) {}, kOutputs004, {}},
        {"first value group", [](BoardEmulator& b) { b.setValueReplies(2); }, kValuesA,
         Bytes{0x5F, 0x03, 0x00, 0x03, 0x00, 0x00, 0x65, 0xF5} + Bytes{0x5F, 0x03, 0x01, 0x03, 0x00, 0x00, 0x66, 0xF5}},
        {"second value group", [](BoardEmulator& b) { b.setValueReplies(1); }, kValuesB,
         Bytes{0x5F, 0x04, 0x00, 0x04, 0x00, 0x00, 0x67, 0xF5}},
        {"value group of no frames", [](BoardEmulator& b) { b.setValueReplies(0); }, kValuesA, {}},
        {"broken host bytes are skipped", [](BoardEmulator&) {}, Bytes{0x5F, 0x02, 0x00, 0x00, 0x62, 0xF5, 0x13} + kPoll,
         kStatusEcho000},
        {"garbage before the reply", [](BoardEmulator& b) { b.injectGarbage({0x13, 0x11, 0x0D, 0x5F}); }, kPoll,
         Bytes{0x13, 0x11, 0x0D, 0x5F} + kStatusEcho000},
        {"checksum off by one", [](BoardEmulator& b) { b.corruptNext(1); }, kPoll,
         Bytes{0x5F, 0x02, 0xA5, 0x02, 0x00, 0x00, 0x09, 0xF5}},
        {"end mark wrong", [](BoardEmulator& b) { b.corruptNext(1, BoardEmulator::Corruption::EndMark); }, kPoll,
         Bytes{0x5F, 0x02, 0xA5, 0x02, 0x00, 0x00, 0x08, 0xF4}},
        {"burst of type-3 frames before the status", [](BoardEmulator& b) { b.injectValueBurst(2); }, kPoll,
         Bytes{0x5F, 0x03, 0x00, 0x00, 0x00, 0x00, 0x62, 0xF5} + Bytes{0x5F, 0x03, 0x01, 0x00, 0x00, 0x00, 0x63, 0xF5}
             + kStatusEcho000},
        {"silent", [](BoardEmulator& b) { b.setSilent(true); }, kPoll, {}},
        {"every second reply dropped", [](BoardEmulator& b) { b.setDropEvery(2); }, kPoll + kPoll + kPoll,
         kStatusEcho000 + kStatusEcho000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.setup(*board);
        send(c.sent);
        const Bytes got = c.reply.empty() ? receiveFor(150) : receive(c.reply.size());
        EXPECT_EQ(got, c.reply);
        EXPECT_TRUE(receiveFor(30).empty()) << "nothing more follows";
    }
}

TEST_F(BoardEmulatorTest, CountsAndKeepsWhatTheHostSent)
{
    const auto before = BoardEmulator::nowNs();
    send(Bytes{0x00, 0xF5} + kOutputs1FF + kPoll + Bytes{0x5F} + kOutputs004 + kValuesA + kValuesB);
    ASSERT_TRUE(board->waitCommandCount(4, 1, 30000));
    EXPECT_EQ(board->commandCount(1), 2);
    EXPECT_EQ(board->commandCount(2), 1);
    EXPECT_EQ(board->commandCount(3), 1);
    EXPECT_EQ(board->badHostBytes(), 3);
    const auto history = board->command1History();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].value, 0x1FF);
    EXPECT_EQ(history[1].value, 0x004);
    EXPECT_GE(history[0].atNs, before);
    EXPECT_LE(history[0].atNs, history[1].atNs);
    EXPECT_GE(board->waitOutputs(0x3FF, 0x004, 30000), 0);
}

// Without an apply delay a word is never in the history (or counted) before
// it is applied: the observer runs on the board's thread right after the
// board took the frames in, before anything it scheduled; a test that waits
// for the word and then reads the outputs sees them set.
TEST_F(BoardEmulatorTest, HistoryAndOutputsChangeInOneStep)
{
    for (const int lineUs : {0, 87}) {
        SCOPED_TRACE("line time " + std::to_string(lineUs) + " us a byte");
        SetUp();
        board->setLineTimeUs(lineUs);
        std::mutex mutex;
        std::vector<std::string> mismatches;
        const auto check = [&](const char* when) {
            const auto history = board->command1History();
            const int outputs = board->outputs();
            const int count = board->commandCount(1);
            const int last = history.empty() ? 0 : history.back().value & 0x3FF;
            if (last != outputs || count != int(history.size())) {
                std::lock_guard<std::mutex> lock(mutex);
                mismatches.push_back(std::string(when) + ": history ends with " + std::to_string(last) + " ("
                                     + std::to_string(history.size()) + " words, " + std::to_string(count)
                                     + " counted), outputs " + std::to_string(outputs));
            }
        };
        board->setCommandObserver([&](int command, int, int64_t) {
            if (command == 1)
                check("taken in");
        });
        for (const Bytes& word : {kOutputs1FF, kOutputs004, kOutputs1FF + kPoll, kOutputs004 + kOutputs1FF}) {
            const int value = word[2] | word[3] << 8;
            const int last = word.size() > 6 && word[7] == 0x01 ? (word[8] | word[9] << 8) : value;
            const int64_t before = BoardEmulator::nowNs();
            send(word);
            ASSERT_GE(board->waitCommand1(last, before, 30000), 0);
            EXPECT_EQ(board->outputs(), last) << "seen in the history, not applied";
            check("waited for");
            receiveFor(word.size() > 6 && word[7] == 0x02 ? 20 : 0);
        }
        // The board's thread calls the observer outside its lock: it ends
        // before what the observer uses goes.
        board->stop();
        for (const std::string& m : mismatches)
            ADD_FAILURE() << m;
    }
}

TEST_F(BoardEmulatorTest, DelayedApplyShowsTheOldEchoFirst)
{
    board->setApplyDelayMs(300);
    send(kOutputs004 + kPoll);
    EXPECT_EQ(receive(8), kStatusEcho000) << "answered before the word takes effect";
    ASSERT_GE(board->waitOutputs(0x3FF, 0x004, 30000), 0);
    send(kPoll);
    EXPECT_EQ(receive(8), kStatusEcho004);
}

TEST_F(BoardEmulatorTest, ReplyLatencyAndSplitRepliesHoldBackBytes)
{
    board->setReplyLatencyUs(150000);
    send(kPoll);
    EXPECT_TRUE(receiveFor(60).empty()) << "nothing before the latency has passed";
    EXPECT_EQ(receive(8), kStatusEcho000);

    board->setReplyLatencyUs(0);
    board->setSplitReplies(3, 300000);
    send(kPoll + kPoll);
    EXPECT_EQ(receive(3), Bytes(kStatusEcho000.begin(), kStatusEcho000.begin() + 3));
    EXPECT_TRUE(receiveFor(60).empty()) << "the rest comes later";
    EXPECT_EQ(receive(13), Bytes(kStatusEcho000.begin() + 3, kStatusEcho000.end()) + kStatusEcho000)
        << "the second reply waits behind the first, in order";
}

TEST_F(BoardEmulatorTest, InputsAreRawLevels)
{
    struct Step {
        std::function<void(BoardEmulator&)> change;
        int inputs;
    };
    const Step steps[] = {
        {[](BoardEmulator& b) { b.setRawInputs(0x000); }, 0x000},
        {[](BoardEmulator& b) { b.setInput(9, true); }, 0x200},
        {[](BoardEmulator& b) { b.setInput(1, true); }, 0x202},
        {[](BoardEmulator& b) { b.setInput(9, false); }, 0x002},
        {[](BoardEmulator& b) { b.setRawInputs(0xFFFF); }, 0x3FF},
    };
    for (const Step& s : steps) {
        s.change(*board);
        EXPECT_EQ(board->rawInputs(), s.inputs);
        send(kPoll);
        const Bytes got = receive(8);
        ASSERT_EQ(got.size(), 8u);
        EXPECT_EQ(got[2] | (got[3] << 8), s.inputs);
    }

    // A pulse outlasting any reply shows in the status; a short one ends by
    // itself once a status frame has told it.
    board->setRawInputs(0);
    board->pulse(4, 60000);
    send(kPoll);
    const Bytes during = receive(8);
    ASSERT_EQ(during.size(), 8u);
    EXPECT_EQ(during[2], 0x10);
    auto endsByItself = [&] {
        for (int i = 0; i < 1000 && board->rawInputs() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return board->rawInputs() == 0;
    };
    board->setRawInputs(0);
    board->pulse(4, 100);
    EXPECT_EQ(board->rawInputs(), 0x10);
    send(kPoll);
    const Bytes told = receive(8);
    ASSERT_EQ(told.size(), 8u);
    EXPECT_EQ(told[2], 0x10);
    ASSERT_TRUE(endsByItself()) << "a told pulse ends by itself";

    // Its time up before any poll (a board whose thread waited): the level
    // stays until a status frame has told it, then ends.
    board->setSilent(true);
    board->pulse(4, 1);
    send(kPoll);
    EXPECT_TRUE(receiveFor(100).empty());
    EXPECT_EQ(board->rawInputs(), 0x10) << "a pulse no status frame told has ended";
    board->setSilent(false);
    send(kPoll);
    const Bytes late = receive(8);
    ASSERT_EQ(late.size(), 8u);
    EXPECT_EQ(late[2], 0x10);
    ASSERT_TRUE(endsByItself()) << "the pulse stays after it was told";
}
