#pragma once
// The download of an update package from the update server into the
// installation, run off the GUI thread. The package is received into
// "newupdate<kind>.part" (free space checked first, its length checked
// against Content-Length, and, where the server publishes "<name>.sha256",
// its SHA-256 against that; a rar package needs that checksum; then the
// archive is read through as the installer reads it, PackageCheck),
// flushed to the disk, and only then is the installation backed up (the
// earlier back-up removed once the new one has its name, InstallBackup), the
// room of the package's installation counted again with the back-up on the
// disk (a package the installer then has no room for is not placed), and
// the part made the one pending package in place of any other
// (PendingPackage). A failed download leaves the installation, its packages
// and the back-up as they were, except that a package failing the second
// count leaves the new back-up, and a folder the disk cannot flush at the
// package's last rename no package (PendingPackage::place); a cut one
// leaves the earlier back-up or the new one, the earlier package or the new
// one, as the next start sorts it.

#include "platform/WriteFailure.h"
#include "settings/PackageCheck.h"
#include "settings/UpdatePackage.h"

#include <QByteArray>
#include <QString>

namespace UpdateDownload {

constexpr int kDownloadWaitMs = 30000;
constexpr int kTransferTimeoutMs = 3000;

struct Request {
    QString name;         // the package name as listed
    QString url;
    QString checksumUrl;  // "" when the listing publishes none
    QString installDir;   // the installation folder; its parent holds the back-up
};

struct Result {
    bool ok = false;
    bool verified = false;  // checked against a published checksum
    QString file;
    QString error;
    // Why the package itself was refused (PackageCheck), for the operator.
    PackageCheck::Refusal refusal = PackageCheck::Refusal::None;
    // Why the package or the back-up could not be written, for the operator.
    WriteFailure failure;
    bool backupFailed = false;  // the back-up of the installation was not made
};

// Blocks until the download ended; call it from a worker thread.
Result downloadPackage(const Request& request, const UpdatePackage::Progress& progress = {});

// The SHA-256 a checksum file ("<hex>  <name>") names, in lower case: its
// first word when that is 64 hex digits, else empty.
QByteArray checksumOf(const QByteArray& text);

// Removes the back-ups "<installation name>-*.tar.gz" beside the
// installation, except `keep`.
void deleteBackupFile(const QString& installDir, const QString& keep = QString());
// Archives the installation (without its update packages) into
// "<parent>/<installation name>-<time>.tar.gz" (InstallBackup::make): the
// previous back-ups are removed only once the new one has its name. Returns
// the back-up, "" when it failed (why in `error` and `failure`).
QString backUpPackage(const QString& installDir, QString* error, WriteFailure* failure = nullptr);
// Removes every "newupdate.*" of the installation, except `keep`.
void deleteFile(const QString& installDir, const QString& keep = QString());

} // namespace UpdateDownload
