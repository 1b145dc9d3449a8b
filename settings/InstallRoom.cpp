#include "settings/InstallRoom.h"

#include "platform/PendingPackage.h"
#include "platform/TemporaryName.h"
#include "settings/InstallClaim.h"
#include "settings/InstallKeptStage.h"
#include "settings/InstallManifest.h"
#include "settings/InstallReserve.h"
#include "startup/UpdateOutcomeRecord.h"

#include <QFile>

namespace {

const QByteArray kStagingStem = QByteArrayLiteral("newupdate");
// The installation's log folder (LogManager) and what a run adds to it:
// glog's info, warning and error files and a link to each, and the name
// the earlier run's info file is archived under.
const QByteArray kLogFolder = QByteArrayLiteral("cnt_net/workspace/log");
constexpr int kLogNames = 7;
constexpr int kLogNameLength = 48;
constexpr int kLogFiles = 3;
constexpr int kLogLinks = 3;
constexpr qint64 kLogFileBytes = 16 * 1024;

// The name in the staging folder of the `n`-th folder made (PackageStage).
int madeFolderNameLength(int n) { return 1 + QByteArray::number(n).size(); }

} // namespace

InstallRoom::InstallRoom() : staging_(TemporaryName::beside(kStagingStem)) {}

InstallRoom::InstallRoom(const DiskRoom& disk, int committingNames, bool ownFilesHeld)
    : disk_(disk), staging_(TemporaryName::beside(kStagingStem))
{
    // The staging folder, made (not there yet) with its name, the manifest
    // in it, and the name it is kept under.
    disk_.takeEntry(staging_, 0, true);
    ownFolders_ = disk_.foldersMade();
    disk_.take(0, false);
    disk_.takeName(staging_, InstallManifest::name().size());
    manifest_ = InstallManifest::fixedBytes();
    disk_.grow(0, manifest_);
    disk_.takeName(QByteArray(), InstallKeptStage::name().size());
    if (committingNames > 0)
        disk_.takeName(QByteArray(), committingNames);
    takeReserve();
    if (!ownFilesHeld)
        takeOwnFiles();
}

InstallRoom InstallRoom::forFinish(const DiskRoom& disk, const QByteArray& staging)
{
    InstallRoom room;
    room.disk_ = disk;
    room.staging_ = staging;
    room.takeReserve();
    room.takeOwnFiles();
    return room;
}

InstallRoom InstallRoom::forPackage(const QString& installDir, const QString& kind)
{
    const QByteArray committing = QFile::encodeName(PendingPackage::prefix() + kind) + InstallClaim::kCommittingMark;
    return InstallRoom(DiskRoom::of(installDir), committing.size());
}

QByteArray InstallRoom::stagingStem() { return kStagingStem; }

void InstallRoom::takeReserve()
{
    const QByteArray reserve = InstallReserve::name();
    disk_.take(0, true);
    disk_.takeName(QByteArray(), reserve.size());
    for (int n = 0; n < InstallReserve::kFiles; ++n) {
        disk_.take(InstallReserve::kFileBytes, false);
        disk_.takeName(reserve, QByteArray::number(n).size());
    }
}

void InstallRoom::takeOwnFiles()
{
    // The run's own log files and links, and the temporary of its outcome
    // record beside the record.
    for (int n = 0; n < kLogFiles; ++n)
        disk_.take(kLogFileBytes, false);
    for (int n = 0; n < kLogLinks; ++n)
        disk_.take(0, false);
    for (int n = 0; n < kLogNames; ++n)
        disk_.takeName(kLogFolder, kLogNameLength);
    disk_.take(UpdateOutcomeRecord::kMaxBytes, false);
    disk_.takeName(QByteArray(), int(TemporaryName::beside(QFile::encodeName(UpdateOutcomeRecord::fileName())).size()));
}

void InstallRoom::takeMadeFolders(int made)
{
    // Each folder made is made in the staging folder first.
    for (int n = made; n < disk_.foldersMade(); ++n)
        disk_.takeName(staging_, madeFolderNameLength(n - ownFolders_));
}

bool InstallRoom::takeEntry(const QByteArray& path, qint64 size, bool folder, int index)
{
    const int made = disk_.foldersMade();
    disk_.takeEntry(path, size, folder);
    takeMadeFolders(made);
    // A file is staged under its number; the manifest takes its line.
    const QByteArray staged = folder ? QByteArray() : QByteArray::number(index);
    if (!folder)
        disk_.takeName(staging_, staged.size());
    const qint64 manifest = manifest_ + InstallManifest::lineBytes(path, folder, staged);
    disk_.grow(manifest_, manifest);
    manifest_ = manifest;
    return disk_.fits();
}

bool InstallRoom::takeMove(const QByteArray& path, bool folder)
{
    const int made = disk_.foldersMade();
    disk_.takePlace(path, folder);
    takeMadeFolders(made);
    return disk_.fits();
}
