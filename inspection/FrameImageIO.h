#pragma once
// Frames in and out of picture files. Frame buffers hold packed rows (width
// bytes per row for grey frames, 4 x width for colour), while pictures keep
// their rows padded and may come in any depth (1-bit, 8-bit indexed, 24- or
// 32-bit). Everything here converts the picture first and then copies row by
// row, so nothing reads past a picture's data or shears its rows.

#include <QImage>
#include <QRgb>
#include <QVector>

namespace FrameImageIO {

// The picture as 8-bit grey (any depth; colours by their grey value) into a
// packed width x height buffer. False, dst untouched, when the picture is
// null or of another size.
bool copyGrey(const QImage& picture, uchar* dst, int width, int height);

// The picture as 32-bit RGB into a packed buffer of 4 x width x height bytes.
bool copyRGB32(const QImage& picture, uchar* dst, int width, int height);

// An 8-bit indexed picture with `table` from a packed grey buffer.
QImage indexedGrey(const uchar* src, int width, int height, const QVector<QRgb>& table);

// A 32-bit RGB picture from a packed buffer of 4-byte pixels.
QImage rgb32(const uchar* src, int width, int height);

} // namespace FrameImageIO
