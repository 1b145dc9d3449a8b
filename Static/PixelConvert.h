#pragma once
// Conversions between the frame pixel layouts (grey bytes, 4-byte colour
// pixels) and the grey or hue images the inspection works on, the NV21
// pictures of the network camera, and a few converters kept for raw sensor
// data. All buffers are row-major without row padding; w and h are in pixels.
// Nothing here allocates: the caller provides every buffer.
//
// A 4-byte pixel is read as a little-endian 32-bit word: byte 0 is the first
// in memory, byte 3 is never read. The grey and hue conversions weight the
// bytes by position (byte 0 with 0.299, byte 2 with 0.114) for templates and
// live frames alike.

#include <QtGlobal>

#include <opencv2/core.hpp>

// trunc(v * w_k * 1024) for v = 0..255 in three segments, w = 0.299, 0.587, 0.114.
extern const int gaRGB2Gray[768];

void RGB2Gray(uchar* dst, int* src, int w, int h);
void RGBA2Gray(uchar* dst, int* src, int w, int h);
uchar RGB2HueByte(uchar a, uchar b, uchar c);
void RGBA2Hue(uchar* dst, int* src, int w, int h);
void Gray2RGBA(uchar* src, int* dst, int w, int h);
void Gray2RGB(uchar* src, int* dst, int w, int h);
void RGB2RGBA(uchar* dst, uchar* src, int w, int h);
void Gray24To8(uchar* dst, uchar* src, int w, int h);
void ExtractRGBA(uchar* c0, uchar* c1, uchar* c2, uchar* src, int w, int h);
void GenRGBA(uchar* c0, uchar* c1, uchar* c2, uchar* dst, int w, int h);

// NV21 (Y plane, then interleaved V/U plane; rows = 1.5 x picture height).
// A source that is not an 8-bit single-channel picture of that shape is
// refused with a logged error and dst is left alone.
void yuv420sp2rgba(cv::Mat src, uchar* dst);
void yuv420sp2rgb(cv::Mat src, uchar* dst);
void yuv420sp2gray(cv::Mat src, uchar* dst);

// Raw Bayer mosaic starting with a green sample: row 0 alternates green and
// the colour of byte 0, row 1 the colour of byte 2 and green. Bilinear, with
// rounded means; byte 3 of the output is 0.
void Bayer2RGBA(const uchar* src, uchar* dst, int w, int h);
// One border row from the row itself and its single neighbour row. phase:
// the row starts with a green sample; phase2: the row's other colour is the
// one of byte 0 (both 1 for the first row of the mosaic).
void BorderBayer2RGBA(const uchar* row, const uchar* neighbourRow, uchar* dst, int w, int phase, int phase2);

// Writes gaRGB2Gray as C source into "a.c" in the working directory.
bool GenRGB2Gray();
