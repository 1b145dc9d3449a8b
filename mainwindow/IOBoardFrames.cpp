/*
 * Builds the 6-byte host frames and checks the 8-byte board frames, both with the same additive
 * sum over the bytes before it.
 */
#include "mainwindow/IOBoardFrames.h"

#include <QIODevice>

uint8_t calcLRC(const uint8_t* data, int len)
{
    unsigned sum = 0;
    for (int i = 0; i < len; ++i)
        sum += data[i];
    return uint8_t(sum & 0xFF);
}

HostFrame makeHostFrame(int command, int value)
{
    HostFrame f;
    f[0] = kFrameStart;
    f[1] = uint8_t(command & 0xFF);
    f[2] = uint8_t(value & 0xFF);
    f[3] = uint8_t((value >> 8) & 0xFF);
    // Command 1 with value 0x0123 becomes 5F 01 23 01 84 F5.
    f[4] = calcLRC(f.data(), 4);
    f[5] = kFrameEnd;
    return f;
}

bool writeHostFrame(QIODevice* device, int command, int value)
{
    if (!device || !device->isOpen())
        return false;
    const HostFrame f = makeHostFrame(command, value);
    return device->write(reinterpret_cast<const char*>(f.data()), kHostFrameSize) == kHostFrameSize;
}

bool parseBoardFrame(const uint8_t* p, BoardFrame* frame)
{
    // Eight bytes must be readable at p; on a mismatch *frame keeps its old content.
    if (p[0] != kFrameStart || p[7] != kFrameEnd || p[6] != calcLRC(p, 6))
        return false;
    frame->type = p[1];
    for (int i = 0; i < 4; ++i)
        frame->d[i] = p[2 + i];
    return true;
}
