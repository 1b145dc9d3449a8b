// Wire format of the IO board: host frames byte for byte, board frames,
// the resynchronising receive buffer and the request schedule.

#include "mainwindow/IOBoardFrames.h"
#include "mainwindow/IOFrameScanner.h"
#include "mainwindow/IORequestSchedule.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

// Builds a board status frame of eight bytes: start mark, type 2, the input word and the echo word
// (each low byte first), checksum, end mark. status(0x5F, 0xF5) gives 5F 02 5F 00 F5 00 B5 F5, so
// both mark values can also occur as data.
Bytes status(int inputs, int echo)
{
    Bytes f = {0x5F, 0x02, uint8_t(inputs & 0xFF), uint8_t((inputs >> 8) & 0xFF), uint8_t(echo & 0xFF),
               uint8_t((echo >> 8) & 0xFF), 0, 0xF5};
    // The sum covers the first six bytes, start mark included and end mark excluded, so it can
    // only be filled in once these are in place.
    f[6] = calcLRC(f.data(), 6);
    return f;
}

// Builds a frame of the given type with one 32-bit value, lowest byte first: frame(3, 7) is 5F 03
// 07 00 00 00 69 F5.
Bytes frame(int type, uint32_t v)
{
    Bytes f = {0x5F, uint8_t(type), uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24), 0, 0xF5};
    f[6] = calcLRC(f.data(), 6);
    return f;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Bytes from `from` up to but not including `to`; `to` must not exceed the size. slice(s1, 5, 8)
// is the last three bytes of a frame.
Bytes slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + long(from), b.begin() + long(to)); }

} // namespace

TEST(IOBoardFrames, ChecksumIsAPlainAdditiveSum)
{
    const uint8_t none[1] = {0};
    EXPECT_EQ(calcLRC(none, 0), 0);
    const uint8_t bytes[] = {0xFF, 0xFF, 0x03};
    EXPECT_EQ(calcLRC(bytes, 3), 0x01);  // 0x201 modulo 256, not a two's complement
}

TEST(IOBoardFrames, HostFramesByteForByte)
{
    // A host frame has six bytes: start mark, low byte of the command, low 16 bits of the value
    // (low byte first), the sum of these four, end mark. For 0x2A5 the sum is 5F + 01 + A5 + 02 =
    // 0x107, sent as 07.
    struct Case {
        int command;
        int value;
        Bytes bytes;
    };
    const Case cases[] = {
        {2, 0, {0x5F, 0x02, 0x00, 0x00, 0x61, 0xF5}},        // poll
        {3, 0, {0x5F, 0x03, 0x00, 0x00, 0x62, 0xF5}},        // first value group
        {4, 0, {0x5F, 0x04, 0x00, 0x00, 0x63, 0xF5}},        // second value group
        {1, 0x000, {0x5F, 0x01, 0x00, 0x00, 0x60, 0xF5}},    // all outputs low
        {1, 0x1FF, {0x5F, 0x01, 0xFF, 0x01, 0x60, 0xF5}},    // outputs 0-8 high, sum wraps
        {1, 0x2A5, {0x5F, 0x01, 0xA5, 0x02, 0x07, 0xF5}},
        {0x101, 0x12345, {0x5F, 0x01, 0x45, 0x23, 0xC8, 0xF5}},  // low byte / low 16 bits only
    };
    for (const Case& c : cases) {
        const HostFrame f = makeHostFrame(c.command, c.value);
        EXPECT_EQ(Bytes(f.begin(), f.end()), c.bytes) << "command " << c.command << " value " << c.value;

        // A new buffer for each case, so that it holds just the one frame written.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(writeHostFrame(&buffer, c.command, c.value));
        EXPECT_EQ(Bytes(buffer.data().begin(), buffer.data().end()), c.bytes);
    }
    // A device that was never opened and a null device are both reported as false.
    QBuffer closed;
    EXPECT_FALSE(writeHostFrame(&closed, 2, 0));
    EXPECT_FALSE(writeHostFrame(nullptr, 2, 0));
}

TEST(IOBoardFrames, BoardFramesDecoded)
{
    BoardFrame f;
    // Status: inputs 8 and 9 from bits 0-1 of d1 (bits 2-7 ignored), echo likewise from d3.
    const Bytes s = {0x5F, 0x02, 0xA5, 0xFD, 0x03, 0x02, 0x08, 0xF5};
    // The sum of the first six bytes is 0x208, stored as 08. In d1 = FD only the lowest bit of the
    // two that count is set, which adds 0x100 to A5.
    ASSERT_TRUE(parseBoardFrame(s.data(), &f));
    EXPECT_EQ(f.type, 2);
    EXPECT_EQ(f.inputWord(), 0x1A5);
    EXPECT_EQ(f.echoWord(), 0x203);

    const Bytes v = {0x5F, 0x03, 0x78, 0x56, 0x34, 0x12, 0x76, 0xF5};
    ASSERT_TRUE(parseBoardFrame(v.data(), &f));
    EXPECT_EQ(f.type, 3);
    EXPECT_EQ(f.value(), 0x12345678u);

    const Bytes w = {0x5F, 0x04, 0x01, 0x00, 0x00, 0x80, 0xE4, 0xF5};
    ASSERT_TRUE(parseBoardFrame(w.data(), &f));
    EXPECT_EQ(f.type, 4);
    EXPECT_EQ(f.value(), 0x80000001u);

    // Each damaged copy starts again from the good frame, so that one changed byte alone causes
    // the refusal.
    Bytes bad = s;
    bad[6] = 0x09;
    EXPECT_FALSE(parseBoardFrame(bad.data(), &f));
    bad = s;
    bad[7] = 0xF4;
    EXPECT_FALSE(parseBoardFrame(bad.data(), &f));
    bad = s;
    // The start mark counts in the sum, so this frame is wrong in its checksum too (07 against the
    // stored 08).
    bad[0] = 0x5E;
    EXPECT_FALSE(parseBoardFrame(bad.data(), &f));
}

TEST(IOFrameScanner, CaseTable)
{
    // One read from the line: its bytes are appended, then scanned. pendingAfter is what the
    // scanner holds back for the next read.
    struct Step {
        Bytes read;
        std::vector<std::pair<int, uint32_t>> frames;  // frames handled by this step: type, input word or value
        int pendingAfter;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    const Bytes s1 = status(0x001, 0);
    const Bytes s2 = status(0x002, 0);
    // The damaged frames carry inputs 0x0FF, so one wrongly accepted would show up among the
    // expected 0x001 and 0x002.
    Bytes badSum = status(0x0FF, 0);
    badSum[6] = uint8_t(badSum[6] + 1);
    Bytes badEnd = status(0x0FF, 0);
    badEnd[7] = 0x00;
    Bytes burst;
    for (int i = 0; i < 8; ++i)
        burst = cat({burst, frame(3, uint32_t(100 + i))});
    std::vector<std::pair<int, uint32_t>> burstFrames;
    for (int i = 0; i < 8; ++i)
        burstFrames.push_back({3, uint32_t(100 + i)});
    burstFrames.push_back({2, 0x002});

    // A refused start costs one byte, not a whole frame: after badSum alone, seven bytes are left,
    // too few for a frame, and they stay until s2 arrives and is found behind them. The type-9
    // frame has 5F inside its data; as it is passed on whole, those bytes are never tried as a
    // start.
    const std::vector<Case> cases = {
        {"one frame", {{s1, {{2, 0x001}}, 0}}},
        {"marks inside the data", {{status(0x5F, 0xF5), {{2, 0x05F}}, 0}}},
        {"garbage in front", {{cat({{0x00, 0xF5, 0x5F, 0x13, 0x5F}, s2}), {{2, 0x002}}, 0}}},
        {"split 5 + 3", {{slice(s1, 0, 5), {}, 5}, {slice(s1, 5, 8), {{2, 0x001}}, 0}}},
        {"split 7 + 1", {{slice(s1, 0, 7), {}, 7}, {slice(s1, 7, 8), {{2, 0x001}}, 0}}},
        {"frame plus a partial one", {{cat({s1, slice(s2, 0, 7)}), {{2, 0x001}}, 7}, {slice(s2, 7, 8), {{2, 0x002}}, 0}}},
        {"checksum off by one", {{cat({badSum, s2}), {{2, 0x002}}, 0}}},
        {"end mark wrong", {{cat({badEnd, s2}), {{2, 0x002}}, 0}}},
        {"broken frame at the end keeps 7 bytes", {{badSum, {}, 7}, {s2, {{2, 0x002}}, 0}}},
        {"unknown type skipped whole", {{cat({frame(9, 0x5F02005F), s1}), {{9, 0x5F02005F}, {2, 0x001}}, 0}}},
        {"burst of type-3 frames before a status", {{cat({burst, s2}), burstFrames, 0}}},
        {"a frame and a type-3 frame", {{cat({s1, frame(3, 7)}), {{2, 0x001}, {3, 7}}, 0}}},
        {"seven bytes only", {{slice(s1, 0, 7), {}, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scanner lives through all steps of a case, since the split frames need the bytes
        // kept from the step before, but is new for each case.
        IOFrameScanner scanner;
        for (const Step& step : c.steps) {
            EXPECT_EQ(scanner.append(step.read.data(), int(step.read.size())), int(step.read.size()));
            std::vector<std::pair<int, uint32_t>> got;
            const int n = scanner.scan([&](const BoardFrame& f) {
                // Type 2 is compared by its input word alone, other types by their full value.
                got.push_back({f.type, f.type == 2 ? uint32_t(f.inputWord()) : f.value()});
            });
            EXPECT_EQ(n, int(got.size()));
            EXPECT_EQ(got, step.frames);
            EXPECT_EQ(scanner.pending(), step.pendingAfter);
        }
    }
}

TEST(IOFrameScanner, OverflowIsDroppedAndTheBufferRecovers)
{
    IOFrameScanner scanner;
    // 0x11 is not a start mark, so no frame can begin in the junk.
    const Bytes junk(1000, 0x11);
    EXPECT_EQ(scanner.append(junk.data(), int(junk.size())), 1000);
    const Bytes frames = cat({status(0x001, 0), status(0x002, 0), status(0x003, 0), status(0x004, 0),
                              status(0x005, 0)});
    // The buffer takes 1024 bytes: after 1000 of junk, 24 of these 40 fit, and the last two frames
    // are lost.
    EXPECT_EQ(scanner.append(frames.data(), int(frames.size())), 24);  // room for three frames only
    std::vector<int> words;
    scanner.scan([&](const BoardFrame& f) { words.push_back(f.inputWord()); });
    EXPECT_EQ(words, (std::vector<int>{1, 2, 3}));
    // The scan has discarded the junk as well as the three frames, which makes room for the next
    // append.
    EXPECT_EQ(scanner.pending(), 0);
    const Bytes next = status(0x006, 0);
    scanner.append(next.data(), 8);
    scanner.scan([&](const BoardFrame& f) { words.push_back(f.inputWord()); });
    EXPECT_EQ(words.back(), 6);
}

TEST(IORequestSchedule, TwoHundredTenTicksCarryOneOfEachValueRequest)
{
    IORequestSchedule schedule;
    int polls = 0;
    int first = 0;
    int second = 0;
    // Each call of nextCommand is one tick. The value requests take the place of a poll at ticks
    // 200 and 210, which leaves 208 polls.
    for (int tick = 1; tick <= 210; ++tick) {
        const int cmd = schedule.nextCommand();
        polls += cmd == IOCmdPoll;
        if (cmd == IOCmdValuesA) {
            ++first;
            EXPECT_EQ(tick, 200);
        }
        if (cmd == IOCmdValuesB) {
            ++second;
            EXPECT_EQ(tick, 210);
        }
    }
    EXPECT_EQ(polls, 208);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(schedule.counter(), 0);
    EXPECT_EQ(schedule.nextCommand(), IOCmdPoll);  // the next cycle starts with polls
}

TEST(IORequestSchedule, ValueRepliesFillTheirHalfOfTheTable)
{
    IORequestSchedule schedule;
    // Passes a reply through the parser, as one from the line would be. A failed ASSERT leaves
    // only this lambda, so the value is then not stored.
    auto reply = [&](int type, uint32_t v) {
        BoardFrame f;
        const Bytes b = frame(type, v);
        ASSERT_TRUE(parseBoardFrame(b.data(), &f));
        schedule.storeValue(f);
    };
    // The call in the condition does the work: it runs the schedule up to the request that the
    // following replies answer. Replies carry no index, so their order of arrival decides the
    // slot.
    while (schedule.nextCommand() != IOCmdValuesA) {
    }
    for (uint32_t i = 0; i < 10; ++i)  // two beyond the eighth are dropped
        reply(3, 1000 + i);
    while (schedule.nextCommand() != IOCmdValuesB) {
    }
    // The ninth reply, 2008, is one too many for this half.
    for (uint32_t i = 0; i < 9; ++i)
        reply(4, 2000 + i);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(schedule.value(i), int32_t(1000 + i));
        EXPECT_EQ(schedule.value(8 + i), int32_t(2000 + i));
    }
    // One past the table of 16 reads as 0, so 2008 was not stored behind the last slot.
    EXPECT_EQ(schedule.value(16), 0);
}
