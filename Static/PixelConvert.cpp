/*
 * Converts whole pictures between grey, 3-byte, 4-byte, NV21 and Bayer layouts in buffers the
 * caller supplies and sizes. Rows are packed without padding, so the byte-layout conversions run
 * over one flat count of w * h pixels. The raw-buffer functions return without writing when a
 * pointer they need is null or a size is not positive; the NV21 ones check the matrix in
 * convertNV21 and log a refusal. Both Bayer entry points share demosaicRow, which handles one row
 * at a time. GenRGB2Gray stands apart and prints the grey weights as source text.
 */
#include "Static/PixelConvert.h"

#include "platform/SmallFile.h"

#include <QtEndian>

#include <opencv2/imgproc.hpp>

#include <cstring>

// Gray2RGBA stores whole ints while the readers take single bytes. Little-endian puts the zero top
// byte of 0x00808080 last, as the fourth byte; the other order would put it first and shift the
// colours by one.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "4-byte pixels are read as little-endian words");

// Grey weights as a fixed table in the program's data: trunc(v * w_k * 1024).
const int gaRGB2Gray[768] = {
    // weight 0
    0, 306, 612, 918, 1224, 1530, 1837, 2143, 2449, 2755, 3061, 3367,
    3674, 3980, 4286, 4592, 4898, 5204, 5511, 5817, 6123, 6429, 6735, 7042,
    7348, 7654, 7960, 8266, 8572, 8879, 9185, 9491, 9797, 10103, 10409, 10716,
    11022, 11328, 11634, 11940, 12247, 12553, 12859, 13165, 13471, 13777, 14084, 14390,
    14696, 15002, 15308, 15614, 15921, 16227, 16533, 16839, 17145, 17452, 17758, 18064,
    18370, 18676, 18982, 19289, 19595, 19901, 20207, 20513, 20819, 21126, 21432, 21738,
    22044, 22350, 22657, 22963, 23269, 23575, 23881, 24187, 24494, 24800, 25106, 25412,
    25718, 26024, 26331, 26637, 26943, 27249, 27555, 27862, 28168, 28474, 28780, 29086,
    29392, 29699, 30005, 30311, 30617, 30923, 31229, 31536, 31842, 32148, 32454, 32760,
    33067, 33373, 33679, 33985, 34291, 34597, 34904, 35210, 35516, 35822, 36128, 36434,
    36741, 37047, 37353, 37659, 37965, 38272, 38578, 38884, 39190, 39496, 39802, 40109,
    40415, 40721, 41027, 41333, 41639, 41946, 42252, 42558, 42864, 43170, 43476, 43783,
    44089, 44395, 44701, 45007, 45314, 45620, 45926, 46232, 46538, 46844, 47151, 47457,
    47763, 48069, 48375, 48681, 48988, 49294, 49600, 49906, 50212, 50519, 50825, 51131,
    51437, 51743, 52049, 52356, 52662, 52968, 53274, 53580, 53886, 54193, 54499, 54805,
    55111, 55417, 55724, 56030, 56336, 56642, 56948, 57254, 57561, 57867, 58173, 58479,
    58785, 59091, 59398, 59704, 60010, 60316, 60622, 60929, 61235, 61541, 61847, 62153,
    62459, 62766, 63072, 63378, 63684, 63990, 64296, 64603, 64909, 65215, 65521, 65827,
    66134, 66440, 66746, 67052, 67358, 67664, 67971, 68277, 68583, 68889, 69195, 69501,
    69808, 70114, 70420, 70726, 71032, 71339, 71645, 71951, 72257, 72563, 72869, 73176,
    73482, 73788, 74094, 74400, 74706, 75013, 75319, 75625, 75931, 76237, 76544, 76850,
    77156, 77462, 77768, 78074,
    // weight 1
    0, 601, 1202, 1803, 2404, 3005, 3606, 4207, 4808, 5409, 6010, 6611,
    7213, 7814, 8415, 9016, 9617, 10218, 10819, 11420, 12021, 12622, 13223, 13825,
    14426, 15027, 15628, 16229, 16830, 17431, 18032, 18633, 19234, 19835, 20436, 21038,
    21639, 22240, 22841, 23442, 24043, 24644, 25245, 25846, 26447, 27048, 27650, 28251,
    28852, 29453, 30054, 30655, 31256, 31857, 32458, 33059, 33660, 34262, 34863, 35464,
    36065, 36666, 37267, 37868, 38469, 39070, 39671, 40272, 40873, 41475, 42076, 42677,
    43278, 43879, 44480, 45081, 45682, 46283, 46884, 47485, 48087, 48688, 49289, 49890,
    50491, 51092, 51693, 52294, 52895, 53496, 54097, 54699, 55300, 55901, 56502, 57103,
    57704, 58305, 58906, 59507, 60108, 60709, 61310, 61912, 62513, 63114, 63715, 64316,
    64917, 65518, 66119, 66720, 67321, 67922, 68524, 69125, 69726, 70327, 70928, 71529,
    72130, 72731, 73332, 73933, 74534, 75136, 75737, 76338, 76939, 77540, 78141, 78742,
    79343, 79944, 80545, 81146, 81747, 82349, 82950, 83551, 84152, 84753, 85354, 85955,
    86556, 87157, 87758, 88359, 88961, 89562, 90163, 90764, 91365, 91966, 92567, 93168,
    93769, 94370, 94971, 95572, 96174, 96775, 97376, 97977, 98578, 99179, 99780, 100381,
    100982, 101583, 102184, 102786, 103387, 103988, 104589, 105190, 105791, 106392, 106993, 107594,
    108195, 108796, 109398, 109999, 110600, 111201, 111802, 112403, 113004, 113605, 114206, 114807,
    115408, 116009, 116611, 117212, 117813, 118414, 119015, 119616, 120217, 120818, 121419, 122020,
    122621, 123223, 123824, 124425, 125026, 125627, 126228, 126829, 127430, 128031, 128632, 129233,
    129835, 130436, 131037, 131638, 132239, 132840, 133441, 134042, 134643, 135244, 135845, 136446,
    137048, 137649, 138250, 138851, 139452, 140053, 140654, 141255, 141856, 142457, 143058, 143660,
    144261, 144862, 145463, 146064, 146665, 147266, 147867, 148468, 149069, 149670, 150272, 150873,
    151474, 152075, 152676, 153277,
    // weight 2
    0, 116, 233, 350, 466, 583, 700, 817, 933, 1050, 1167, 1284,
    1400, 1517, 1634, 1751, 1867, 1984, 2101, 2217, 2334, 2451, 2568, 2684,
    2801, 2918, 3035, 3151, 3268, 3385, 3502, 3618, 3735, 3852, 3969, 4085,
    4202, 4319, 4435, 4552, 4669, 4786, 4902, 5019, 5136, 5253, 5369, 5486,
    5603, 5720, 5836, 5953, 6070, 6187, 6303, 6420, 6537, 6653, 6770, 6887,
    7004, 7120, 7237, 7354, 7471, 7587, 7704, 7821, 7938, 8054, 8171, 8288,
    8404, 8521, 8638, 8755, 8871, 8988, 9105, 9222, 9338, 9455, 9572, 9689,
    9805, 9922, 10039, 10156, 10272, 10389, 10506, 10622, 10739, 10856, 10973, 11089,
    11206, 11323, 11440, 11556, 11673, 11790, 11907, 12023, 12140, 12257, 12374, 12490,
    12607, 12724, 12840, 12957, 13074, 13191, 13307, 13424, 13541, 13658, 13774, 13891,
    14008, 14125, 14241, 14358, 14475, 14592, 14708, 14825, 14942, 15058, 15175, 15292,
    15409, 15525, 15642, 15759, 15876, 15992, 16109, 16226, 16343, 16459, 16576, 16693,
    16809, 16926, 17043, 17160, 17276, 17393, 17510, 17627, 17743, 17860, 17977, 18094,
    18210, 18327, 18444, 18561, 18677, 18794, 18911, 19027, 19144, 19261, 19378, 19494,
    19611, 19728, 19845, 19961, 20078, 20195, 20312, 20428, 20545, 20662, 20779, 20895,
    21012, 21129, 21245, 21362, 21479, 21596, 21712, 21829, 21946, 22063, 22179, 22296,
    22413, 22530, 22646, 22763, 22880, 22996, 23113, 23230, 23347, 23463, 23580, 23697,
    23814, 23930, 24047, 24164, 24281, 24397, 24514, 24631, 24748, 24864, 24981, 25098,
    25214, 25331, 25448, 25565, 25681, 25798, 25915, 26032, 26148, 26265, 26382, 26499,
    26615, 26732, 26849, 26966, 27082, 27199, 27316, 27432, 27549, 27666, 27783, 27899,
    28016, 28133, 28250, 28366, 28483, 28600, 28717, 28833, 28950, 29067, 29184, 29300,
    29417, 29534, 29650, 29767,
};

namespace {

bool validSize(int w, int h) { return w > 0 && h > 0; }
// Widens before multiplying: 50000 x 50000 is 2500000000, more than a 32-bit int holds.
size_t pixels(int w, int h) { return size_t(w) * size_t(h); }

} // namespace

void RGB2Gray(uchar* dst, int* src, int w, int h)
{
    if (!dst || !src || !validSize(w, h))
        return;
    const uchar* s = reinterpret_cast<const uchar*>(src);
    const int* t0 = gaRGB2Gray;
    const int* t1 = gaRGB2Gray + 256;
    const int* t2 = gaRGB2Gray + 512;
    const size_t n = pixels(w, h);
    // The sum stays in the table's scale of 1024 and the shift removes it, cutting the fraction.
    // Three bytes of 255 give 78074 + 153277 + 29767 = 261118, which shifts down to 254, so no
    // clamp is needed.
    for (size_t i = 0; i < n; ++i, s += 4)
        dst[i] = uchar((t0[s[0]] + t1[s[1]] + t2[s[2]]) >> 10);
}

void RGBA2Gray(uchar* dst, int* src, int w, int h)
{
    RGB2Gray(dst, src, w, h);
}

// Hue as one byte: the six sectors of the colour circle, 0 to 6, are spread over 0 to 255. The
// largest byte picks the pair of sectors, and the difference of the other two over the spread
// gives the position inside it. (0, 255, 0) gives 2 * 42.5 = 85 and (0, 0, 255) gives 170.
uchar RGB2HueByte(uchar a, uchar b, uchar c)
{
    const int mx = qMax(a, qMax(b, c));
    const int mn = qMin(a, qMin(b, c));
    // Black and greys have no hue, and this test also keeps d from being 0 in the divisions below.
    // They share the result 0 with (255, 0, 0).
    if (mx == 0 || mx == mn)
        return 0;
    const float d = float(mx - mn);
    float x;
    if (a == mx) {
        x = float(b - c) / d;
        // A negative quotient wraps to the top of the circle: (255, 0, 128) gives -0.502 + 6 =
        // 5.498, and times 42.5 that is 233. x stays below 6, so the product stays below 255 and
        // fits a byte.
        if (b < c)
            x += 6;
    } else if (b == mx) {
        x = float(c - a) / d + 2;
    } else {
        x = float(a - b) / d + 4;
    }
    return uchar(int(x * 42.5));
}

void RGBA2Hue(uchar* dst, int* src, int w, int h)
{
    if (!dst || !src || !validSize(w, h))
        return;
    const uchar* s = reinterpret_cast<const uchar*>(src);
    const size_t n = pixels(w, h);
    for (size_t i = 0; i < n; ++i, s += 4)
        dst[i] = RGB2HueByte(s[0], s[1], s[2]);
}

void Gray2RGBA(uchar* src, int* dst, int w, int h)
{
    if (!dst || !src || !validSize(w, h))
        return;
    const size_t n = pixels(w, h);
    // The multiplication copies the grey into the three low bytes: 0x80 becomes 0x00808080, with
    // the fourth byte 0. The source comes first in this argument list, unlike in RGB2Gray.
    for (size_t i = 0; i < n; ++i)
        dst[i] = int(src[i]) * 0x010101;
}

void Gray2RGB(uchar* src, int* dst, int w, int h)
{
    Gray2RGBA(src, dst, w, h);
}

void RGB2RGBA(uchar* dst, uchar* src, int w, int h)
{
    if (!dst || !src || !validSize(w, h))
        return;
    const size_t n = pixels(w, h);
    // Besides widening each pixel this swaps its first and third bytes: 10, 20, 30 becomes 30, 20,
    // 10, 0. The buffers must not overlap, because with a shared start the fourth byte of the
    // first output pixel lands where the second source pixel begins.
    for (size_t i = 0; i < n; ++i, dst += 4, src += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 0;
    }
}

void Gray24To8(uchar* dst, uchar* src, int w, int h)
{
    if (!dst || !src || !validSize(w, h))
        return;
    const size_t n = pixels(w, h);
    for (size_t i = 0; i < n; ++i)
        dst[i] = src[3 * i];
}

// Splits 4-byte pixels into three planes of w * h bytes each; the fourth byte is dropped, and
// GenRGBA, the reverse, puts 0 there.
void ExtractRGBA(uchar* c0, uchar* c1, uchar* c2, uchar* src, int w, int h)
{
    if (!c0 || !c1 || !c2 || !src || !validSize(w, h))
        return;
    const size_t n = pixels(w, h);
    for (size_t i = 0; i < n; ++i, src += 4) {
        c0[i] = src[0];
        c1[i] = src[1];
        c2[i] = src[2];
    }
}

void GenRGBA(uchar* c0, uchar* c1, uchar* c2, uchar* dst, int w, int h)
{
    if (!c0 || !c1 || !c2 || !dst || !validSize(w, h))
        return;
    const size_t n = pixels(w, h);
    for (size_t i = 0; i < n; ++i, dst += 4) {
        dst[0] = c0[i];
        dst[1] = c1[i];
        dst[2] = c2[i];
        dst[3] = 0;
    }
}

// ---- NV21 -------------------------------------------------------------------

namespace {

// An NV21 matrix is one byte wide per pixel and 1.5 times the picture height, the luma rows
// followed by half as many rows of interleaved chroma. Hence the test for rows divisible by 3:
// 1620 rows make 1080 picture rows. dst must hold w * h * channels bytes; the result is false,
// with dst untouched, when the matrix does not fit.
bool convertNV21(const cv::Mat& src, uchar* dst, int code, int channels, const char* who)
{
    if (!dst || src.empty() || src.type() != CV_8UC1 || src.dims != 2 || src.rows % 3 != 0
        || src.cols % 2 != 0 || (src.rows / 3 * 2) % 2 != 0) {
        qWarning("%s: not an NV21 picture (%dx%d, type %d)", who, src.cols, src.rows,
                 src.empty() ? -1 : src.type());
        return false;
    }
    const int w = src.cols;
    const int h = int(src.rows / 1.5);
    cv::Mat out(h, w, CV_MAKETYPE(CV_8U, channels), dst);
    cv::cvtColor(src, out, code);
    if (out.data != dst) // OpenCV reallocated: copy into the caller's buffer
        std::memcpy(dst, out.data, pixels(w, h) * size_t(channels));
    return true;
}

} // namespace

void yuv420sp2rgba(cv::Mat src, uchar* dst)
{
    // OpenCV fills the fourth byte with 255 here, whereas RGB2RGBA and GenRGBA write 0.
    convertNV21(src, dst, cv::COLOR_YUV2RGBA_NV21, 4, "yuv420sp2rgba");
}

void yuv420sp2rgb(cv::Mat src, uchar* dst)
{
    convertNV21(src, dst, cv::COLOR_YUV2RGB_NV21, 3, "yuv420sp2rgb");
}

void yuv420sp2gray(cv::Mat src, uchar* dst)
{
    convertNV21(src, dst, cv::COLOR_YUV2GRAY_420, 1, "yuv420sp2gray");
}

// ---- Bayer --------------------------------------------------------------------

namespace {

enum BayerColour { kByte0 = 0, kGreen = 1, kByte2 = 2 };

// Means round to the nearest, halves up: 3 and 4 give 4. A third of a sum cannot end on a half, so
// adding 1 is enough there: a sum of 5 gives 2, a sum of 4 gives 1. With no sample at all, as for
// one colour of a one-row picture, the result is 0.
int roundedMean(const int* v, int n)
{
    switch (n) {
    case 1: return v[0];
    case 2: return (v[0] + v[1] + 1) >> 1;
    case 3: return (v[0] + v[1] + v[2] + 1) / 3;
    case 4: return (v[0] + v[1] + v[2] + v[3] + 2) >> 2;
    default: return 0;
    }
}

// Colour of column x in a row of the given kind.
BayerColour colourOf(int x, bool greenFirst, bool otherIsByte0)
{
    const bool green = ((x & 1) == 0) == greenFirst;
    if (green)
        return kGreen;
    return otherIsByte0 ? kByte0 : kByte2;
}

// One output row from up to three mosaic rows (above and below may be null).
// The neighbour rows are of the opposite kind.
void demosaicRow(const uchar* above, const uchar* row, const uchar* below, uchar* dst, int w,
                 bool greenFirst, bool otherIsByte0)
{
    const uchar* rows[3] = {above, row, below};
    for (int x = 0; x < w; ++x) {
        // No colour gets more than four samples out of the eight neighbours: a green pixel sees
        // four diagonal greens and two of each other colour, and another pixel sees four greens
        // beside it and four diagonals of the third colour.
        int samples[3][4];
        int counts[3] = {0, 0, 0};
        for (int r = 0; r < 3; ++r) {
            if (!rows[r])
                continue;
            const bool gf = (r == 1) ? greenFirst : !greenFirst;
            const bool ob = (r == 1) ? otherIsByte0 : !otherIsByte0;
            for (int dx = -1; dx <= 1; ++dx) {
                const int xx = x + dx;
                if (xx < 0 || xx >= w || (r == 1 && dx == 0))
                    continue;
                const int c = colourOf(xx, gf, ob);
                if (counts[c] < 4)
                    samples[c][counts[c]++] = rows[r][xx];
            }
        }
        const int own = colourOf(x, greenFirst, otherIsByte0);
        uchar* px = dst + 4 * size_t(x);
        // The pixel's own colour keeps its measured value; only the two missing ones are averaged.
        for (int c = 0; c < 3; ++c)
            px[c] = uchar(c == own ? row[x] : roundedMean(samples[c], counts[c]));
        px[3] = 0;
    }
}

} // namespace

// A border row has one neighbour, passed in the place of the row below even when it lies above;
// only sums are formed, so the side makes no difference. phase says whether column 0 is green,
// phase2 whether the row's other colour is byte 0.
void BorderBayer2RGBA(const uchar* row, const uchar* neighbourRow, uchar* dst, int w, int phase, int phase2)
{
    if (!row || !dst || w <= 0)
        return;
    demosaicRow(nullptr, row, neighbourRow, dst, w, phase != 0, phase2 != 0);
}

void Bayer2RGBA(const uchar* src, uchar* dst, int w, int h)
{
    if (!src || !dst || !validSize(w, h))
        return;
    const size_t stride = size_t(w);
    // Row 0 runs green, byte 0, green, byte 0; row 1 runs byte 2, green, byte 2, green. Even rows
    // therefore pass both flags as 1 and odd rows as 0, here and for the last row below.
    BorderBayer2RGBA(src, h > 1 ? src + stride : nullptr, dst, w, 1, 1);
    for (int y = 1; y < h - 1; ++y) {
        const bool even = (y & 1) == 0;
        demosaicRow(src + (y - 1) * stride, src + y * stride, src + (y + 1) * stride,
                    dst + 4 * y * stride, w, even, even);
    }
    if (h > 1) {
        const int y = h - 1;
        const int phase = (y & 1) == 0 ? 1 : 0;
        BorderBayer2RGBA(src + y * stride, src + (y - 1) * stride, dst + 4 * y * stride, w, phase, phase);
    }
}

// ---- table generator -------------------------------------------------------------

bool GenRGB2Gray()
{
    static const float weights[3] = {0.299f, 0.587f, 0.114f};
    QByteArray text = "int gaRGB2Gray[] = {";
    for (int k = 0; k < 3; ++k) {
        for (int v = 0; v < 256; ++v) {
            if (v % 8 == 0)
                text += "\n    ";
            // Printed with its fraction, about 306.176 for v = 1 with the first weight; an int
            // initialiser in C drops the fraction, giving the 306 that gaRGB2Gray holds.
            const float value = float(v) * weights[k] * 1024.0f;
            text += QByteArray::number(double(value), 'f', 6);
            text += ", ";
        }
    }
    text += "\n};";
    return SmallFile::write(QStringLiteral("a.c"), text);
}
