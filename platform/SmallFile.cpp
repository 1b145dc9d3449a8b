#include "platform/SmallFile.h"

#include "platform/LeftoverFiles.h"
#include "platform/StagedFile.h"
#include "platform/TemporaryName.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file a write of `path` replaces: a symbolic link is followed to the
// file it names, so that the link itself stays.
QString replacedFile(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 32 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

mode_t modeOf(QFileDevice::Permissions p)
{
    mode_t m = 0;
    if (p & (QFileDevice::ReadOwner | QFileDevice::ReadUser)) m |= S_IRUSR;
    if (p & (QFileDevice::WriteOwner | QFileDevice::WriteUser)) m |= S_IWUSR;
    if (p & (QFileDevice::ExeOwner | QFileDevice::ExeUser)) m |= S_IXUSR;
    if (p & QFileDevice::ReadGroup) m |= S_IRGRP;
    if (p & QFileDevice::WriteGroup) m |= S_IWGRP;
    if (p & QFileDevice::ExeGroup) m |= S_IXGRP;
    if (p & QFileDevice::ReadOther) m |= S_IROTH;
    if (p & QFileDevice::WriteOther) m |= S_IWOTH;
    if (p & QFileDevice::ExeOther) m |= S_IXOTH;
    return m;
}

} // namespace

namespace SmallFile {

namespace {

// write(); the reason goes into `error` when given, else into the log.
bool writeReplacing(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions,
                    QString* error)
{
    const QString file = replacedFile(path);
    const QByteArray native = QFile::encodeName(file);
    // The file's own permissions stay unless the caller gives others; a new
    // file gets the usual ones (the process's umask applied).
    struct stat existing {};
    const bool explicitMode = bool(permissions);
    const bool keepMode = !explicitMode && ::stat(native.constData(), &existing) == 0;
    const auto failed = [&](const char* what) {
        const QString why =
            QStringLiteral("%1 cannot be written (%2): %3").arg(path, QLatin1String(what), systemError(errno));
        if (error)
            *error = why;
        else
            qCritical().noquote() << why;
        return false;
    };

    StagedFile staged(file, data,
                      explicitMode ? int(modeOf(permissions)) : keepMode ? int(existing.st_mode & 07777) : -1);
    if (!staged.commit()) {
        errno = staged.errorNumber();
        return failed(staged.failedStep());
    }
    return true;
}

} // namespace

bool write(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions)
{
    return writeReplacing(path, data, permissions, nullptr);
}

bool write(const QString& path, const QByteArray& data, QString* error)
{
    return writeReplacing(path, data, {}, error);
}

int removeOrphanTemporaries(const QString& path, const QString& within)
{
    // The temporaries of write() carry the marker of TemporaryName beside
    // the file it replaces: the name itself, or the file a link there names.
    const QString root = within.isEmpty() ? QString() : QFileInfo(within).canonicalFilePath();
    // Whether `folder` (its links resolved) lies in `within`; "" when not.
    const auto inside = [&root](const QString& folder) {
        const QString real = QFileInfo(folder).canonicalFilePath();
        const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        return !root.isEmpty() && !real.isEmpty() && (real == root || real.startsWith(prefix)) ? real : QString();
    };
    const QFileInfo name(path);
    const QString what = QStringLiteral("temporary file");
    int removed = 0;
    const QString nameFolder = within.isEmpty() ? name.absolutePath() : inside(name.absolutePath());
    if (!nameFolder.isEmpty())
        removed += LeftoverFiles::remove(nameFolder, TemporaryName::of(name.fileName()), what);
    if (within.isEmpty() || !name.isSymLink())
        return removed;
    const QFileInfo target(replacedFile(path));
    const QString targetFolder = target.isSymLink() ? QString() : inside(target.absolutePath());
    if (targetFolder.isEmpty() || (targetFolder == nameFolder && target.fileName() == name.fileName()))
        return removed; // beside a file elsewhere: never touched
    return removed + LeftoverFiles::remove(targetFolder, TemporaryName::of(target.fileName()), what);
}

bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

bool flushToDisk(const QString& path, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int why = errno;
        *error = QStringLiteral("%1 cannot be flushed to the disk: %2").arg(path, systemError(why));
        if (fd >= 0)
            ::close(fd);
        errno = why;
        return false;
    }
    ::close(fd);
    return true;
}

namespace {

// Reads at most `limit` bytes of the regular file at `path` without ever
// waiting or following a link; one byte more than `limit` when `probe`, so
// that the caller sees a file larger than that. Nothing with the reason in
// `why` (and `missing` set when there is no file at all) otherwise.
std::optional<QByteArray> readNoWait(const QString& path, qint64 limit, bool probe, QString* why, bool* missing)
{
    *missing = false;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        *missing = error == ENOENT || error == ENOTDIR;
        *why = error == ELOOP ? QStringLiteral("%1 is a symbolic link; it is not followed").arg(path)
                              : QStringLiteral("%1 cannot be read: %2").arg(path, systemError(error));
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("%1 is no regular file; it is not read").arg(path);
        ::close(fd);
        return std::nullopt;
    }
    // Read in pieces, so that what is held never exceeds what the file has.
    const qint64 most = limit + (probe ? 1 : 0);
    QByteArray data;
    while (data.size() < most) {
        const qint64 piece = qMin<qint64>(most - data.size(), 64 * 1024);
        const int had = data.size();
        data.resize(had + int(piece));
        const ssize_t n = ::read(fd, data.data() + had, size_t(piece));
        const int error = errno;
        data.truncate(had + int(qMax<ssize_t>(n, 0)));
        if (n < 0 && error == EINTR)
            continue;
        if (n < 0) {
            *why = QStringLiteral("%1 cannot be read: %2").arg(path, systemError(error));
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
    }
    ::close(fd);
    return data;
}

// Small files only: the bound caps what a caller may ask for.
constexpr qint64 kSmallFileCap = qint64(16) << 20;

} // namespace

std::optional<QByteArray> readRegular(const QString& path, qint64 maxBytes)
{
    QString why;
    bool missing = false;
    const std::optional<QByteArray> data = readNoWait(path, qBound<qint64>(0, maxBytes, kSmallFileCap), false, &why, &missing);
    if (!data && !missing)
        qWarning().noquote() << why;
    return data;
}

std::optional<QByteArray> readRegularWhole(const QString& path, qint64 maxBytes, QString* why)
{
    bool missing = false;
    const qint64 limit = qBound<qint64>(0, maxBytes, kSmallFileCap);
    std::optional<QByteArray> data = readNoWait(path, limit, true, why, &missing);
    if (data && data->size() > limit) {
        *why = QStringLiteral("%1 holds more than %2 bytes; it is not read").arg(path).arg(limit);
        return std::nullopt;
    }
    return data;
}

} // namespace SmallFile
