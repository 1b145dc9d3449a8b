#include "CameraCore/YV12Convert.h"

#include <algorithm>

namespace {

struct Bgr {
    int b;
    int g;
    int r;
};

inline int clampByte(int v)
{
    return std::clamp(v, 0, 255);
}

inline Bgr pixel(int y, int u, int v)
{
    const int cr = v - 128;
    const int cb = u - 128;
    return {clampByte(int(y + 1.732446 * cb)), clampByte(int(y - 0.698001 * cb - 0.703125 * cr)),
            clampByte(int(y + 1.370705 * cr))};
}

// Runs put(dst row pointer, x, pixel) over every pixel.
template <int Bytes, class Put>
bool convert(const uchar* src, uchar* dst, int w, int h, bool flip, Put put)
{
    if (!src || !dst || w < 2 || h <= 0 || long(w) * long(h) <= 0)
        return false;
    const long area = long(w) * long(h);
    const uchar* vPlane = src + area;
    const uchar* uPlane = vPlane + area / 4;
    const int half = w / 2;
    for (int i = 0; i < h; ++i) {
        const uchar* yRow = src + long(i) * w;
        const long chromaRow = long(i / 2) * half;
        uchar* out = dst + long(flip ? h - 1 - i : i) * w * Bytes;
        for (int j = 0; j < w; ++j) {
            const long k = chromaRow + j / 2;
            put(out + long(j) * Bytes, pixel(yRow[j], uPlane[k], vPlane[k]));
        }
    }
    return true;
}

} // namespace

bool YV12_to_RGB32(const uchar* src, uchar* dst, int width, int height, bool, bool flip)
{
    return convert<4>(src, dst, width, height, flip, [](uchar* o, const Bgr& p) {
        o[0] = uchar(p.b);
        o[1] = uchar(p.g);
        o[2] = uchar(p.r);
        o[3] = 0;
    });
}

bool YV12_to_RGB24(const uchar* src, uchar* dst, int width, int height, bool, bool flip)
{
    return convert<3>(src, dst, width, height, flip, [](uchar* o, const Bgr& p) {
        o[0] = uchar(p.b);
        o[1] = uchar(p.g);
        o[2] = uchar(p.r);
    });
}

bool YV12_to_Gray(const uchar* src, uchar* dst, int width, int height, bool, bool flip)
{
    return convert<1>(src, dst, width, height, flip,
                      [](uchar* o, const Bgr& p) { o[0] = uchar(int(0.299 * p.r + 0.587 * p.g + 0.114 * p.b)); });
}
