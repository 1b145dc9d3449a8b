#include "settings/UpdateDownload.h"

#include "platform/InstallBackup.h"
#include "platform/PartFile.h"
#include "platform/PendingPackage.h"
#include "settings/HttpGet.h"
#include "settings/PackageCheck.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

namespace UpdateDownload {

namespace {

constexpr qint64 kReserveBytes = qint64(16) << 20;  // left free beside a package
constexpr qint64 kMaxChecksumBytes = 4096;
const QString kPrefix = QStringLiteral("newupdate");

} // namespace

QByteArray checksumOf(const QByteArray& text)
{
    const QByteArray word = text.trimmed().split(' ').value(0).split('\t').value(0).trimmed().toLower();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(QString::fromLatin1(word)).hasMatch() ? word : QByteArray();
}

void deleteBackupFile(const QString& installDir, const QString& keep) { InstallBackup::removeOthers(installDir, keep); }

void deleteFile(const QString& installDir, const QString& keep) { PendingPackage::removeOthers(installDir, keep); }

QString backUpPackage(const QString& installDir, QString* error, WriteFailure* failure)
{
    return InstallBackup::make(installDir, error, failure);
}

Result downloadPackage(const Request& request, const UpdatePackage::Progress& progress)
{
    Result r;
    const QString kind = UpdatePackage::kindOf(request.name);
    if (kind.isEmpty()) {
        r.error = QStringLiteral("%1 is none of the package kinds %2")
                      .arg(request.name, UpdatePackage::kinds().join(QLatin1Char(' ')));
        return r;
    }

    QByteArray expected;
    if (!request.checksumUrl.isEmpty()) {
        const HttpGetResult sum =
            httpGet(QUrl(request.checksumUrl), kDownloadWaitMs, kTransferTimeoutMs, kMaxChecksumBytes);
        expected = sum.ok ? checksumOf(sum.body) : QByteArray();
        if (expected.isEmpty()) {
            r.error = QStringLiteral("checksum %1 cannot be read: %2")
                          .arg(request.checksumUrl, sum.ok ? QStringLiteral("no SHA-256") : sum.error);
            return r;
        }
    } else {
        qWarning().noquote() << "update: the server publishes no checksum for" << request.name
                             << "- the download is not verified";
    }

    r.file = QDir(request.installDir).filePath(kPrefix + kind);
    QFile part(PartFile::of(r.file));
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        r.failure = WriteFailure::fromMessage(part.errorString().toLocal8Bit());
        r.error = QStringLiteral("path error: %1 cannot be created: %2").arg(part.fileName(), part.errorString());
        return r;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QString sinkError;
    const HttpGetResult got = httpGet(
        QUrl(request.url), kDownloadWaitMs, kTransferTimeoutMs, 0,
        [&](const QByteArray& data, qint64 received, qint64 length) {
            if (received == 0) {
                const QStorageInfo disk(request.installDir);
                if (length > 0 && disk.isValid() && disk.bytesAvailable() < length + kReserveBytes) {
                    sinkError = QStringLiteral("%1 has %2 bytes free, the package needs %3")
                                    .arg(request.installDir)
                                    .arg(disk.bytesAvailable())
                                    .arg(length);
                    r.failure = WriteFailure{WriteFailure::Reason::NoSpace, sinkError};
                    return false;
                }
                return true;
            }
            if (!writeWhole(part, data, &r.failure)) {
                sinkError = QStringLiteral("%1 cannot be written: %2").arg(part.fileName(), r.failure.message);
                return false;
            }
            hash.addData(data);
            if (progress && length > 0)
                progress(int(qMin(received, length) * 90 / length));
            return true;
        });
    const auto fail = [&](const QString& why) {
        r.error = why;
        part.close();
        part.remove();
        return r;
    };
    if (!got.finished)
        qWarning() << "error";
    if (!got.ok)
        return fail(sinkError.isEmpty() ? got.error : sinkError);
    if (!flushWhole(part, &r.failure))
        return fail(QStringLiteral("%1 cannot be written: %2").arg(part.fileName(), r.failure.message));
    if (got.contentLength >= 0 && part.size() != got.contentLength)
        return fail(QStringLiteral("%1 bytes received of %2").arg(part.size()).arg(got.contentLength));
    if (!expected.isEmpty()) {
        if (hash.result().toHex() != expected)
            return fail(QStringLiteral("checksum mismatch for %1").arg(request.name));
        r.verified = true;
    }
    // No published checksum vouches for the bytes: the archive itself must,
    // read through to its end with every check it carries. A length that
    // matches says only that as many bytes came as were sent.
    // libarchive does not check a rar entry's data against the checksum the
    // archive carries: without a published checksum nothing says it came whole.
    if (!r.verified && kind == QLatin1String(".rar")) {
        r.refusal = PackageCheck::Refusal::Unsupported;
        return fail(QStringLiteral("%1 came without a checksum; a rar package is installed only when its published "
                                   "checksum verifies it")
                        .arg(request.name));
    }
    // Whether verified or not, a package is read as the installer will read
    // it: a checksum from the same server says the bytes came as published,
    // not that installing them stays inside the installation.
    const PackageCheck::Verdict checked = PackageCheck::check(part.fileName(), kind, request.installDir);
    if (checked.refused()) {
        r.refusal = checked.refusal;
        return fail(QStringLiteral("%1 is refused: %2").arg(request.name, checked.why));
    }
    if (!checked.ok()) {
        r.failure = UpdatePackage::unfinishedFailure(checked);
        return fail(QStringLiteral("%1 cannot be checked: %2").arg(request.name, checked.why));
    }

    QString backupError;
    const QString backup = backUpPackage(request.installDir, &backupError, &r.failure);
    if (backup.isEmpty()) {
        r.backupFailed = true;
        return fail(backupError);
    }
    // The back-up lies beside the installation, as a rule on its disk: the
    // room the installation needs is counted again with the back-up made.
    const PackageCheck::Verdict room = PackageCheck::check(part.fileName(), kind, request.installDir);
    if (!room.ok()) {
        r.refusal = room.refusal;
        r.failure = UpdatePackage::unfinishedFailure(room);
        return fail(QStringLiteral("%1 is not placed: with the back-up %2 made, %3")
                        .arg(request.name, backup, room.why));
    }
    if (progress)
        progress(95);
    // The new package takes the place of the one pending, of whatever kind.
    if (!UpdatePackage::commitPart(part, got.contentLength, r.file, &r.error, &r.failure))
        return r;
    if (progress)
        progress(100);
    qInfo().noquote() << "update: package" << request.name << "saved as" << r.file << "back-up" << backup
                      << (r.verified ? "checksum verified" : "not verified");
    r.ok = true;
    return r;
}

} // namespace UpdateDownload
