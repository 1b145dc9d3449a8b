// libFuzzer target: the receive side of the IO link. The input is cut into
// reads of the lengths its first bytes give and fed to the frame scanner the
// IO thread uses; every frame found is read out, and the parser is also run
// at every offset of the raw input.

#include "mainwindow/IOFrameScanner.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static IOFrameScanner scanner;
    scanner.clear();
    volatile unsigned sink = 0;

    const size_t lengths = size < 4 ? size : 4;
    size_t pos = lengths;
    for (size_t i = 0; pos < size; i = (i + 1) % (lengths ? lengths : 1)) {
        const size_t want = lengths ? size_t(data[i]) % 97 + 1 : size;
        const size_t n = want < size - pos ? want : size - pos;
        scanner.append(data + pos, int(n));
        pos += n;
        scanner.scan([&](const BoardFrame& f) {
            sink += unsigned(f.type) + unsigned(f.inputWord()) + unsigned(f.echoWord()) + f.value();
        });
        if (scanner.pending() < 0 || scanner.pending() > IOFrameScanner::kBufferSize)
            __builtin_trap();
    }

    BoardFrame frame;
    for (size_t i = 0; i + kBoardFrameSize <= size; ++i)
        if (parseBoardFrame(data + i, &frame))
            sink += frame.type;
    (void)sink;
    return 0;
}
