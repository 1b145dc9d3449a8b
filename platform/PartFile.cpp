/*
 * Puts a file in place in one step: the bytes go to a sibling ".part" file, are flushed, and the
 * part is renamed over the final name, whose folder is flushed last. The writing function ends in
 * the renaming one, which also serves callers that already have a finished part. On failure the
 * two differ in who cleans up: the rename alone leaves that to its caller, the full write does it
 * itself. A separate sweep removes parts that an interrupted run left.
 */
#include "platform/PartFile.h"

#include "platform/FileSteps.h"
#include "platform/SmallFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PartFile {

namespace {
const QString kSuffix = QStringLiteral(".part");
}

QString of(const QString& finalPath) { return finalPath + kSuffix; }

// `error` must not be null, as it is written without a check; `renamed` may be.
bool replace(const QString& part, const QString& finalPath, QString* error, bool* renamed)
{
    if (renamed)
        *renamed = false;
    // QFile::rename refuses an existing target; rename(2) replaces it in one step.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        // Saved at once, because building the message may itself change errno.
        const int why = errno;
        *error = QStringLiteral("%1 cannot be renamed to %2: %3")
                     .arg(part, finalPath, QString::fromLocal8Bit(std::strerror(why)));
        errno = why; // for the caller that wants the number
        return false;
    }
    if (renamed)
        *renamed = true;
    // Until its folder is on the disk, a power loss may take the rename back.
    const QString folder = QFileInfo(finalPath).absolutePath();
    if (!SmallFile::syncFolder(folder)) {
        const int why = errno;
        *error = QStringLiteral("%1 was renamed to %2, but the folder cannot be flushed to the disk: %3")
                     .arg(part, finalPath, QString::fromLocal8Bit(std::strerror(why)));
        errno = why;
        return false;
    }
    FileSteps::passed("part file: renamed over its name");
    return true;
}

bool write(const QString& finalPath, const QByteArray& data, QString* error, int* errorNumber)
{
    const QString part = of(finalPath);
    const QByteArray name = QFile::encodeName(part);
    // The error number comes in by value, so the close and unlink here cannot alter what is
    // reported. An `fd` of -1 means there is no descriptor to close.
    const auto fail = [&](const QString& what, int why, int fd) {
        if (errorNumber)
            *errorNumber = why;
        *error = QStringLiteral("%1 cannot be %2: %3").arg(part, what, QString::fromLocal8Bit(std::strerror(why)));
        if (fd >= 0)
            ::close(fd);
        ::unlink(name.constData());
        return false;
    };
    // O_TRUNC empties a part left by an earlier run, so none of its bytes can trail the new data.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(QStringLiteral("created"), errno, -1);
    FileSteps::passed("part file: opened");
    // In pieces, each one reported: a cut may leave any part of the part.
    constexpr qint64 kPiece = 64 * 1024;
    // 150000 bytes go out as 65536, 65536 and 18928. A short write only advances `done` by what
    // was taken, and the next round starts there. Empty data skips the loop and yields an empty
    // file.
    for (qint64 done = 0; done < data.size();) {
        const qint64 piece = std::min<qint64>(kPiece, data.size() - done);
        const ssize_t n = ::write(fd, data.constData() + done, size_t(piece));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno, so ENOSPC is reported in its stead.
        if (n <= 0)
            return fail(QStringLiteral("written"), n < 0 ? errno : ENOSPC, fd);
        done += n;
        FileSteps::passed("part file: piece written");
    }
    // Must come before the rename: otherwise a power loss could leave the final name on a file
    // whose bytes never reached the disk.
    if (::fsync(fd) != 0)
        return fail(QStringLiteral("flushed to disk"), errno, fd);
    FileSteps::passed("part file: flushed to disk");
    // After a failed close the descriptor is not closed again, hence -1: its number may already
    // belong to another file.
    if (::close(fd) != 0)
        return fail(QStringLiteral("closed"), errno, -1);
    struct stat before {};
    const QByteArray target = QFile::encodeName(finalPath);
    // Asked before the rename, since afterwards the name exists either way. lstat counts a
    // dangling link as there.
    const bool wasThere = ::lstat(target.constData(), &before) == 0;
    bool renamed = false;
    if (!replace(part, finalPath, error, &renamed)) {
        const int why = errno;
        if (errorNumber)
            *errorNumber = why;
        // Not renamed: the part goes. Renamed where nothing was: the new file goes. Renamed over
        // an earlier file: the new one stays, as removing it would leave neither.
        if (!renamed) {
            ::unlink(name.constData());
        } else if (!wasThere) {
            // The new file goes again, so that what is told (not written)
            // is what the running program and its next start find.
            if (::unlink(target.constData()) == 0)
                SmallFile::syncFolder(QFileInfo(finalPath).absolutePath());
            else
                qWarning().noquote() << finalPath << "whose folder cannot be flushed cannot be removed either:"
                                     << QString::fromLocal8Bit(std::strerror(errno));
        }
        // The clean-up above may have changed errno; the caller gets the number of the step that
        // failed.
        errno = why;
        return false;
    }
    return true;
}

int removeLeftovers(const QString& folder, const QString& prefix)
{
    const QDir dir(folder);
    int removed = 0;
    // `prefix` becomes part of a wildcard pattern: "newupdate" matches "newupdate.zip.part" but
    // not "newupdate.zip.ready". Folders are not listed, so one of such a name stays.
    for (const QFileInfo& e : dir.entryInfoList({prefix + QLatin1Char('*') + kSuffix},
                                                QDir::Files | QDir::Hidden | QDir::System)) {
        if (QFile::remove(e.filePath())) {
            ++removed;
            qWarning().noquote() << "removed the unfinished file" << e.filePath() << "of a copy cut short";
        } else {
            qWarning().noquote() << "the unfinished file" << e.filePath() << "cannot be removed";
        }
    }
    return removed;
}

} // namespace PartFile
