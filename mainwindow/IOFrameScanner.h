#pragma once
// Receive buffer of the IO link: bytes from the board are appended to a fixed
// 1024-byte buffer and scanned for 8-byte frames. A mismatch at the scan
// position drops one byte, so the scan finds the next start mark by itself;
// up to 7 trailing bytes are kept for the next read. No allocation per call.

#include "mainwindow/IOBoardFrames.h"

#include <cstring>

class IOFrameScanner {
public:
    static constexpr int kBufferSize = 1024;

    // Appends n bytes; bytes that do not fit are dropped. Returns the number kept.
    int append(const uint8_t* data, int n)
    {
        const int room = kBufferSize - sLen;
        const int take = n < room ? n : room;
        if (take > 0) {
            std::memcpy(sData + sLen, data, size_t(take));
            sLen += take;
        }
        return take < 0 ? 0 : take;
    }

    // Hands every complete frame to onFrame(const BoardFrame&) in order and
    // keeps the 0-7 bytes that are left. Returns the number of frames found.
    template <class Handler>
    int scan(Handler&& onFrame)
    {
        if (sLen <= kBoardFrameSize - 1)
            return 0;
        int pos = 0;
        int frames = 0;
        BoardFrame frame;
        while (sLen - pos > kBoardFrameSize - 1) {
            if (parseBoardFrame(sData + pos, &frame)) {
                onFrame(static_cast<const BoardFrame&>(frame));
                ++frames;
                pos += kBoardFrameSize;
            } else {
                ++pos;
            }
        }
        const int rest = sLen - pos;
        if (rest > 0 && pos > 0)
            std::memmove(sData, sData + pos, size_t(rest));
        sLen = rest;
        return frames;
    }

    int pending() const { return sLen; }
    const uint8_t* data() const { return sData; }
    void clear() { sLen = 0; }

private:
    uint8_t sData[kBufferSize];
    int sLen = 0;
};
