#pragma once
// The export of the installation to a USB drive: every file of the
// installation folder is copied into "<drive>/<stamp>/<folder name>/", each
// copy flushed to the drive (every file and every folder of the copy) and
// checked by its length; the camera pictures kept under "./originalimage" are
// removed only once the whole copy is on the drive and checked, so a failed
// or cut copy removes nothing. Only the pictures copied are removed, each
// only while it is still the file that was copied: a picture the cycle
// stores while the copy runs stays for the next export. No shell is involved.

#include "platform/WriteFailure.h"
#include "settings/UpdatePackage.h"

#include <QString>

namespace InstallExport {

// The folder of the raw camera pictures in the installation.
extern const QString kOriginals; // "originalimage"

// A file of the installation copied onto the drive: where it lies (relative
// to the installation folder) and which file it was when its copy began (its
// device and inode, its size and the time of its last change).
struct CopiedFile {
    QString relative;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 changedNs = 0;
};

struct Result {
    bool ok = false;
    QString folder;     // the copy on the drive
    int files = 0;      // files copied and checked
    qint64 bytes = 0;
    QString error;      // the first failure, for the log
    WriteFailure failure; // why a file could not be written onto the drive, for the operator
    // The files and folders of kOriginals copied, as they were listed once
    // before the copy began (relative to the installation folder).
    QList<CopiedFile> originals;
    QStringList originalFolders;
};

// Copies `installDir` onto the drive. A folder of the drive that lies inside
// the installation is not copied into itself.
Result copyToDrive(const QString& installDir, const QString& drive, const QString& stamp,
                   const UpdatePackage::Progress& progress = {});

// What clearOriginals() did.
struct Cleared {
    int removed = 0; // pictures removed
    int kept = 0;    // copied pictures kept: replaced or changed since their copy, or not removable
};

// Removes from "<installDir>/originalimage/cammer<c><d>" of every camera and
// detection the pictures `copy` copied (and the sub-folders it copied that
// are then empty), each only while the file at its name is the one copied;
// what the copy did not copy stays, and so do the folders themselves.
Cleared clearOriginals(const QString& installDir, int cameras, int detections, const Result& copy);

} // namespace InstallExport
