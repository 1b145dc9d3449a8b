#pragma once
// What applying edited settings means, apart from any widget: whether an
// inspection algorithm is left on, the operation-record line that lists
// every change in its fixed order, the restart notes, and which templates
// and shapes must be rebuilt or re-trained. Works on two whole records: the
// live one before the apply and the edited copy.

#include "startup/WizardPara.h"

#include <QString>
#include <QVector>

namespace SettingsApply {

// At least one of the algorithms 145, 146, 175, 176, 177, 178, 179 is on.
bool algorithmEnabled(const WizardPara& edited);

// "Display all the parameters" is forced on when any of these is on.
bool forcesDisplayAll(const WizardPara& edited);

// The operation-record line: text 235 followed by one item per changed field
// (new values from `edited`, old from `live`), in the fixed item order.
QString recordText(const WizardPara& edited, const WizardPara& live);

// The per-camera values, in the order of their record items: exposure, gain,
// clarity, truth, gamma, distance, temperature range (parameter base + camera).
constexpr int kCameraValueBases[7] = {0, 8, 16, 24, 32, 40, 48};

// What the templates and regions need after an apply (`before` is the live
// record before the copy, `after` the record now live).
struct Retrain {
    bool rebuildShapes = false;  // A: CreateShape and CreateHomoShape
    bool copyRegions = false;    // B: mould detections take the product detection's regions, then VarTrain
    bool shapeBeforeTrain = false; // B: CreateShape before VarTrain (A did not already)
    bool varTrain = false;       // B or C: VarTrain
    bool any() const { return rebuildShapes || copyRegions || varTrain; }
};
Retrain retrainFor(const WizardPara& before, const WizardPara& after);

// In B, whether a view copies the product detection's regions.
bool copiesRegions(const WizardPara& after);

// The restart notes, in order: text ids 276, 309, 277 whose conditions hold.
QVector<int> restartNotes(const WizardPara& before, const WizardPara& after);

// The menu bar depends on these (166, 167, 116).
bool menuChanged(const WizardPara& before, const WizardPara& after);

} // namespace SettingsApply
