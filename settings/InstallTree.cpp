#include "settings/InstallTree.h"

#include "platform/FileSteps.h"
#include "settings/InstallLanding.h"
#include "settings/PackageNames.h"
#include "settings/StoreLanding.h"

#include <QFile>
#include <QMap>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using PackageCheck::Refusal;
using PackageCheck::Verdict;

namespace {

constexpr mode_t kFolderMode = 0755;

QString systemError(int why) { return QString::fromLocal8Bit(std::strerror(why)); }

QString shown(const QByteArray& path) { return PackageCheck::printable(path); }

QByteArray parentOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash);
}

QByteArray lastPartOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// A descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int* out() { return &fd_; }

private:
    int fd_;
};

} // namespace

InstallTree::InstallTree(const QString& folder) : path_(folder)
{
    fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        error_ = QStringLiteral("the installation folder %1 cannot be opened: %2").arg(folder, systemError(errno));
}

InstallTree::~InstallTree()
{
    if (fd_ >= 0)
        ::close(fd_);
}

InstallTree::Walk InstallTree::open(const QByteArray& path, bool make, int* fd, QString* why) const
{
    int current = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) {
        *why = QStringLiteral("the installation folder cannot be opened: %1").arg(systemError(errno));
        return Walk::Blocked;
    }
    const QList<QByteArray> parts = path.isEmpty() ? QList<QByteArray>() : path.split('/');
    for (int i = 0; i < parts.size(); ++i) {
        const QByteArray& part = parts[i];
        int next = ::openat(current, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make) {
            if (::mkdirat(current, part.constData(), kFolderMode) != 0 && errno != EEXIST) {
                *why = QStringLiteral("the folder %1 cannot be made: %2")
                           .arg(shown(parts.mid(0, i + 1).join('/')), systemError(errno));
                ::close(current);
                return Walk::Blocked;
            }
            FileSteps::passed("install: folder made");
            next = ::openat(current, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The mode is 0755 whatever the process's umask; the new entry
            // reaches the disk before anything lands in it.
            if (next >= 0 && (::fchmod(next, kFolderMode) != 0 || ::fsync(current) != 0)) {
                *why = QStringLiteral("the folder %1 cannot be made: %2")
                           .arg(shown(parts.mid(0, i + 1).join('/')), systemError(errno));
                ::close(next);
                ::close(current);
                return Walk::Blocked;
            }
        }
        if (next < 0) {
            const int error = errno;
            if (error == ENOENT) {
                *fd = current;
                return Walk::Missing;
            }
            // O_NOFOLLOW with O_DIRECTORY says ENOTDIR or ELOOP for a link.
            struct stat st {};
            const bool link =
                ::fstatat(current, part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            ::close(current);
            const QByteArray at = parts.mid(0, i + 1).join('/');
            if (link || error == ELOOP) {
                *why = QStringLiteral("%1 is a symbolic link, which is never followed").arg(shown(at));
                return Walk::Link;
            }
            *why = error == ENOTDIR ? QStringLiteral("%1 is no folder").arg(shown(at))
                                    : QStringLiteral("%1 cannot be opened: %2").arg(shown(at), systemError(error));
            return Walk::Blocked;
        }
        ::close(current);
        current = next;
    }
    *fd = current;
    return Walk::Folder;
}

QString InstallTree::landing(const InstallItem& item, Walk walk, int fd, int stage) const
{
    using namespace InstallLanding;
    bool stagedKnown = false;
    bool hereKnown = false;
    const Mount staged = mountOf(stage, QByteArray(), &stagedKnown);
    const Mount here = mountOf(fd, QByteArray(), &hereKnown);
    const QByteArray folder = parentOf(item.path);
    const QString place = walk != Walk::Folder ? QStringLiteral("a folder on its way")
                          : folder.isEmpty()   ? QStringLiteral("the installation folder")
                                               : QStringLiteral("the folder %1").arg(shown(folder));
    if (stagedKnown && hereKnown && here != staged)
        return QStringLiteral("%1 lies on another mount than the installation folder (a mount point inside it), and "
                              "no file is moved across mounts")
            .arg(place);
    const QString lockedHere = locked(fd);
    if (!lockedHere.isEmpty())
        return QStringLiteral("%1 is %2").arg(place, lockedHere);
    if (walk != Walk::Folder || item.folder)
        return QString();
    const QByteArray name = lastPartOf(item.path);
    struct stat st {};
    if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return QString();
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder of that name is there");
    bool targetKnown = false;
    const Mount target = mountOf(fd, name, &targetKnown);
    if (targetKnown && hereKnown && target != here)
        return QStringLiteral("the file there is a mount point");
    const QString lockedFile = InstallLanding::lockedFile(fd, name);
    if (!lockedFile.isEmpty())
        return QStringLiteral("the file there is %1").arg(lockedFile);
    return QString();
}

Verdict InstallTree::plan(const QList<InstallItem>& items, int stage) const
{
    for (const InstallItem& item : items) {
        if (item.path.isEmpty())
            continue;
        const QByteArray folder = item.folder ? item.path : parentOf(item.path);
        const QString what = QStringLiteral("the package's %1 %2")
                                 .arg(item.folder ? QStringLiteral("folder") : QStringLiteral("file"), shown(item.path));
        QString why;
        Fd fd;
        const Walk walk = open(folder, false, fd.out(), &why);
        if (walk == Walk::Link || walk == Walk::Blocked)
            return Verdict{walk == Walk::Link ? Refusal::Link : Refusal::NameClash,
                           QStringLiteral("%1 cannot land in the installation: %2").arg(what, why)};
        // A folder that is there already changes only by what lands in it.
        if (walk == Walk::Folder && item.folder)
            continue;
        why = landing(item, walk, fd.get(), stage);
        if (!why.isEmpty())
            return Verdict{Refusal::NameClash, QStringLiteral("%1 cannot land in the installation: %2").arg(what, why)};
    }
    return Verdict{};
}

bool InstallTree::move(const QByteArray& folder, const QList<const InstallItem*>& items, int stage, QString* error) const
{
    QString why;
    Fd fd;
    if (open(folder, false, fd.out(), &why) != Walk::Folder) {
        *error = why.isEmpty() ? QStringLiteral("the folder %1 is gone").arg(shown(folder)) : why;
        return false;
    }
    // A store's journal or write-ahead log never meets the file that lands
    // in its place.
    StoreLanding stores(fd.get(), items);
    for (const InstallItem* item : stores.order()) {
        if (!stores.clear(*item, error))
            return false;
        if (::renameat(stage, item->staged.constData(), fd.get(), lastPartOf(item->path).constData()) != 0) {
            *error = QStringLiteral("%1 cannot be put in place: %2").arg(shown(item->path), systemError(errno));
            return false;
        }
        FileSteps::passed("install: file in place");
    }
    if (::fsync(fd.get()) != 0) {
        *error = QStringLiteral("the folder %1 cannot be flushed to the disk: %2")
                     .arg(folder.isEmpty() ? path_ : shown(folder), systemError(errno));
        return false;
    }
    return true;
}

bool InstallTree::commit(const QList<InstallItem>& items, int stage, QString* error) const
{
    // The folders first, in the package's order; then the files, folder by
    // folder, each folder flushed once its files are in; the start's script
    // last, so that it never stands new beside earlier files.
    QMap<QByteArray, QList<const InstallItem*>> files;
    const InstallItem* script = nullptr;
    for (const InstallItem& item : items) {
        QString why;
        Fd fd;
        if (open(item.folder ? item.path : parentOf(item.path), true, fd.out(), &why) != Walk::Folder) {
            *error = why;
            return false;
        }
        if (item.folder)
            continue;
        if (item.path == PackageNames::kStartScript)
            script = &item;
        else
            files[parentOf(item.path)].append(&item);
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!move(it.key(), it.value(), stage, error))
            return false;
    }
    return !script || move(QByteArray(), {script}, stage, error);
}

bool InstallTree::sync(QString* error) const
{
    if (::fsync(fd_) == 0)
        return true;
    *error = QStringLiteral("the installation folder %1 cannot be flushed to the disk: %2").arg(path_, systemError(errno));
    return false;
}
