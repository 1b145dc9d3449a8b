/*
 * Moves pixels between QImage and packed frame buffers through two shared helpers. copyRows turns
 * a picture into the wanted format and then into tight rows, while fromRows builds a picture from
 * such rows. The public functions only fix the format and the bytes per pixel, so both must
 * describe the same layout.
 */
#include "inspection/FrameImageIO.h"

#include <cstring>

namespace FrameImageIO {

namespace {

bool copyRows(const QImage& picture, QImage::Format format, int bytesPerPixel, uchar* dst, int width, int height)
{
    // A size mismatch is refused before anything is written, so dst needs room for exactly width x
    // height pixels.
    if (picture.isNull() || !dst || width <= 0 || height <= 0 || picture.width() != width
        || picture.height() != height)
        return false;
    const QImage converted = picture.format() == format ? picture : picture.convertToFormat(format);
    if (converted.isNull())
        return false;
    // Rows are copied without their padding: a grey picture 5 pixels wide keeps 8 bytes per row,
    // but only 5 go into the buffer.
    const size_t row = size_t(width) * size_t(bytesPerPixel);
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + size_t(y) * row, converted.constScanLine(y), row);
    return true;
}

QImage fromRows(const uchar* src, int width, int height, QImage::Format format, int bytesPerPixel)
{
    if (!src || width <= 0 || height <= 0)
        return QImage();
    QImage picture(width, height, format);
    if (picture.isNull())
        return picture;
    const size_t row = size_t(width) * size_t(bytesPerPixel);
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.scanLine(y), src + size_t(y) * row, row);
    return picture;
}

} // namespace

bool copyGrey(const QImage& picture, uchar* dst, int width, int height)
{
    return copyRows(picture, QImage::Format_Grayscale8, 1, dst, width, height);
}

bool copyRGB32(const QImage& picture, uchar* dst, int width, int height)
{
    return copyRows(picture, QImage::Format_RGB32, 4, dst, width, height);
}

QImage indexedGrey(const uchar* src, int width, int height, const QVector<QRgb>& table)
{
    QImage picture = fromRows(src, width, height, QImage::Format_Indexed8, 1);
    if (!picture.isNull())
        picture.setColorTable(table);
    return picture;
}

QImage rgb32(const uchar* src, int width, int height)
{
    return fromRows(src, width, height, QImage::Format_RGB32, 4);
}

} // namespace FrameImageIO
