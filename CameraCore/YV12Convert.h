#pragma once
// Converters of YV12 pictures (the w x h Y plane, then the (w/2) x (h/2) V
// plane, then the U plane) with fixed coefficients, computed in double and
// truncated toward zero, each channel clamped to 0..255:
//   B = Y + 1.732446 Cb, G = Y - 0.698001 Cb - 0.703125 Cr, R = Y + 1.370705 Cr
// (Cb = U - 128, Cr = V - 128). Outputs: 32-bit pixels B, G, R, 0; 24-bit
// B, G, R; grey trunc(0.299 R + 0.587 G + 0.114 B). With flip the rows are
// written bottom-up. False, with nothing written, for a null buffer, a
// non-positive pixel count or a width below 2. The source holds w*h*3/2
// bytes; `unused` is not read.

typedef unsigned char uchar;

bool YV12_to_RGB32(const uchar* src, uchar* dst, int width, int height, bool unused, bool flip);
bool YV12_to_RGB24(const uchar* src, uchar* dst, int width, int height, bool unused, bool flip);
bool YV12_to_Gray(const uchar* src, uchar* dst, int width, int height, bool unused, bool flip);
