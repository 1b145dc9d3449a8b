// The thermal camera's measuring rules and temperatures: the thermometry
// set-up at opening, the temperature regions of the view as measuring rules,
// and the temperature of one region.

#include "CameraCore/HikIRCamera.h"

#include "CameraCore/ThermalRecords.h"
#include "startup/WizardPara.h"

#include <QJsonObject>
#include <QtDebug>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Camera index 3 reads settings entry 43; SetROI admits only indexes 0 to 7, so entries 40 to 47
// are in use.
constexpr int kParamDistance = 40; // + camera index: the camera's distance setting

} // namespace

// Sets measuring mode, basic thermometry and focus mode in turn; a refused step does not stop the
// later ones. It needs userId from a login and the channel already set. The member request is
// refilled before each call because it points at locals of this method, which are gone once it
// returns.
void HikIRCamera::initConfig()
{
    statusBuffer.assign(thermal::kStatusSize, 0);
    // The SDK takes the condition by address and byte count, so the channel is copied into a
    // 32-bit local that outlives the three calls using it.
    std::int32_t conditionChannel = channel;

    unsigned char mode[kDvrMeasuringModeSize];
    thermal::fillMeasuringMode(mode);
    request = DvrStdConfig{&conditionChannel, sizeof conditionChannel, mode, sizeof mode, nullptr, 0,
                           statusBuffer.data(), unsigned(statusBuffer.size())};
    if (!NET_DVR_SetSTDConfig(userId, kCmdMeasuringMode, &request))
        qDebug() << "measuring mode failed, error code:" << NET_DVR_GetLastError();

    unsigned char basic[kDvrBasicThermometrySize] = {};
    request = DvrStdConfig{&conditionChannel, sizeof conditionChannel, nullptr, 0, basic, sizeof basic,
                           statusBuffer.data(), unsigned(statusBuffer.size())};
    if (NET_DVR_GetSTDConfig(userId, kCmdBasicGet, &request)) {
        qDebug() << "测温基本参数配置 get is successful!";
    } else {
        qDebug("测温基本参数配置 get failed, error code: %d\n", int(NET_DVR_GetLastError()));
        // A failed read may have filled part of the record; zeroing it again gives
        // applyBasicThermometry a known start, and the write below is still tried.
        std::memset(basic, 0, sizeof basic);
    }
    thermal::applyBasicThermometry(basic);
    request = DvrStdConfig{&conditionChannel, sizeof conditionChannel, basic, sizeof basic, nullptr, 0, nullptr, 0};
    if (NET_DVR_SetSTDConfig(userId, kCmdBasicSet, &request))
        qDebug() << "测温基本参数配置set is successful!";
    else
        qDebug("测温基本参数配置set failed, error code: %d\n", int(NET_DVR_GetLastError()));

    unsigned char focus[kDvrFocusSize] = {};
    unsigned returned = 0;
    NET_DVR_GetDVRConfig(userId, kCmdFocusGet, channel, focus, sizeof focus, &returned);
    DvrPut<std::uint16_t>(focus, 4, 2); // focus mode 2
    // The record carries its own length in its first four bytes. The buffer starts zeroed, so a
    // read that fills nothing gives size 0 and nothing is written back; a length beyond the buffer
    // would make the SDK read past its end.
    const int size = DvrGet<std::int32_t>(focus, 0);
    if (size > 0 && size <= int(sizeof focus))
        NET_DVR_SetDVRConfig(userId, kCmdFocusSet, channel, focus, unsigned(size));
    else
        qWarning() << "thermal camera: focus record of size" << size << "is not written back";
}

void HikIRCamera::SetParams(QVariant value, INTERFACE_SET_PARAMS which)
{
    // Other requests, and values that hold no CammerSingleton pointer, are ignored without a log
    // line.
    if (which != SET_PARAMS_ROI || !value.canConvert<CammerSingleton*>())
        return;
    if (CammerSingleton* store = value.value<CammerSingleton*>())
        SetROI(store);
}

void HikIRCamera::GetParams(QVariant in, QVariant& out, INTERFACE_GET_PARAMS which)
{
    if (which != GET_PARAMS_TEMPERATURE)
        return;
    // Both numbers count from 0, so region 10 is funcNO 9. A missing or non-numeric entry becomes
    // 0, which makes an empty object ask for the first region of the first detection.
    const QJsonObject object = in.toJsonObject();
    const int d = object.value(QStringLiteral("detect")).toInt(0);
    const int i = object.value(QStringLiteral("funcNO")).toInt(0);
    // Only regions 1..10 of the first two detections have a rule of their
    // own; any other number would read another region's rule.
    if (d < 0 || d >= thermal::kRuleDetections || i < 0 || i >= thermal::kRulesPerDetection) {
        qDebug() << "thermal camera: region" << i << "of detection" << d << "has no measuring rule";
        out = 0;
        return;
    }
    out = GetTemperature(thermal::ruleNumber(d, i));
}

// Reads the camera's whole rule set, lets writeRules put the view's regions into it, and sends the
// whole set back. Call it after the opened size is known, since width and height go into
// writeRules.
void HikIRCamera::SetROI(CammerSingleton* store)
{
    if (!store)
        return;
    std::vector<unsigned char> rules(kDvrRuleSetSize);
    thermal::clearRuleSet(rules.data());
    unsigned char condition[kDvrRuleConditionSize];
    thermal::fillRuleCondition(condition, channel);

    request = DvrStdConfig{condition, sizeof condition, nullptr, 0, rules.data(), unsigned(rules.size()), nullptr, 0};
    if (!NET_DVR_GetSTDConfig(userId, kCmdRulesGet, &request)) {
        qDebug() << "measuring rules cannot be read, error code:" << NET_DVR_GetLastError();
        // The failed read may have changed the buffer, so it is cleared once more before the
        // regions are written.
        thermal::clearRuleSet(rules.data());
    }

    // Without settings, or with an index outside 0 to 7, the distance passed on is 0.
    const int distance = gpWPara && cameraIndex >= 0 && cameraIndex < 8 ? gpWPara->p(kParamDistance + cameraIndex) : 0;
    thermal::writeRules(*store, width, height, distance, rules.data());

    request = DvrStdConfig{condition, sizeof condition, rules.data(), unsigned(rules.size()), nullptr, 0, nullptr, 0};
    if (NET_DVR_SetSTDConfig(userId, kCmdRulesSet, &request))
        qDebug() << "预置点设置 is successful!";
    else
        qDebug("预置点 failed, error code: %d\n", int(NET_DVR_GetLastError()));
}

int HikIRCamera::GetTemperature(int rule)
{
    // The record is a member reused by each call; zeroing it keeps an earlier rule's values from
    // passing as this one's.
    std::memset(temperatureRecord, 0, sizeof temperatureRecord);
    unsigned returned = 0;
    // The rule number goes where the focus calls pass the channel.
    if (!NET_DVR_GetDVRConfig(userId, kCmdTemperature, rule, temperatureRecord, sizeof temperatureRecord,
                              &returned)) {
        const unsigned error = NET_DVR_GetLastError();
        qDebug("获取温度失败, error code: %d\n", int(error));
        qDebug().noquote() << QStringLiteral("获取温度失败, error code: %1\n").arg(error);
        // A failed read answers 0, which the caller cannot tell from a real 0 degrees.
        return 0;
    }
    // Three floats lie at byte offsets 0, 4 and 8; maximum and minimum are only logged, the
    // average is the result.
    const float maximum = DvrGet<float>(temperatureRecord, 0);
    const float minimum = DvrGet<float>(temperatureRecord, 4);
    const float average = DvrGet<float>(temperatureRecord, 8);
    qDebug().noquote() << QStringLiteral("result:%1 MaxValue:%2 AvageValue:%3 MinValue:%4")
                              .arg(rule)
                              .arg(double(maximum))
                              .arg(double(average))
                              .arg(double(minimum));
    // A reading that is no number (or none an int holds) is no reading.
    if (!std::isfinite(average) || std::fabs(average) > float(INT_MAX / 200)) {
        // The limit is 2147483647 / 200 = 10737418. Converting a NaN or an out-of-range float to
        // int is undefined, so the test has to come before the cast.
        qWarning() << "thermal camera: rule" << rule << "answered the average" << average << "; taken as 0";
        return 0;
    }
    // For example, 36.9 gives 36 and -3.7 gives -3.
    return int(average); // whole degrees, toward zero
}
