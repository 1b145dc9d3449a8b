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
#include <unistd.h>

namespace PartFile {

namespace {
const QString kSuffix = QStringLiteral(".part");
}

QString of(const QString& finalPath) { return finalPath + kSuffix; }

bool replace(const QString& part, const QString& finalPath, QString* error)
{
    // QFile::rename refuses an existing target; rename(2) replaces it in one step.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        const int why = errno;
        *error = QStringLiteral("%1 cannot be renamed to %2: %3")
                     .arg(part, finalPath, QString::fromLocal8Bit(std::strerror(why)));
        errno = why; // for the caller that wants the number
        return false;
    }
    SmallFile::syncFolder(QFileInfo(finalPath).absolutePath());
    FileSteps::passed("part file: renamed over its name");
    return true;
}

bool write(const QString& finalPath, const QByteArray& data, QString* error, int* errorNumber)
{
    const QString part = of(finalPath);
    const QByteArray name = QFile::encodeName(part);
    const auto fail = [&](const QString& what, int why, int fd) {
        if (errorNumber)
            *errorNumber = why;
        *error = QStringLiteral("%1 cannot be %2: %3").arg(part, what, QString::fromLocal8Bit(std::strerror(why)));
        if (fd >= 0)
            ::close(fd);
        ::unlink(name.constData());
        return false;
    };
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(QStringLiteral("created"), errno, -1);
    FileSteps::passed("part file: opened");
    // In pieces, each one reported: a cut may leave any part of the part.
    constexpr qint64 kPiece = 64 * 1024;
    for (qint64 done = 0; done < data.size();) {
        const qint64 piece = std::min<qint64>(kPiece, data.size() - done);
        const ssize_t n = ::write(fd, data.constData() + done, size_t(piece));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(QStringLiteral("written"), n < 0 ? errno : ENOSPC, fd);
        done += n;
        FileSteps::passed("part file: piece written");
    }
    if (::fsync(fd) != 0)
        return fail(QStringLiteral("flushed to disk"), errno, fd);
    FileSteps::passed("part file: flushed to disk");
    if (::close(fd) != 0)
        return fail(QStringLiteral("closed"), errno, -1);
    if (!replace(part, finalPath, error)) {
        if (errorNumber)
            *errorNumber = errno;
        ::unlink(name.constData());
        return false;
    }
    return true;
}

int removeLeftovers(const QString& folder, const QString& prefix)
{
    const QDir dir(folder);
    int removed = 0;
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
