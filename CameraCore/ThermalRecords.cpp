#include "CameraCore/ThermalRecords.h"

#include "inspection/CammerSingleton.h"

#include <QByteArray>
#include <QtDebug>

#include <algorithm>

namespace thermal {

namespace {

constexpr int kFunctionTemperature = 9;

// Rule entry fields.
constexpr int kEnabled = 0;
constexpr int kNumber = 1;
constexpr int kDistance = 2;
constexpr int kEmissivity = 4;
constexpr int kDistanceUnit = 8;
constexpr int kReflectedEnabled = 11;
constexpr int kReflected = 12;
constexpr int kName = 16;
constexpr int kNameSize = 32;
constexpr int kKind = 111;
constexpr int kPoint = 112;
constexpr int kPointCount = 120;
constexpr int kPoints = 124;
constexpr int kPolygonPoints = 10;
constexpr unsigned char kCentimetres = 2;

void fillEntry(unsigned char* e, int number, int distance, int a, int c, int region)
{
    e[kEnabled] = 1;
    e[kNumber] = (unsigned char)(number);
    DvrPut<std::uint16_t>(e, kDistance, std::uint16_t(distance));
    DvrPut<float>(e, kEmissivity, float(a & 0xFF) / 100.0f);
    e[kDistanceUnit] = kCentimetres;
    e[kReflectedEnabled] = 1;
    DvrPut<float>(e, kReflected, float((c >> 8) & 0xFF));
    std::memset(e + kName, 0, kNameSize);
    const QByteArray name = QByteArray::number(region).left(kNameSize - 1);
    std::memcpy(e + kName, name.constData(), size_t(name.size()));
}

} // namespace

void fillRuleCondition(unsigned char* record, int channel)
{
    std::memset(record, 0, kDvrRuleConditionSize);
    DvrPut<std::int32_t>(record, 0, kDvrRuleConditionSize);
    DvrPut<std::int32_t>(record, 4, channel);
    DvrPut<std::uint16_t>(record, 8, 1);
}

void clearRuleSet(unsigned char* record)
{
    std::memset(record, 0, kDvrRuleSetSize);
    DvrPut<std::int32_t>(record, 0, kDvrRuleSetSize);
    DvrPut<std::uint16_t>(record, 4, 1);
}

void fillMeasuringMode(unsigned char* record)
{
    std::memset(record, 0, kDvrMeasuringModeSize);
    DvrPut<std::int32_t>(record, 0, kDvrMeasuringModeSize);
    record[4] = 1;
}

void applyBasicThermometry(unsigned char* r)
{
    r[4] = 1;  // thermometry enabled
    r[5] = 1;  // temperatures shown in the video stream
    r[7] = 1;  // measuring range 1
    r[8] = 0;  // degrees Celsius
    r[11] = 0; // no temperature strip
    DvrPut<float>(r, 12, 0.2f);
    r[16] = kCentimetres;
    DvrPut<std::int32_t>(r, 40, 28); // ambient temperature
    r[49] = 1;                    // reflected temperature enabled
    DvrPut<std::uint16_t>(r, 50, 1); // distance
    DvrPut<float>(r, 52, 26.0f);     // reflected temperature
    r[72] = r[73] = r[74] = r[75] = 1;
    r[84] = 0xFF; // emissivity given as a number
}

void fillCompressionCondition(unsigned char* record, int channel)
{
    std::memset(record, 0, kDvrCompressionConditionSize);
    DvrPut<std::int32_t>(record, 0, kDvrCompressionConditionSize);
    DvrPut<std::int32_t>(record, 4, 72);
    DvrPut<std::int32_t>(record, 40, channel);
    DvrPut<std::int32_t>(record, 76, 0); // main stream
}

int resolutionCode(const unsigned char* answer)
{
    const std::int32_t wide = DvrGet<std::int32_t>(answer, 36);
    return wide >= 255 ? int(wide) : int(answer[9]);
}

int writeRules(const CammerSingleton& store, int width, int height, int distance, unsigned char* ruleSet)
{
    if (width <= 0 || height <= 0)
        return 0;
    const float w = float(width);
    const float h = float(height);
    int written = 0;
    for (int p = 0; p < kRuleDetections; ++p) {
        const int count = std::clamp(store.roiCount[p], 0, CammerSingleton::kRegions);
        for (int i = 0; i < count; ++i) {
            const int s = CammerSingleton::slot(p, i);
            if (store.function[s] != kFunctionTemperature || store.shapeKind[s] != CammerSingleton::KindRect)
                continue;
            if (i >= kRulesPerDetection) {
                qWarning().noquote() << QStringLiteral("temperature region %1 of detection %2 gets no measuring rule:"
                                                       " the camera measures regions 1 to %3 of a detection")
                                            .arg(i + 1)
                                            .arg(p + 1)
                                            .arg(kRulesPerDetection);
                continue;
            }
            const int j = p * kRulesPerDetection + i;
            unsigned char* e = ruleSet + kDvrRuleEntriesAt + j * kDvrRuleEntrySize;
            fillEntry(e, j + 1, distance, store.minWH[s], store.area[s], i);
            const QRect& r = store.rects[s].imageRect;
            const int x1 = r.left();
            const int y1 = r.top();
            const int x2 = r.right();
            const int y2 = r.bottom();
            if (p == 0) {
                e[kKind] = 0;
                DvrPut<float>(e, kPoint, float((x1 + x2) / 2) / w);
                DvrPut<float>(e, kPoint + 4, float((y1 + y2) / 2) / h);
            } else {
                e[kKind] = 1;
                DvrPut<std::int32_t>(e, kPointCount, 4);
                const float corners[4][2] = {{x1 / w, y1 / h}, {x2 / w, y1 / h}, {x2 / w, y2 / h}, {x1 / w, y2 / h}};
                std::memset(e + kPoints, 0, kPolygonPoints * 8);
                for (int k = 0; k < 4; ++k) {
                    DvrPut<float>(e, kPoints + 8 * k, corners[k][0]);
                    DvrPut<float>(e, kPoints + 8 * k + 4, corners[k][1]);
                }
            }
            ++written;
        }
    }
    return written;
}

} // namespace thermal
