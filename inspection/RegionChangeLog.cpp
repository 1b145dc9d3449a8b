/*
 * Compares the live and the edited region store slot by slot. differs answers yes or no over
 * regions, extra words and outputs, while compare writes record lines for added, deleted and
 * changed regions; extra words or outputs that differ make differs true but give compare nothing
 * to write. Both pair regions by detection and index, and neither changes a store. compare must
 * run while the live copy still holds the old values, since it reads the old half of a line from
 * there.
 */
#include "inspection/RegionChangeLog.h"

#include "inspection/CammerSingleton.h"
#include "startup/Globals.h"

#include <algorithm>

namespace {

using Store = CammerSingleton;

bool sameRect(const ClustomRect& a, const ClustomRect& b)
{
    return a.rect == b.rect && a.imageRect == b.imageRect && a.selected == b.selected && a.scaleX == b.scaleX
        && a.scaleY == b.scaleY;
}

bool sameCircle(const Circle& a, const Circle& b)
{
    return a.rect == b.rect && a.imageRect == b.imageRect && a.centerX == b.centerX && a.centerY == b.centerY
        && a.radius == b.radius && a.innerRadius == b.innerRadius && a.imageCenterX == b.imageCenterX
        && a.imageCenterY == b.imageCenterY && a.imageRadius == b.imageRadius
        && a.imageInnerRadius == b.imageInnerRadius && a.selected == b.selected && a.scaleX == b.scaleX
        && a.scaleY == b.scaleY;
}

bool samePolygon(const RePolygon& a, const RePolygon& b)
{
    if (a.count != b.count || a.rect != b.rect || a.imageRect != b.imageRect || a.selected != b.selected
        || a.scaleX != b.scaleX || a.scaleY != b.scaleY)
        return false;
    // Only the vertices in use count; whatever lies behind them in the fixed arrays cannot make
    // two polygons differ. One count serves for both, as the counts were found equal above.
    const int n = std::clamp(a.count, 0, RePolygon::kMaxPoints);
    return std::equal(a.points.data(), a.points.data() + n, b.points.data())
        && std::equal(a.imagePoints.data(), a.imagePoints.data() + n, b.imagePoints.data());
}

// The shape of `kind` at slot s is the same in both stores.
bool sameShape(const Store& a, const Store& b, int s, int kind)
{
    if (kind == Store::KindRect)
        return sameRect(a.rects[s], b.rects[s]);
    if (kind == Store::KindRing)
        return sameCircle(a.circles[s], b.circles[s]);
    return samePolygon(a.polygons[s], b.polygons[s]);
}

// All three shapes of the slot are compared, not only the one shapeKind names, so a change left in
// an unused shape also counts.
bool sameRegion(const Store& a, const Store& b, int s)
{
    return a.minWH[s] == b.minWH[s] && a.sensitivity[s] == b.sensitivity[s] && a.area[s] == b.area[s]
        && a.function[s] == b.function[s] && a.shapeKind[s] == b.shapeKind[s]
        && sameShape(a, b, s, Store::KindRect) && sameShape(a, b, s, Store::KindRing)
        && sameShape(a, b, s, Store::KindPolygon);
}

// Clamped so that an out-of-range roiCount cannot lead a loop past the region slots of a
// detection.
int count(const Store& store, int d)
{
    return std::clamp(store.roiCount[d], 0, int(Store::kRegions));
}

// Numbers become text first so that several can go into one arg call, which fills its places in a
// single pass and does not touch a %1 inside inserted text.
QString num(int v)
{
    return QString::number(v);
}

// Word A of function 1 packs two values: 12800 is 0x3200, so the high byte is 50 and the low byte
// 0. The mask keeps the result within 0..255 for a negative word too.
int highByte(int a)
{
    return (a >> 8) & 0xFF;
}

int lowByte(int a)
{
    return a & 0xFF;
}

QString shapeName(int kind)
{
    return tr_id(kind == Store::KindRect ? 74 : kind == Store::KindRing ? 75 : 76);
}

// The short name of a function in Deleted lines.
QString functionName(int function)
{
    switch (function) {
    case 0: return tr_id(25);
    case 1: return tr_id(15);
    case 2: return tr_id(17);
    case 3: return tr_id(21);
    case 10: return tr_id(583);
    default: return QString();
    }
}

// The old function's name in Changed lines.
QString changedFromName(int function)
{
    // Unlike in functionName, function 10 shares text 21 with function 3 here.
    switch (function) {
    case 0: return tr_id(25);
    case 1: return tr_id(15);
    case 2: return tr_id(17);
    case 3:
    case 10: return tr_id(21);
    default: return QString();
    }
}

QString addedText(const Store& e, int s)
{
    const int a = e.minWH[s];
    const int b = e.sensitivity[s];
    const int c = e.area[s];
    // The argument order belongs to the text, not to the words: function 0 passes b, a, c,
    // function 3 passes b, c, a.
    switch (e.function[s]) {
    case 0: return tr_id(78).arg(num(b), num(a), num(c));
    case 1: return tr_id(77).arg(num(highByte(a)), num(lowByte(a)), num(b), num(c));
    case 2: return tr_id(17);
    case 3: return tr_id(79).arg(num(b), num(c), num(a));
    case 10: return tr_id(583);
    default: return QString();
    }
}

// A "from %1 to %2" part, empty when the value did not change.
QString part(int textId, int before, int after, bool* differs)
{
    // Equal values leave differs as it is, so one flag gathers the outcome of several parts; the
    // caller has to start it at false.
    if (before == after)
        return QString();
    *differs = true;
    return tr_id(textId).arg(num(before), num(after));
}

// %4 of a Changed line; valuesDiffer is set when a value listed for the
// new function changed.
QString changedValues(const Store& l, const Store& e, int s, bool* valuesDiffer)
{
    const int a0 = l.minWH[s], a1 = e.minWH[s];
    const int b0 = l.sensitivity[s], b1 = e.sensitivity[s];
    const int c0 = l.area[s], c1 = e.area[s];
    bool* d = valuesDiffer;
    // The new function decides how both old and new words are read, even when the old function
    // differs. Functions 2 and 10 return a fixed text and never set the flag.
    switch (e.function[s]) {
    case 0: {
        const QString b = part(94, b0, b1, d);
        const QString c = part(95, c0, c1, d);
        const QString a = part(96, a0, a1, d);
        return tr_id(97).arg(b, c, a);
    }
    case 1: {
        const QString high = part(85, highByte(a0), highByte(a1), d);
        const QString low = part(86, lowByte(a0), lowByte(a1), d);
        const QString b = part(87, b0, b1, d);
        const QString c = part(88, c0, c1, d);
        return tr_id(89).arg(high, low, b, c);
    }
    case 2: return tr_id(17);
    case 3: {
        const QString b = part(90, b0, b1, d);
        const QString c = part(91, c0, c1, d);
        const QString a = part(92, a0, a1, d);
        return tr_id(93).arg(b, c, a);
    }
    case 10: return tr_id(583);
    default: return QString();
    }
}

QString detectionName(int d, int mode)
{
    // Modes 1 and 2 name four detections, mode 0 two: detection 2 is text 374 in mode 1 but a
    // plain "3" in mode 0.
    if (mode == 0 && d < 2)
        return tr_id(263 + d);
    if ((mode == 1 || mode == 2) && d < 4)
        return tr_id(372 + d);
    return num(d + 1);
}

bool positioningFunction(int function)
{
    return function == 3 || function == 10;
}

} // namespace

namespace RegionChangeLog {

bool differs(const CammerSingleton& live, const CammerSingleton& edit)
{
    for (int d = 0; d < Store::kDetections; ++d) {
        if (live.roiCount[d] != edit.roiCount[d])
            return true;
        if (!std::equal(live.extraWords[d], live.extraWords[d] + Store::kExtraWords, edit.extraWords[d]))
            return true;
        // The counts are equal here, so the bound taken from live fits both stores.
        for (int i = 0; i < count(live, d); ++i) {
            if (!sameRegion(live, edit, Store::slot(d, i)))
                return true;
        }
    }
    return !std::equal(live.outputNo, live.outputNo + Store::kRegions, edit.outputNo);
}

Changes compare(const CammerSingleton& live, const CammerSingleton& edit, int camera, int detections, int mode)
{
    Changes changes;
    for (int d = 0; d < std::clamp(detections, 0, int(Store::kDetections)); ++d) {
        const QString prefix = tr_id(73).arg(num(camera + 1), detectionName(d, mode));
        const int before = count(live, d);
        const int after = count(edit, d);
        // i is the region number shown in the line, and its slot is i - 1. Regions are paired by
        // number only: with 3 before and 2 after, region 3 is the one reported deleted, whichever
        // was taken out.
        for (int i = 1; i <= std::max(before, after); ++i) {
            const int s = Store::slot(d, i - 1);
            // A region with function 3 in the edit copy sets the flag even when nothing about it
            // changed.
            if (i <= after && edit.function[s] == 3)
                changes.positioning = true;
            if (i > before) {
                changes.positioning = changes.positioning || positioningFunction(edit.function[s]);
                changes.lines << prefix
                        + tr_id(80).arg(shapeName(edit.shapeKind[s]), num(i), addedText(edit, s));
                continue;
            }
            if (i > after) {
                changes.positioning = changes.positioning || positioningFunction(live.function[s]);
                changes.lines << prefix
                        + tr_id(81).arg(shapeName(live.shapeKind[s]), num(i), functionName(live.function[s]));
                continue;
            }
            const int oldFunction = live.function[s];
            const int newFunction = edit.function[s];
            // A positioning region that takes another function leaves its
            // positioning template behind: rebuilt as well.
            if (positioningFunction(oldFunction) && oldFunction != newFunction)
                changes.positioning = true;
            const bool shapeDiffers = !sameShape(live, edit, s, edit.shapeKind[s]);
            bool valuesDiffer = false;
            const QString values = changedValues(live, edit, s, &valuesDiffer);
            // Other functions list no values, so only a shape difference can bring them a line.
            const bool listed = newFunction == 0 || newFunction == 1 || newFunction == 3;
            if (!shapeDiffers && !(listed && valuesDiffer))
                continue;
            const QString function = oldFunction == newFunction
                ? tr_id(84)
                : tr_id(82) + changedFromName(oldFunction) + tr_id(83);
            changes.lines << prefix
                    + tr_id(99).arg(shapeName(edit.shapeKind[s]), num(i), function, values,
                                    shapeDiffers ? tr_id(98) : QString());
        }
    }
    return changes;
}

} // namespace RegionChangeLog
