#include "settings/PackageStage.h"

#include "platform/FileSteps.h"
#include "platform/TemporaryName.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kStem = QByteArrayLiteral("newupdate");
constexpr mode_t kStageMode = 0700;
constexpr mode_t kFileMode = 0644;
constexpr mode_t kRunMode = 0755;

QString systemError(int why) { return QString::fromLocal8Bit(std::strerror(why)); }

bool isNumber(const char* name)
{
    if (!*name)
        return false;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

// Removes the files named by a number in the staging folder `name` of
// `parent`, then the folder; nothing else it may hold, and no link is
// followed. False with the reason when the folder stays.
bool removeStage(int parent, const QByteArray& name, QString* why)
{
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = systemError(errno);
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        *why = systemError(errno);
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        struct stat st {};
        if (!isNumber(e->d_name) || ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(fd, e->d_name, 0) == 0)
            FileSteps::passed("install: staged file removed");
    }
    ::closedir(dir);
    if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) != 0) {
        *why = systemError(errno);
        return false;
    }
    FileSteps::passed("install: staging folder removed");
    return true;
}

} // namespace

PackageStage::PackageStage(const InstallTree& tree) : tree_(tree)
{
    name_ = TemporaryName::beside(kStem);
    if (::mkdirat(tree_.fd(), name_.constData(), kStageMode) != 0) {
        error_ = QStringLiteral("the staging folder %1 cannot be made: %2").arg(QString::fromLatin1(name_), systemError(errno));
        return;
    }
    FileSteps::passed("install: staging folder made");
    fd_ = ::openat(tree_.fd(), name_.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0)
        error_ = QStringLiteral("the staging folder %1 cannot be opened: %2").arg(QString::fromLatin1(name_), systemError(errno));
}

PackageStage::~PackageStage()
{
    if (file_ >= 0)
        ::close(file_);
    if (fd_ >= 0) {
        QString ignored;
        remove(&ignored);
    }
}

bool PackageStage::fail(const QString& why)
{
    error_ = why;
    if (file_ >= 0)
        ::close(file_);
    file_ = -1;
    return false;
}

bool PackageStage::begin(const PackageEntry& entry)
{
    InstallItem item{entry.path, entry.folder, QByteArray()};
    if (!entry.folder) {
        item.staged = QByteArray::number(entry.index);
        const mode_t mode = entry.executable ? kRunMode : kFileMode;
        file_ = ::openat(fd_, item.staged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // The mode exactly, whatever the process's umask.
        if (file_ < 0 || ::fchmod(file_, mode) != 0)
            return fail(QStringLiteral("%1 cannot be staged: %2").arg(PackageCheck::printable(entry.path), systemError(errno)));
    }
    items_.append(item);
    return true;
}

bool PackageStage::data(const char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(file_, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(QStringLiteral("%1 cannot be staged: %2")
                            .arg(PackageCheck::printable(items_.last().path), systemError(n < 0 ? errno : ENOSPC)));
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool PackageStage::end()
{
    const int fd = file_;
    file_ = -1;
    if (::close(fd) != 0)
        return fail(QStringLiteral("%1 cannot be staged: %2").arg(PackageCheck::printable(items_.last().path), systemError(errno)));
    FileSteps::passed("install: file staged");
    return true;
}

bool PackageStage::flush(QString* error) const
{
    // The staging folder was opened before any file was written: a failed
    // write-back of one of them is reported here.
    if (::syncfs(fd_) == 0)
        return true;
    *error = QStringLiteral("the staged files cannot be flushed to the disk: %1").arg(systemError(errno));
    return false;
}

bool PackageStage::remove(QString* error)
{
    if (fd_ < 0)
        return true;
    ::close(fd_);
    fd_ = -1;
    QString why;
    if (!removeStage(tree_.fd(), name_, &why)) {
        *error = QStringLiteral("the staging folder %1 cannot be removed: %2").arg(QString::fromLatin1(name_), why);
        return false;
    }
    return tree_.sync(error);
}

int PackageStage::removeLeftovers(const InstallTree& tree)
{
    const QRegularExpression shape = TemporaryName::of(QString::fromLatin1(kStem));
    const int fd = ::openat(tree.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    QList<QByteArray> found;
    while (const dirent* e = ::readdir(dir)) {
        if (shape.match(QString::fromLatin1(e->d_name)).hasMatch())
            found.append(QByteArray(e->d_name));
    }
    ::closedir(dir);
    int removed = 0;
    for (const QByteArray& name : found) {
        QString why;
        if (removeStage(tree.fd(), name, &why)) {
            ++removed;
            qWarning().noquote() << "install: removed the staging folder" << name << "of an installation cut short";
        } else {
            qWarning().noquote() << "install: the staging folder" << name << "cannot be removed:" << why;
        }
    }
    QString error;
    if (removed > 0 && !tree.sync(&error))
        qWarning().noquote() << "install:" << error;
    return removed;
}
