/*
 * Builds the caption written beside a region from the region store, the global parameters and a
 * measured value. label joins the region number with valueText and, for detections with few
 * regions, parameterText; for temperature regions both change their format on result pictures.
 */
#include "inspection/RegionLabel.h"

#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"

namespace RegionLabel {

namespace {

QString temperatureText(int value)
{
    // Format g with precision -1 writes the shortest exact form, so 2500 becomes 25, without
    // trailing zeros.
    return QStringLiteral("%1").arg(value / 100.0, 0, 'g', -1);
}

} // namespace

QString valueText(int function, int value, bool resultPicture)
{
    if (function == CammerRecong::FuncTemperature && !resultPicture)
        return temperatureText(value);
    return QString::number(value);
}

QString parameterText(const CammerSingleton& regions, int d, int r, int value, bool resultPicture)
{
    const int s = CammerSingleton::slot(d, r);
    const int b = regions.sensitivity[s];
    const int c = regions.area[s];
    switch (regions.function[s]) {
    case CammerRecong::FuncGrayTemplate:
        if (param(149) == 0)
            return QString::number(param(132));
        return QString::number(c);
    case CammerRecong::FuncGreyRange:
        return QStringLiteral("%1--%2").arg(b).arg(c);
    case CammerRecong::FuncSimilarity:
        return QString::number(b);
    case CammerRecong::FuncTemperature:
        // Word C of this function carries a second value in its next byte, so only the low byte
        // belongs in the range: 16705 (0x4141) shows 65.
        if (resultPicture)
            return QStringLiteral("%1--%2 / %3 ").arg(QString::number(b), QString::number(c & 0xFF), temperatureText(value));
        return QStringLiteral("%1--%2").arg(b).arg(c & 0xFF);
    default:
        return QString::number(c);
    }
}

QString label(const CammerSingleton& regions, int d, int r, int value, bool resultPicture)
{
    const int function = regions.function[CammerSingleton::slot(d, r)];
    const QString number = QString::number(r + 1);
    if (regions.roiCount[d] < 11)
        return QStringLiteral("%1: %2 / %3 ")
            .arg(number, parameterText(regions, d, r, value, resultPicture),
                 valueText(function, value, resultPicture));
    return QStringLiteral("%1: %2").arg(number, valueText(function, value, resultPicture));
}

QString detectionName(int d)
{
    const int mode = param(170);
    // Modes 1 and 2 use the texts from 372 on, other modes those from 263 on; an id outside the
    // table yields an empty name.
    const int id = (mode == 1 || mode == 2) ? 372 + d : 263 + d;
    if (id < 0 || id >= kTextRows)
        return QString();
    return tr_id(id);
}

} // namespace RegionLabel
