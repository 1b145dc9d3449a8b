// Byte layouts of the thermal camera's measuring rules and thermometry
// records, and the YV12 converters.

#include "CameraCore/ThermalRecords.h"
#include "CameraCore/YV12Convert.h"
#include "inspection/CammerSingleton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

float floatAt(const Bytes& b, int offset)
{
    return DvrGet<float>(b.data(), offset);
}

int int32At(const Bytes& b, int offset)
{
    return DvrGet<std::int32_t>(b.data(), offset);
}

int uint16At(const Bytes& b, int offset)
{
    return DvrGet<std::uint16_t>(b.data(), offset);
}

// Entry j belongs to detection j / 10 and region index j % 10 in the tests below: region 3 of
// detection 0 is entry 3, region 0 of detection 1 is entry 10.
int entryAt(int j)
{
    return kDvrRuleEntriesAt + j * kDvrRuleEntrySize;
}

class RuleSetTest : public ::testing::Test {
protected:
    // A region of detection d at index i (earlier indices filled with
    // regions of another function), in picture pixels.
    void addRegion(int d, int i, QRect picture, int function = 9, int kind = CammerSingleton::KindRect, int a = 95,
                   int c = 0x1A00 + 80)
    {
        // The filler regions are rectangles too, but function 4 yields no rule. That is why a call
        // with i = 3 leaves four regions in the detection and still makes a single rule.
        while (store->roiCount[d] < i) {
            const int s = CammerSingleton::slot(d, store->roiCount[d]++);
            store->function[s] = 4;
            store->shapeKind[s] = CammerSingleton::KindRect;
        }
        const int s = CammerSingleton::slot(d, i);
        // Taking the maximum keeps the count when a test rewrites an earlier index, so regions
        // added before stay counted.
        store->roiCount[d] = std::max(store->roiCount[d], i + 1);
        store->function[s] = function;
        store->shapeKind[s] = kind;
        // a is a percentage, 95 being expected back as 0.95. The high byte of c is a temperature
        // in whole degrees: 0x1A is 26, expected back as 26.0.
        store->minWH[s] = a;
        store->area[s] = c;
        store->rects[s].imageRect = picture;
    }

    // A rule set as a camera returns it: every byte 0xCC after the head.
    Bytes cameraRuleSet() const
    {
        // 0xCC is a value the tests expect from no written field, so a byte that still holds it
        // was left alone.
        Bytes b(kDvrRuleSetSize, 0xCC);
        DvrPut<std::int32_t>(b.data(), 0, kDvrRuleSetSize);
        DvrPut<std::uint16_t>(b.data(), 4, 1);
        return b;
    }

    std::unique_ptr<CammerSingleton> store = std::make_unique<CammerSingleton>(0);
    // QRect made from two points includes both, so right() is 201 and bottom() is 150. The odd sum
    // 100 + 201 makes the rounding of the centre visible.
    const QRect rect = QRect(QPoint(100, 50), QPoint(201, 150));
};

TEST_F(RuleSetTest, Region3OfDetection0IsAPointRuleWithItsEmissivityAndReflectedTemperature)
{
    addRegion(0, 3, rect);
    Bytes rules = cameraRuleSet();
    const Bytes before = rules;
    // The return value is the number of rules written, not the number of regions looked at.
    EXPECT_EQ(thermal::writeRules(*store, 640, 512, 150, rules.data()), 1);

    const int e = entryAt(3);
    EXPECT_EQ(rules[e + 0], 1);
    // The rule number counts from 1 (index 3 gives 4), while the name at offset 16 is the index
    // itself, "3".
    EXPECT_EQ(rules[e + 1], 4) << "rule number";
    EXPECT_EQ(uint16At(rules, e + 2), 150) << "distance";
    EXPECT_FLOAT_EQ(floatAt(rules, e + 4), 0.95f);
    EXPECT_EQ(rules[e + 8], 2) << "centimetres";
    EXPECT_EQ(rules[e + 11], 1);
    EXPECT_FLOAT_EQ(floatAt(rules, e + 12), 26.0f);
    EXPECT_STREQ(reinterpret_cast<const char*>(&rules[e + 16]), "3");
    EXPECT_EQ(rules[e + 111], 0) << "point";
    // The point is the rectangle's centre in whole pixels, divided by the picture size: (100 +
    // 201) / 2 = 150, 150 / 640 = 0.234375, and (50 + 150) / 2 = 100, 100 / 512 = 0.1953125.
    EXPECT_EQ(floatAt(rules, e + 112), 0.234375f);
    EXPECT_EQ(floatAt(rules, e + 116), 0.1953125f);

    // Every other byte is as the camera returned it: entry 3 outside its
    // fields, and all other entries.
    for (int k = 0; k < kDvrRuleSetSize; ++k) {
        const int offset = k - e;
        // The gaps matter as much as the fields: bytes 9 and 10, 48 to 110 and 120 to 203 of the
        // entry must survive. The name field, 16 to 47, counts as written over its whole 32 bytes.
        const bool written = offset >= 0 && offset < kDvrRuleEntrySize
                             && (offset <= 8 || (offset >= 11 && offset < 48) || (offset >= 111 && offset < 120));
        if (!written)
            ASSERT_EQ(rules[k], before[k]) << "byte " << k;
    }
}

TEST_F(RuleSetTest, Region0OfDetection1IsAnAreaRuleWithFourCornersThenSixZeroPoints)
{
    addRegion(1, 0, rect);
    Bytes rules = cameraRuleSet();
    thermal::writeRules(*store, 640, 512, 0, rules.data());
    // Detection 1 starts at entry 10, so its region 0 gets rule number 11.
    const int e = entryAt(10);
    EXPECT_EQ(rules[e + 1], 11);
    EXPECT_EQ(rules[e + 111], 1) << "area";
    EXPECT_EQ(int32At(rules, e + 120), 4);
    // The corners run clockwise on screen from the top left, x before y. They use the inclusive
    // edges 201 and 150, not left + width (202) or top + height (151).
    const float corners[4][2] = {{100 / 640.0f, 50 / 512.0f},
                                 {201 / 640.0f, 50 / 512.0f},
                                 {201 / 640.0f, 150 / 512.0f},
                                 {100 / 640.0f, 150 / 512.0f}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(floatAt(rules, e + 124 + 8 * k), corners[k][0]) << k;
        EXPECT_EQ(floatAt(rules, e + 128 + 8 * k), corners[k][1]) << k;
    }
    // Ten points of 8 bytes fill 124 to 203. The six behind the corners must be zeroed, or the
    // 0xCC of the camera's old rule would stay behind as coordinates.
    for (int k = e + 124 + 32; k < e + 204; ++k)
        ASSERT_EQ(rules[k], 0) << "unused points are zero, byte " << k - e;
    EXPECT_EQ(rules[e + 112], 0xCC) << "the point fields are not an area's";
}

TEST_F(RuleSetTest, OnlyTemperatureRectanglesOfTheFirstTwoDetectionsMakeRules)
{
    // Each of these four regions misses exactly one condition: the shape twice, then the function,
    // then the detection number.
    addRegion(0, 0, rect, 9, CammerSingleton::KindRing);
    addRegion(0, 1, rect, 9, CammerSingleton::KindPolygon);
    addRegion(0, 2, rect, 5);
    addRegion(2, 0, rect);
    Bytes rules = cameraRuleSet();
    const Bytes before = rules;
    EXPECT_EQ(thermal::writeRules(*store, 640, 512, 0, rules.data()), 0);
    EXPECT_EQ(rules, before);
}

TEST_F(RuleSetTest, RegionsFromIndex10OnGetNoRuleAndOverwriteNoOtherRegionsRule)
{
    addRegion(1, 0, rect);      // entry 10
    addRegion(0, 10, QRect(0, 0, 10, 10)); // would be entry 10 as well
    addRegion(1, 30, QRect(0, 0, 10, 10)); // would be entry 40: past the rule set
    // Index 49 would be entry 59, the last of the 20 spare entries below, so a write for it would
    // still land inside the buffer and be seen.
    addRegion(1, 49, QRect(0, 0, 10, 10));
    Bytes rules(size_t(kDvrRuleSetSize) + 20 * kDvrRuleEntrySize, 0xEE); // room to see stray writes
    // Clearing covers the rule set's own size only, and the spare room keeps its 0xEE. The copy is
    // taken after clearing, so it holds that state.
    thermal::clearRuleSet(rules.data());
    const Bytes before = rules;
    EXPECT_EQ(thermal::writeRules(*store, 640, 512, 0, rules.data()), 1);
    const int e = entryAt(10);
    EXPECT_EQ(rules[e + 111], 1) << "entry 10 stays detection 1's area rule";
    EXPECT_EQ(floatAt(rules, e + 124), 100 / 640.0f);
    for (size_t k = kDvrRuleSetSize; k < rules.size(); ++k)
        ASSERT_EQ(rules[k], before[k]) << "nothing is written past the 40 entries";
}

TEST(ThermalRecordTest, BasicThermometryChangesItsBytesAndKeepsTheRest)
{
    // The fill is neither 0 nor 1, so fields that are set to 0, such as bytes 8 and 11, show up as
    // changes as well.
    Bytes record(kDvrBasicThermometrySize, 0x5A);
    thermal::applyBasicThermometry(record.data());
    Bytes expected(kDvrBasicThermometrySize, 0x5A);
    expected[4] = 1;
    expected[5] = 1;
    expected[7] = 1;
    expected[8] = 0;
    expected[11] = 0;
    DvrPut<float>(expected.data(), 12, 0.2f);
    expected[16] = 2;
    DvrPut<std::int32_t>(expected.data(), 40, 28);
    expected[49] = 1;
    DvrPut<std::uint16_t>(expected.data(), 50, 1);
    DvrPut<float>(expected.data(), 52, 26.0f);
    expected[72] = expected[73] = expected[74] = expected[75] = 1;
    expected[84] = 0xFF;
    EXPECT_EQ(record, expected);
    // The same bytes, written out: float 0.2 and 26.0, int 28.
    EXPECT_EQ((Bytes(record.begin() + 12, record.begin() + 16)), (Bytes{0xCD, 0xCC, 0x4C, 0x3E}));
    // These literals do not pass through DvrPut, which also built the expected record, so a
    // mistake in the helper cannot cancel itself out. 26.0 is 0x41D00000, stored low byte first.
    EXPECT_EQ((Bytes(record.begin() + 52, record.begin() + 56)), (Bytes{0x00, 0x00, 0xD0, 0x41}));
    EXPECT_EQ((Bytes(record.begin() + 40, record.begin() + 44)), (Bytes{28, 0, 0, 0}));
}

TEST(ThermalRecordTest, RequestRecords)
{
    // Starting from 0xFF shows that the fill functions clear the whole record themselves and do
    // not rely on zeroed memory.
    Bytes condition(kDvrRuleConditionSize, 0xFF);
    thermal::fillRuleCondition(condition.data(), 2);
    Bytes expected(kDvrRuleConditionSize, 0);
    expected[0] = 72;
    expected[4] = 2;
    expected[8] = 1;
    EXPECT_EQ(condition, expected);

    Bytes rules(kDvrRuleSetSize, 0xFF);
    thermal::clearRuleSet(rules.data());
    // The record starts with its own size, low byte first: 0x1FE8 is 8168. The 1 follows at offset
    // 4.
    EXPECT_EQ((Bytes(rules.begin(), rules.begin() + 8)), (Bytes{0xE8, 0x1F, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(std::count(rules.begin() + 8, rules.end(), 0), kDvrRuleSetSize - 8);

    Bytes mode(kDvrMeasuringModeSize, 0xFF);
    thermal::fillMeasuringMode(mode.data());
    EXPECT_EQ((Bytes(mode.begin(), mode.begin() + 5)), (Bytes{68, 0, 0, 0, 1}));
    EXPECT_EQ(std::count(mode.begin() + 5, mode.end(), 0), kDvrMeasuringModeSize - 5);

    Bytes compression(kDvrCompressionConditionSize, 0xFF);
    thermal::fillCompressionCondition(compression.data(), 2);
    EXPECT_EQ(int32At(compression, 0), 112);
    EXPECT_EQ(int32At(compression, 4), 72);
    EXPECT_EQ(int32At(compression, 40), 2);
    EXPECT_EQ(int32At(compression, 76), 0);
    // The three values 112, 72 and 2 are all below 256, so each takes one non-zero byte and the
    // other 109 must be 0.
    EXPECT_EQ(std::count(compression.begin(), compression.end(), 0), 112 - 3);
}

TEST(ThermalRecordTest, ResolutionCodeFromTheWideFieldFrom255On)
{
    // The wide value is the int at offset 36, the narrow one the single byte at offset 9. The pair
    // 254 and 255 brackets the limit: 254 still yields the narrow 76, 255 yields itself.
    struct Case {
        int wide;
        int narrow;
        int code;
    } cases[] = {{0, 76, 76}, {254, 76, 76}, {255, 76, 255}, {300, 0, 300}};
    for (const Case& c : cases) {
        Bytes answer(kDvrCompressionSize, 0);
        DvrPut<std::int32_t>(answer.data(), 36, c.wide);
        answer[9] = (unsigned char)(c.narrow);
        EXPECT_EQ(thermal::resolutionCode(answer.data()), c.code) << c.wide;
    }
}

// ---- YV12 converters -------------------------------------------------------------

// A 2 x 2 picture: one chroma sample for all four pixels.
Bytes yv12(std::vector<int> y, int u, int v)
{
    Bytes b(y.begin(), y.end());
    // V goes in before U, as YV12 orders its planes. The other order would exchange the red and
    // blue shifts in the colour cases.
    b.push_back((unsigned char)(v));
    b.push_back((unsigned char)(u));
    return b;
}

TEST(YV12ConvertTest, ColourExamples)
{
    // Results are clamped to 0..255 and cut, not rounded: with y = 16 and u = 28, G is 16 + 69.8 =
    // 85.8 and becomes 85.
    struct Case {
        int y, u, v;
        Bytes bgr0;
    } cases[] = {
        {100, 128, 128, {100, 100, 100, 0}},
        {250, 228, 128, {255, 180, 250, 0}}, // B = 423 clamped; G = 250 - 69.8
        {16, 28, 128, {0, 85, 16, 0}},       // B negative clamped to 0
        {100, 128, 228, {100, 29, 237, 0}},  // R = 237.07, G = 29.69
        {100, 127, 128, {98, 100, 100, 0}},  // B = 98.27: toward zero
    };
    for (const Case& c : cases) {
        const Bytes src = yv12({c.y, c.y, c.y, c.y}, c.u, c.v);
        // The 0xAA fill shows that the fourth byte of a pixel is really written as 0.
        Bytes rgb32(16, 0xAA);
        ASSERT_TRUE(YV12_to_RGB32(src.data(), rgb32.data(), 2, 2, false, false));
        EXPECT_EQ((Bytes(rgb32.begin(), rgb32.begin() + 4)), c.bgr0) << c.y << "," << c.u << "," << c.v;
        Bytes rgb24(12, 0xAA);
        ASSERT_TRUE(YV12_to_RGB24(src.data(), rgb24.data(), 2, 2, false, false));
        EXPECT_EQ((Bytes(rgb24.begin(), rgb24.begin() + 3)), (Bytes(c.bgr0.begin(), c.bgr0.begin() + 3)));
        Bytes grey(4, 0xAA);
        ASSERT_TRUE(YV12_to_Gray(src.data(), grey.data(), 2, 2, false, false));
        // Grey comes from the clamped colour, not from Y. For {250, 228, 128} it is 0.299 * 250 +
        // 0.587 * 180 + 0.114 * 255 = 209.48, so 209 and not 250.
        EXPECT_EQ(grey[0], int(0.299 * c.bgr0[2] + 0.587 * c.bgr0[1] + 0.114 * c.bgr0[0]));
    }
}

TEST(YV12ConvertTest, PlanesRowsAndFlip)
{
    // 4 x 2: chroma k = j / 2 for both rows; V plane first, then U.
    const Bytes src = {10, 20, 30, 40, 50, 60, 70, 80, /*V*/ 128, 228, /*U*/ 128, 128};
    Bytes grey(8, 0);
    ASSERT_TRUE(YV12_to_Gray(src.data(), grey.data(), 4, 2, false, false));
    Bytes flipped(8, 0);
    ASSERT_TRUE(YV12_to_Gray(src.data(), flipped.data(), 4, 2, false, true));
    EXPECT_EQ(grey[0], 10);
    EXPECT_EQ(grey[1], 20);
    // Worked through for column 2: R = 30 + 137.07 gives 167, G is clamped to 0, B is 30, so grey
    // is 53.
    EXPECT_GT(grey[2], 30) << "columns 2 and 3 take the second V sample (red)";
    // Both rows share the same chroma samples, so a flip must be an exact exchange of rows, with
    // the columns left in order.
    EXPECT_EQ((Bytes(flipped.begin(), flipped.begin() + 4)), (Bytes(grey.begin() + 4, grey.end())));
    EXPECT_EQ((Bytes(flipped.begin() + 4, flipped.end())), (Bytes(grey.begin(), grey.begin() + 4)));
}

TEST(YV12ConvertTest, RefusesWhatItCannotConvertAndWritesNothing)
{
    const Bytes src(64, 100);
    Bytes dst(64, 0xAA);
    EXPECT_FALSE(YV12_to_Gray(src.data(), dst.data(), 1, 4, false, false)) << "width 1";
    EXPECT_FALSE(YV12_to_RGB32(src.data(), dst.data(), 2, 0, false, false));
    EXPECT_FALSE(YV12_to_RGB24(nullptr, dst.data(), 2, 2, false, false));
    EXPECT_FALSE(YV12_to_RGB32(src.data(), nullptr, 2, 2, false, false));
    // One count after all the calls covers every refusal that was given this buffer.
    EXPECT_EQ(std::count(dst.begin(), dst.end(), 0xAA), 64);
}

} // namespace
