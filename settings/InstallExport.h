#pragma once
// The export of the installation to a USB drive: every file of the
// installation folder is copied into "<drive>/<stamp>/<folder name>/", each
// copy flushed to the drive (every file and every folder of the copy) and
// checked by its length; the camera pictures kept under "./originalimage" are
// removed only once the whole copy is on the drive and checked, so a failed
// or cut copy removes nothing. No shell is involved.

#include "platform/WriteFailure.h"
#include "settings/UpdatePackage.h"

#include <QString>

namespace InstallExport {

struct Result {
    bool ok = false;
    QString folder;     // the copy on the drive
    int files = 0;      // files copied and checked
    qint64 bytes = 0;
    QString error;      // the first failure, for the log
    WriteFailure failure; // why a file could not be written onto the drive, for the operator
};

// Copies `installDir` onto the drive. A folder of the drive that lies inside
// the installation is not copied into itself.
Result copyToDrive(const QString& installDir, const QString& drive, const QString& stamp,
                   const UpdatePackage::Progress& progress = {});

// "<installDir>/originalimage/cammer<c><d>" of every camera and detection
// emptied; the folders stay.
void clearOriginals(const QString& installDir, int cameras, int detections);

} // namespace InstallExport
