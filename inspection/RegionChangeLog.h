#pragma once
// What an edit did to a camera's regions: whether the edit copy differs from
// the live copy, and the operation-record lines that describe the change
// region by region (added, deleted, changed), in the current language.
// Only the used part of the stores is compared: region counts, the regions
// below the larger count, the region outputs and the detections' extra words.

#include <QString>
#include <QStringList>

class CammerSingleton;

namespace RegionChangeLog {

// True when anything used differs between the two stores.
bool differs(const CammerSingleton& live, const CammerSingleton& edit);

struct Changes {
    QStringList lines;        // one record line per changed region
    bool positioning = false; // positioning or alignment regions are involved
};

// The record lines of camera `camera` for detections 0..detections-1 in
// machine mode `mode` (parameter 170), live copy as it was before the save.
Changes compare(const CammerSingleton& live, const CammerSingleton& edit, int camera, int detections, int mode);

} // namespace RegionChangeLog
