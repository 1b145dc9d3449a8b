// libFuzzer target: the KREL frame reader and what the nodes read out of a
// frame (bit strings, the cell-configuration text of messages 21 and 22).

#include "NetCore/KrelProtocol.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray buffer(2048, '\0');
    std::memcpy(buffer.data(), data, size < 2048 ? size : 2048);
    KrelFrame frame;
    if (!krelReadFrame(buffer, &frame))
        return 0;
    // Unsigned: the sum only keeps the results alive and may wrap.
    volatile unsigned sink = unsigned(frame.number);
    for (const QString& part : frame.parts)
        sink += unsigned(krelWordFromBits(part)) + unsigned(krelBitsFromWord(frame.number).size());
    QString text;
    if (krelCellTextOf21(frame.inner, &text) || krelCellTextOf22(frame.inner, &text)) {
        KREL_Procotol_Struct cell;
        if (krelParseCellText(text, cell))
            sink += unsigned(krelMakeCellText(cell).size());
    }
    (void)sink;
    return 0;
}
