#include "settings/InstallExport.h"

#include "platform/SmallFile.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <unistd.h>

namespace InstallExport {

namespace {

struct Item {
    QString relative;
    qint64 size = 0;
};

// The files below `root` (hidden ones too), relative to it; folders inside
// `skip` are left out, and so are links, which could lead outside.
QList<Item> filesBelow(const QString& root, const QString& skip, QStringList* folders)
{
    QList<Item> items;
    QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString abs = QDir::cleanPath(info.absoluteFilePath());
        if (!skip.isEmpty() && (abs == skip || abs.startsWith(skip + QLatin1Char('/'))))
            continue;
        if (info.isSymLink()) {
            qWarning().noquote() << "export: link not copied:" << path;
            continue;
        }
        if (info.isDir())
            folders->append(base.relativeFilePath(path));
        else if (info.isFile())
            items.append({base.relativeFilePath(path), info.size()});
    }
    return items;
}

} // namespace

Result copyToDrive(const QString& installDir, const QString& drive, const QString& stamp,
                   const UpdatePackage::Progress& progress)
{
    Result r;
    const QString source = QDir::cleanPath(QDir(installDir).absolutePath());
    const QString stampFolder = QDir(drive).filePath(stamp);
    r.folder = QDir(stampFolder).filePath(QDir(source).dirName());
    QStringList folders;
    const QList<Item> items = filesBelow(source, QDir::cleanPath(QDir(drive).absolutePath()), &folders);
    qint64 total = 0;
    for (const Item& item : items)
        total += item.size;

    QDir target(r.folder);
    if (!QDir().mkpath(r.folder)) {
        r.error = QStringLiteral("%1 cannot be created").arg(r.folder);
        return r;
    }
    for (const QString& folder : folders) {
        if (!target.mkpath(folder)) {
            r.error = QStringLiteral("%1 cannot be created").arg(target.filePath(folder));
            return r;
        }
    }
    qint64 before = 0;
    for (const Item& item : items) {
        QFile from(QDir(source).filePath(item.relative));
        QFile to(target.filePath(item.relative));
        if (!from.open(QIODevice::ReadOnly)) {
            r.error = QStringLiteral("%1 cannot be read").arg(from.fileName());
            return r;
        }
        if (!to.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            r.failure = WriteFailure::fromMessage(to.errorString().toLocal8Bit());
            r.error = QStringLiteral("%1 cannot be written: %2").arg(to.fileName(), to.errorString());
            return r;
        }
        const bool copied = UpdatePackage::copyData(
            from, to,
            [&](qint64 done) {
                if (progress && total > 0)
                    progress(int((before + done) * 100 / total));
            },
            &r.error, &r.failure);
        if (!copied)
            return r;
        if (!flushWhole(to, &r.failure)) {
            r.error = QStringLiteral("%1 cannot be written: %2").arg(to.fileName(), r.failure.message);
            return r;
        }
        // On the drive itself, not in its cache, before any original goes.
        if (::fsync(to.handle()) != 0) {
            r.failure = WriteFailure::fromErrno(errno);
            r.error = QStringLiteral("%1 cannot be flushed to the drive: %2").arg(to.fileName(), r.failure.message);
            return r;
        }
        to.close();
        if (to.error() != QFileDevice::NoError || QFileInfo(to.fileName()).size() != from.size()) {
            r.error = QStringLiteral("%1 holds %2 of %3 bytes")
                          .arg(to.fileName())
                          .arg(QFileInfo(to.fileName()).size())
                          .arg(from.size());
            return r;
        }
        before += from.size();
        ++r.files;
        r.bytes += from.size();
    }
    // Every folder's entries too, the copy's own folder and the stamp's.
    folders << QString() << QStringLiteral("..") << QStringLiteral("../..");
    for (const QString& folder : folders) {
        if (!SmallFile::flushToDisk(QDir::cleanPath(target.filePath(folder)), &r.error)) {
            r.failure = WriteFailure::fromMessage(r.error.toLocal8Bit());
            return r;
        }
    }
    if (progress)
        progress(100);
    r.ok = true;
    return r;
}

void clearOriginals(const QString& installDir, int cameras, int detections)
{
    for (int c = 1; c <= cameras; ++c) {
        for (int d = 1; d <= detections; ++d) {
            QDir folder(QDir(installDir).filePath(QStringLiteral("originalimage/cammer%1%2").arg(c).arg(d)));
            if (!folder.exists())
                continue;
            const QFileInfoList entries =
                folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QFileInfo& e : entries) {
                const bool gone = e.isDir() && !e.isSymLink() ? QDir(e.absoluteFilePath()).removeRecursively()
                                                                : QFile::remove(e.absoluteFilePath());
                if (!gone)
                    qWarning().noquote() << "export: picture not removed:" << e.absoluteFilePath();
            }
        }
    }
}

} // namespace InstallExport
