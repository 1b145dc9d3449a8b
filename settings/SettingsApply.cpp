/*
 * Compares two whole settings records and turns their differences into an operation-record line,
 * rebuild and retrain flags, restart notes and a menu flag. Nothing here keeps state or changes a
 * record, so the caller must hold the old values until it has asked: once the edited record has
 * overwritten the live one, no difference is left to find. Numbered parameters are compared
 * through changed(), the password as text. recordText() is driven by the kItems table, whose row
 * order is the order of the line.
 */
#include "settings/SettingsApply.h"

#include "startup/Globals.h"

#include <cstring>

namespace SettingsApply {

namespace {

// Selects the test and the wording for one row of kItems. A new kind needs its own case in
// recordText(), or its changes add nothing to the line.
enum class Item {
    Delay,      // text 236 with the detection's name, old, new
    Redetect,   // text 239 with the detection's name, old, new
    Change,     // text 245: label, old, new
    Label,      // text 240 with the label, then "active" (250) or "deactive" (251)
    ZeroActive, // as Label, "active" when the new value is 0
    Clamp,      // as Label, then "Prohibit to clamp" (252) or "Allow to clamp" (253)
    Cameras,    // the seven camera values of every camera, camera by camera
    Password    // text 249 when the password text differs
};

// Cameras uses neither number and Password only textId; recordText() handles both before it looks
// at param.
struct RecordItem {
    Item kind;
    int param;
    int textId; // label, or the detection's name for Delay and Redetect
};

// The order in which changes are listed in the record line.
const RecordItem kItems[] = {
    {Item::Delay, 56, 263},       {Item::Delay, 57, 264},       {Item::Redetect, 126, 264},
    {Item::Change, 131, 22},      {Item::Change, 132, 24},      {Item::Label, 101, 174},
    {Item::Label, 116, 175},      {Item::ZeroActive, 112, 176}, {Item::Label, 110, 177},
    {Item::Label, 115, 400},      {Item::Cameras, 0, 0},        {Item::Change, 122, 244},
    {Item::Label, 162, 270},      {Item::Label, 163, 271},      {Item::Label, 159, 582},
    {Item::Label, 174, 388},      {Item::Label, 164, 337},      {Item::Label, 274, 519},
    {Item::Label, 145, 196},      {Item::Label, 146, 197},      {Item::Label, 147, 198},
    {Item::Label, 148, 199},      {Item::Label, 160, 583},      {Item::Label, 149, 200},
    {Item::Label, 175, 390},      {Item::Label, 176, 391},      {Item::Label, 177, 520},
    {Item::Label, 179, 397},      {Item::Label, 178, 570},      {Item::Change, 161, 269},
    {Item::Change, 129, 336},     {Item::Change, 173, 166},     {Item::Change, 127, 168},
    {Item::Change, 128, 169},     {Item::Change, 135, 203},     {Item::Change, 153, 334},
    {Item::Change, 92, 273},      {Item::Change, 93, 274},      {Item::Change, 94, 275},
    {Item::Change, 95, 281},      {Item::Change, 172, 264},     {Item::Label, 113, 178},
    {Item::Clamp, 111, 179},      {Item::Label, 133, 192},      {Item::Label, 134, 190},
    {Item::Label, 136, 193},      {Item::Label, 144, 195},      {Item::Label, 150, 265},
    {Item::Label, 138, 202},      {Item::Change, 118, 185},     {Item::Change, 119, 186},
    {Item::Change, 120, 187},     {Item::Change, 123, 188},     {Item::Change, 124, 189},
    {Item::Change, 154, 213},     {Item::Change, 121, 243},     {Item::Change, 165, 181},
    {Item::Change, 180, 403},     {Item::Label, 141, 194},      {Item::Label, 142, 341},
    {Item::Label, 114, 170},      {Item::Password, 0, 249},
};

// Record texts of the camera values, in the order of kCameraValueBases.
constexpr int kCameraTextIds[7] = {237, 238, 246, 247, 365, 576, 577};

QString num(int v) { return QString::number(v); }

// The state is appended after the substitution, so text 240 needs a place for the label only.
QString labelItem(const QString& label, const QString& state)
{
    return tr_id(240).arg(label) + state;
}

// The order of the records does not matter: recordText() passes the edited one first, the
// before/after functions the earlier one.
bool changed(const WizardPara& a, const WizardPara& b, int n) { return a.p(n) != b.p(n); }

bool passwordChanged(const WizardPara& edited, const WizardPara& live)
{
    // The comparison ends at the first NUL, so bytes behind the terminator do not count as a
    // change; kPasswordSize bounds it for a text that has none.
    return std::strncmp(edited.password, live.password, WizardPara::kPasswordSize) != 0;
}

} // namespace

bool algorithmEnabled(const WizardPara& edited)
{
    // These are the numbers forcesDisplayAll() tests, plus 145 and 179: either of those two alone
    // counts as an algorithm left on but does not force the display.
    for (int n : {145, 146, 175, 176, 177, 178, 179})
        if (edited.p(n) != 0)
            return true;
    return false;
}

bool forcesDisplayAll(const WizardPara& edited)
{
    for (int n : {146, 176, 175, 177, 178})
        if (edited.p(n) != 0)
            return true;
    return false;
}

QString recordText(const WizardPara& edited, const WizardPara& live)
{
    // This text stands there even when no field changed, so the line cannot be tested for
    // emptiness to learn whether something did.
    QString text = tr_id(235);
    for (const RecordItem& item : kItems) {
        // Cameras and Password rows carry param 0, which is also the first camera value, so both
        // must leave the loop body before the general changed() test below.
        if (item.kind == Item::Cameras) {
            for (int c = 0; c < 8; ++c)
                for (int v = 0; v < 7; ++v) {
                    // Each value has a block of eight parameters, one per camera: c = 2 and v = 1
                    // give 8 + 2 = 10, recorded with text 238 as camera 3.
                    const int n = kCameraValueBases[v] + c;
                    if (changed(edited, live, n))
                        text += tr_id(kCameraTextIds[v]).arg(num(c + 1), num(live.p(n)), num(edited.p(n)));
                }
            continue;
        }
        if (item.kind == Item::Password) {
            // Only the fact of the change is recorded; neither the old nor the new password goes
            // into the line.
            if (passwordChanged(edited, live))
                text += tr_id(item.textId);
            continue;
        }
        if (!changed(edited, live, item.param))
            continue;
        const int now = edited.p(item.param);
        const int was = live.p(item.param);
        switch (item.kind) {
        case Item::Delay:
            text += tr_id(236).arg(tr_id(item.textId), num(was), num(now));
            break;
        case Item::Redetect:
            text += tr_id(239).arg(tr_id(item.textId), num(was), num(now));
            break;
        case Item::Change:
            text += tr_id(245).arg(tr_id(item.textId), num(was), num(now));
            break;
        case Item::Label:
            // The old value is not told, so a change from 1 to 2 is recorded as "active" again.
            text += labelItem(tr_id(item.textId), tr_id(now != 0 ? 250 : 251));
            break;
        // Inverted against Label: parameter 112 going from 1 to 0 is recorded as "active".
        case Item::ZeroActive:
            text += labelItem(tr_id(item.textId), tr_id(now == 0 ? 250 : 251));
            break;
        case Item::Clamp:
            text += labelItem(tr_id(item.textId), tr_id(now != 0 ? 252 : 253));
            break;
        case Item::Cameras:
        case Item::Password:
            break;
        }
    }
    return text;
}

// For example, 123 alone sets only varTrain; 110 alone sets shapeBeforeTrain and varTrain, and
// copyRegions if copiesRegions() agrees; 110 together with 112 sets rebuildShapes in place of
// shapeBeforeTrain.
Retrain retrainFor(const WizardPara& before, const WizardPara& after)
{
    Retrain r;
    const bool shapesChanged = changed(before, after, 112) || changed(before, after, 180);
    const bool offset = changed(before, after, 154);
    const bool side = changed(before, after, 172);
    if (side || offset || shapesChanged)
        r.rebuildShapes = true;
    if (changed(before, after, 110) || changed(before, after, 116) || side) {
        // Judged by the new record alone: switching 110 off also leads here, and then trains
        // without copying.
        r.copyRegions = copiesRegions(after);
        r.shapeBeforeTrain = !shapesChanged && !offset;
        r.varTrain = true;
    } else if (changed(before, after, 123)) {
        // 123 needs no look in the branch above, which sets varTrain anyway.
        r.varTrain = true;
    }
    return r;
}

bool copiesRegions(const WizardPara& after)
{
    const int type = after.p(170);
    // With 110 on, types 1 and 2 copy whatever 116 says, type 0 only when 116 is on, and other
    // types do not.
    return after.p(110) != 0 && (type == 1 || type == 2 || (type == 0 && after.p(116) != 0));
}

QVector<int> restartNotes(const WizardPara& before, const WizardPara& after)
{
    QVector<int> notes;
    // One hit is enough, so a group adds its note once: changing both 118 and 120 gives a single
    // 276.
    auto any = [&](std::initializer_list<int> params) {
        for (int n : params)
            if (changed(before, after, n))
                return true;
        return false;
    };
    if (any({118, 119, 120}))
        notes << 276;
    if (any({161, 162, 163, 164}))
        notes << 309;
    if (changed(before, after, 170))
        notes << 277;
    return notes;
}

bool menuChanged(const WizardPara& before, const WizardPara& after)
{
    return changed(before, after, 166) || changed(before, after, 167) || changed(before, after, 116);
}

} // namespace SettingsApply
