#include "platform/SmallFile.h"

#include "platform/FileSteps.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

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

} // namespace

namespace SmallFile {

bool write(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions)
{
    QSaveFile f(path);
    const bool opened = f.open(QIODevice::WriteOnly) && (!permissions || f.setPermissions(permissions));
    const bool written = opened && f.write(data) == data.size();
    if (written)
        FileSteps::passed("small file: temporary written");
    if (!written || !f.commit()) {
        qCritical().noquote() << QStringLiteral("%1 cannot be written: %2").arg(path, f.errorString());
        return false;
    }
    syncFolder(QFileInfo(path).absolutePath());
    FileSteps::passed("small file: renamed");
    return true;
}

int removeOrphanTemporaries(const QString& path)
{
    // The temporaries of write() are named "<file>.XXXXXX".
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    const QRegularExpression pattern(QStringLiteral("^%1\\.[A-Za-z0-9]{6}$")
                                         .arg(QRegularExpression::escape(info.fileName())));
    int removed = 0;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (!pattern.match(name).hasMatch())
            continue;
        if (QFile::remove(folder.filePath(name))) {
            ++removed;
            qWarning().noquote() << "removed the unfinished temporary file" << folder.filePath(name);
        } else {
            qWarning().noquote() << "the unfinished temporary file" << folder.filePath(name) << "cannot be removed";
        }
    }
    return removed;
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

std::optional<QByteArray> readRegular(const QString& path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR)
            qWarning().noquote() << QStringLiteral("%1 cannot be read: %2").arg(path, systemError(error));
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        qWarning().noquote() << QStringLiteral("%1 is no regular file; it is not read").arg(path);
        ::close(fd);
        return std::nullopt;
    }
    // Small files only: the bound caps what a caller may ask for.
    QByteArray data(int(qBound<qint64>(0, maxBytes, qint64(16) << 20)), '\0');
    qint64 got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            qWarning().noquote() << QStringLiteral("%1 cannot be read: %2").arg(path, systemError(error));
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    data.truncate(int(got));
    return data;
}

} // namespace SmallFile
