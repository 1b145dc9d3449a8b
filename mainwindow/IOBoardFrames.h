#pragma once
// Frames of the serial IO board.
//
// Host to board, 6 bytes:  5F cmd value-lo value-hi sum F5
// Board to host, 8 bytes:  5F type d0 d1 d2 d3 sum F5
// The sum is the 8-bit additive sum of the bytes before it.

#include <array>
#include <cstdint>

class QIODevice;

constexpr uint8_t kFrameStart = 0x5F;
constexpr uint8_t kFrameEnd = 0xF5;
constexpr int kHostFrameSize = 6;
constexpr int kBoardFrameSize = 8;

// Host commands.
enum IOCommand {
    IOCmdSetOutputs = 1,  // value = output word
    IOCmdPoll = 2,        // answered by one status frame
    IOCmdValuesA = 3,     // answered by up to 8 frames of type 3
    IOCmdValuesB = 4      // answered by up to 8 frames of type 4
};

// Board reply types.
enum IOReply {
    IOReplyStatus = 2,
    IOReplyValuesA = 3,
    IOReplyValuesB = 4
};

// 8-bit sum (modulo 256) of len bytes; 0 for len 0. An additive sum, not a
// two's-complement LRC, whatever the name says.
uint8_t calcLRC(const uint8_t* data, int len);

using HostFrame = std::array<uint8_t, kHostFrameSize>;

// The frame for the low byte of command and the low 16 bits of value.
HostFrame makeHostFrame(int command, int value);

// Writes one host frame with one write call; false when the device is not
// open or did not take all six bytes.
bool writeHostFrame(QIODevice* device, int command, int value);

struct BoardFrame {
    uint8_t type = 0;
    uint8_t d[4] = {0, 0, 0, 0};

    // Status frame: inputs 0-7 in d0, inputs 8-9 in bits 0-1 of d1.
    int inputWord() const { return d[0] | (d[1] & 0x03) << 8; }
    // Status frame: the output word the board applies.
    int echoWord() const { return d[2] | (d[3] & 0x03) << 8; }
    // Value frames: one 32-bit little-endian value.
    uint32_t value() const
    {
        return uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
    }
};

// True when the 8 bytes at p form a board frame (start mark, sum, end mark);
// the frame is then stored in *frame.
bool parseBoardFrame(const uint8_t* p, BoardFrame* frame);
