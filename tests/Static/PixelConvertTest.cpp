/*
 * Checks the pixel conversions against values worked out by hand: the grey table and its users,
 * hue, changes of pixel layout, NV21 and Bayer pictures, and the generator that writes the grey
 * table as source text. Colours are named by byte position, since the meaning of a position
 * depends on the layout. Output buffers are often filled with a marker such as 0xAA first, so that
 * a byte the conversion leaves out shows up.
 */
#include "Static/PixelConvert.h"
#include "tests/support/ScopedInstallDir.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// One 4-byte pixel from its bytes in memory order.
int pixel(uchar b0, uchar b1, uchar b2, uchar b3 = 0)
{
    // Copying the bytes keeps their order in memory whatever the byte order of the machine;
    // shifting them into an int would not.
    int v;
    const uchar bytes[4] = {b0, b1, b2, b3};
    std::memcpy(&v, bytes, 4);
    return v;
}

TEST(GreyTable, IsTheTruncatedWeightTable)
{
    // The table is three runs of 256 entries, one for each byte position, holding value x weight x
    // 1024 cut to an integer. For example 0.299 x 1024 = 306.176 is stored as 306, and 255 times
    // that, 78074.88, as 78074.
    EXPECT_EQ(gaRGB2Gray[1], 306);
    EXPECT_EQ(gaRGB2Gray[255], 78074);
    EXPECT_EQ(gaRGB2Gray[256 + 1], 601);
    EXPECT_EQ(gaRGB2Gray[256 + 255], 153277);
    EXPECT_EQ(gaRGB2Gray[512 + 1], 116);
    EXPECT_EQ(gaRGB2Gray[512 + 255], 29767);
    // The weights are floats as the expected entries must come out of single precision arithmetic
    // before they are cut.
    const float w[3] = {0.299f, 0.587f, 0.114f};
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v)
            ASSERT_EQ(gaRGB2Gray[256 * k + v], int(float(v) * w[k] * 1024.0f)) << k << " " << v;
}

struct GreyCase {
    uchar b0, b1, b2, b3;
    uchar grey;
};

TEST(RGBA2Gray, WeightsBytesByPositionAndTruncates)
{
    // For white the sum is 78074 + 153277 + 29767 = 261118, and divided by 1024 that is 254.998,
    // so 254 and not 255. The fourth byte has no influence.
    const GreyCase cases[] = {
        {255, 255, 255, 255, 254}, // sum of the three table ends / 1024 truncates
        {0, 0, 0, 77, 0},
        {255, 0, 0, 0, 76},        // byte 0 carries 0.299
        {0, 0, 255, 0, 29},        // byte 2 carries 0.114
        {0, 255, 0, 0, 149},
        {10, 200, 30, 9, uchar((gaRGB2Gray[10] + gaRGB2Gray[256 + 200] + gaRGB2Gray[512 + 30]) / 1024)},
    };
    std::vector<int> src;
    for (const GreyCase& c : cases)
        src.push_back(pixel(c.b0, c.b1, c.b2, c.b3));
    std::vector<uchar> viaRGBA(src.size(), 0xAA), viaRGB(src.size(), 0xAA);
    // The same six pixels are passed as 6 x 1 and as 2 x 3, so both functions must cover width x
    // height pixels without gaps between rows.
    RGBA2Gray(viaRGBA.data(), src.data(), int(src.size()), 1);
    RGB2Gray(viaRGB.data(), src.data(), 2, 3);
    for (size_t i = 0; i < src.size(); ++i) {
        EXPECT_EQ(viaRGBA[i], cases[i].grey) << "case " << i;
        EXPECT_EQ(viaRGB[i], cases[i].grey) << "case " << i;
    }
}

TEST(RGB2HueByte, HandComputedHues)
{
    // A full turn is six sectors of 42.5. For 255, 0, 1 the sector value is (0 - 1) / 255, which
    // is negative and gets 6 added: 5.996 x 42.5 = 254.8, cut to 254. Equal bytes have no hue and
    // give 0.
    struct Case { uchar a, b, c, hue; } cases[] = {
        {90, 90, 90, 0}, {0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 85}, {0, 0, 255, 170},
        {255, 0, 1, 254},   // just below a full turn
        {255, 255, 0, 42},  // byte 0 wins the tie: (255 - 0) / 255 -> 1 x 42.5
        {0, 255, 255, 127}, // byte 1 wins: (255 - 0) / 255 + 2 -> 127.5
        {100, 50, 200, 184}, // byte 2 max: (100 - 50) / 150 + 4 = 4.333, x 42.5 = 184.2
    };
    for (const Case& c : cases)
        EXPECT_EQ(RGB2HueByte(c.a, c.b, c.c), c.hue) << int(c.a) << "," << int(c.b) << "," << int(c.c);

    std::vector<int> src = {pixel(0, 255, 0, 1), pixel(0, 0, 255, 2), pixel(7, 7, 7, 3)};
    std::vector<uchar> dst(3, 0xAA);
    RGBA2Hue(dst.data(), src.data(), 3, 1);
    EXPECT_EQ(dst, (std::vector<uchar>{85, 170, 0}));
}

TEST(PixelLayouts, WideningSplittingAndJoining)
{
    uchar grey[3] = {0, 17, 255};
    // Starting from -1 sets each byte to 255, so the fourth byte being 0 afterwards shows that it
    // is written.
    int wide[3] = {-1, -1, -1};
    Gray2RGBA(grey, wide, 3, 1);
    EXPECT_EQ(wide[1], pixel(17, 17, 17, 0));
    EXPECT_EQ(wide[2], pixel(255, 255, 255, 0));
    int wide2[3] = {};
    Gray2RGB(grey, wide2, 1, 3);
    EXPECT_EQ(std::memcmp(wide, wide2, sizeof wide), 0);

    uchar three[6] = {1, 2, 3, 4, 5, 6};
    uchar four[8];
    std::memset(four, 0xAA, sizeof four);
    // Widening from three to four bytes also reverses the order of the colour bytes: 1, 2, 3
    // becomes 3, 2, 1, 0.
    RGB2RGBA(four, three, 2, 1);
    const uchar expectFour[8] = {3, 2, 1, 0, 6, 5, 4, 0};
    EXPECT_EQ(std::memcmp(four, expectFour, 8), 0);

    uchar eight[2];
    // Takes the first byte of each group of three and does no weighting, so the source is expected
    // to be grey already.
    Gray24To8(eight, three, 2, 1);
    EXPECT_EQ(eight[0], 1);
    EXPECT_EQ(eight[1], 4);

    // The fourth bytes 99 and 98 are lost in splitting, and joining writes 0 in their place.
    uchar src[8] = {1, 2, 3, 99, 4, 5, 6, 98};
    uchar c0[2], c1[2], c2[2], joined[8];
    ExtractRGBA(c0, c1, c2, src, 2, 1);
    EXPECT_EQ(c0[1], 4);
    EXPECT_EQ(c2[0], 3);
    GenRGBA(c0, c1, c2, joined, 2, 1);
    const uchar expectJoined[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    EXPECT_EQ(std::memcmp(joined, expectJoined, 8), 0);
}

TEST(NV21, ConvertsAndRefusesMalformedPictures)
{
    // Grey picture: Y = 120, chroma neutral.
    const int w = 8, h = 4;
    // Four rows of brightness are followed by two rows of chroma at half resolution, which makes
    // 1.5 x the height. 128 is the neutral chroma value.
    cv::Mat nv21(h * 3 / 2, w, CV_8UC1, cv::Scalar(128));
    nv21.rowRange(0, h).setTo(120);
    std::vector<uchar> rgba(size_t(w * h * 4), 0), rgb(size_t(w * h * 3), 0), grey(size_t(w * h), 0);
    yuv420sp2rgba(nv21, rgba.data());
    yuv420sp2rgb(nv21, rgb.data());
    yuv420sp2gray(nv21, grey.data());
    EXPECT_EQ(grey, std::vector<uchar>(size_t(w * h), 120));
    EXPECT_EQ(rgba[3], 255);
    EXPECT_NEAR(rgba[0], 121, 1); // BT.601 video range: (120 - 16) x 1.164
    EXPECT_EQ(rgba[0], rgba[1]);
    EXPECT_EQ(rgba[0], rgb[0]);

    // A pure red pixel block: V high, U low: byte 0 (red) dominates.
    nv21.rowRange(h, h * 3 / 2).setTo(0);
    // This sets the V bytes of the first chroma row, which belongs to picture rows 0 and 1. U
    // stays 0.
    for (int x = 0; x < w; x += 2)
        nv21.at<uchar>(h, x) = 240; // V first in NV21
    yuv420sp2rgba(nv21, rgba.data());
    EXPECT_GT(rgba[0], rgba[2] + 100);

    std::vector<uchar> untouched(64, 0x5A);
    yuv420sp2gray(cv::Mat(5, 8, CV_8UC1, cv::Scalar(1)), untouched.data()); // rows not 1.5 x an even height
    // Six rows would suit a height of 4, so here it is the three channels alone that cause the
    // refusal.
    yuv420sp2gray(cv::Mat(6, 8, CV_8UC3, cv::Scalar(1)), untouched.data());
    yuv420sp2gray(cv::Mat(), untouched.data());
    EXPECT_EQ(untouched, std::vector<uchar>(64, 0x5A));
}

TEST(Bayer2RGBA, UniformMosaicGivesUniformColour)
{
    const int w = 7, h = 5; // odd sizes reach every border case
    std::vector<uchar> mosaic(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Green lies where x and y are both even or both odd. The other samples are byte 0 on
            // even rows and byte 2 on odd rows, so each output pixel must be 50, 100, 200, 0.
            const bool green = ((x & 1) == 0) == ((y & 1) == 0);
            mosaic[size_t(y * w + x)] = green ? 100 : ((y & 1) == 0 ? 50 : 200);
        }
    std::vector<uchar> out(size_t(w * h * 4), 0xAA);
    Bayer2RGBA(mosaic.data(), out.data(), w, h);
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(out[size_t(4 * i)], 50) << i;
        ASSERT_EQ(out[size_t(4 * i + 1)], 100) << i;
        ASSERT_EQ(out[size_t(4 * i + 2)], 200) << i;
        ASSERT_EQ(out[size_t(4 * i + 3)], 0) << i;
    }
}

TEST(Bayer2RGBA, InterpolatesWithRoundedMeans)
{
    const int w = 4, h = 4;
    std::vector<uchar> m(size_t(w * h));
    // The values run from 10 to 115 without repeating, so a sample taken from the wrong place
    // changes the result.
    for (int i = 0; i < w * h; ++i)
        m[size_t(i)] = uchar(10 + 7 * i);
    auto v = [&](int x, int y) { return int(m[size_t(y * w + x)]); };
    std::vector<uchar> out(size_t(w * h * 4));
    Bayer2RGBA(m.data(), out.data(), w, h);
    auto px = [&](int x, int y, int c) { return int(out[size_t(4 * (y * w + x) + c)]); };

    // (1, 1): green of a row that starts with byte-2 colour; byte 2 left/right, byte 0 up/down.
    EXPECT_EQ(px(1, 1, 1), v(1, 1));
    EXPECT_EQ(px(1, 1, 2), (v(0, 1) + v(2, 1) + 1) >> 1);
    EXPECT_EQ(px(1, 1, 0), (v(1, 0) + v(1, 2) + 1) >> 1);
    // (2, 1): byte-2 sample; green from four sides, byte 0 from four diagonals.
    EXPECT_EQ(px(2, 1, 2), v(2, 1));
    EXPECT_EQ(px(2, 1, 1), (v(2, 0) + v(1, 1) + v(3, 1) + v(2, 2) + 2) >> 2);
    EXPECT_EQ(px(2, 1, 0), (v(1, 0) + v(3, 0) + v(1, 2) + v(3, 2) + 2) >> 2);
    // (1, 0): first row, byte-0 sample: green from left, right and below (three).
    EXPECT_EQ(px(1, 0, 0), v(1, 0));
    // With three neighbours the rounding term is 1: (10 + 24 + 45 + 1) / 3 = 26.
    EXPECT_EQ(px(1, 0, 1), (v(0, 0) + v(2, 0) + v(1, 1) + 1) / 3);
    EXPECT_EQ(px(1, 0, 2), (v(0, 1) + v(2, 1) + 1) >> 1);
}

TEST(GenRGB2Gray, WritesTheTableAsSource)
{
    ScopedInstallDir dir;
    ASSERT_TRUE(GenRGB2Gray());
    const QString text = QString::fromLatin1(dir.read("a.c"));
    ASSERT_TRUE(text.startsWith("int gaRGB2Gray[] = {\n    0.000000, 306.175995, "));
    ASSERT_TRUE(text.endsWith(", \n};"));
    // The closing brace is itself a separator, so the semicolon after it remains as one last
    // piece.
    const QStringList values = text.mid(text.indexOf('{') + 1).split(QRegularExpression("[,\\s}]+"),
                                                                      Qt::SkipEmptyParts);
    ASSERT_EQ(values.size(), 769); // 768 numbers and the closing ";"
    // The file holds the products with their fractions, and cutting them gives the table in use.
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(int(values[i].toDouble()), gaRGB2Gray[i]) << i;
    EXPECT_EQ(text.count("\n    "), 96); // a new line before every eighth value
}

} // namespace
