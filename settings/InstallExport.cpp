#include "settings/InstallExport.h"

#include "platform/FileSteps.h"
#include "platform/SmallFile.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace InstallExport {

const QString kOriginals = QStringLiteral("originalimage");

namespace {

qint64 changedNs(const struct stat& st) { return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

// Whether `relative` lies in the folder of the raw pictures.
bool inOriginals(const QString& relative) { return relative.startsWith(kOriginals + QLatin1Char('/')); }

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
    for (const QString& folder : folders)
        if (inOriginals(folder))
            r.originalFolders << folder;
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
        struct stat st {};
        if (!from.open(QIODevice::ReadOnly) || ::fstat(from.handle(), &st) != 0) {
            // Gone since the listing: the picture writer keeps a folder's
            // newest pictures only and renames each from a temporary name,
            // while the cycle goes on under the copy. It is not on the drive.
            struct stat there {};
            if (!from.isOpen() && ::lstat(QFile::encodeName(from.fileName()).constData(), &there) != 0 &&
                errno == ENOENT) {
                qInfo().noquote() << "export: gone since it was listed, not copied:" << from.fileName();
                total -= item.size;
                continue;
            }
            r.error = QStringLiteral("%1 cannot be read").arg(from.fileName());
            return r;
        }
        if (!to.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            r.failure = WriteFailure::fromMessage(to.errorString().toLocal8Bit());
            r.error = QStringLiteral("%1 cannot be written: %2").arg(to.fileName(), to.errorString());
            return r;
        }
        // The bytes copied: a file the monitor writes on (a log, a store's
        // write-ahead log) may have grown since, which the copy need not hold.
        qint64 bytes = 0;
        const bool copied = UpdatePackage::copyData(
            from, to,
            [&](qint64 done) {
                bytes = done;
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
        FileSteps::passed("export: copy flushed");
        to.close();
        if (to.error() != QFileDevice::NoError || QFileInfo(to.fileName()).size() != bytes) {
            r.error = QStringLiteral("%1 holds %2 of %3 bytes")
                          .arg(to.fileName())
                          .arg(QFileInfo(to.fileName()).size())
                          .arg(bytes);
            return r;
        }
        before += bytes;
        ++r.files;
        r.bytes += bytes;
        if (inOriginals(item.relative))
            r.originals.append({item.relative, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), changedNs(st)});
        FileSteps::passed("export: file copied");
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

Cleared clearOriginals(const QString& installDir, int cameras, int detections, const Result& copy)
{
    QStringList cleared;
    for (int c = 1; c <= cameras; ++c)
        for (int d = 1; d <= detections; ++d)
            cleared << QStringLiteral("%1/cammer%2%3/").arg(kOriginals).arg(c).arg(d);
    const auto toClear = [&cleared](const QString& relative) {
        return std::any_of(cleared.cbegin(), cleared.cend(),
                           [&relative](const QString& folder) { return relative.startsWith(folder); });
    };
    Cleared out;
    const QDir base(installDir);
    for (const CopiedFile& f : copy.originals) {
        if (!toClear(f.relative))
            continue;
        const QByteArray path = QFile::encodeName(base.filePath(f.relative));
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0)
            continue; // gone meanwhile (the folder keeps its newest pictures only)
        // A picture put at the name since its copy (the writer never stores
        // one under a name that is there, so only from outside) or changed
        // since is not the one on the drive.
        if (!S_ISREG(st.st_mode) || quint64(st.st_dev) != f.device || quint64(st.st_ino) != f.inode ||
            qint64(st.st_size) != f.size || changedNs(st) != f.changedNs) {
            qInfo().noquote() << "export: picture kept, replaced or changed since its copy:" << base.filePath(f.relative);
            ++out.kept;
            continue;
        }
        if (::unlink(path.constData()) != 0) {
            qWarning().noquote() << "export: picture not removed:" << base.filePath(f.relative) << ":"
                                 << QString::fromLocal8Bit(std::strerror(errno));
            ++out.kept;
            continue;
        }
        ++out.removed;
        FileSteps::passed("export: picture removed");
    }
    // The sub-folders it copied, the deepest first: only those left empty go.
    QStringList folders;
    for (const QString& folder : copy.originalFolders)
        if (toClear(folder + QLatin1Char('/')) && !cleared.contains(folder + QLatin1Char('/')))
            folders << folder;
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : folders)
        ::rmdir(QFile::encodeName(base.filePath(folder)).constData());
    return out;
}

} // namespace InstallExport
