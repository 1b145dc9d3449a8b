/*
 * Puts the files of a staged package into the installation folder, walking each path one part at a
 * time from a held descriptor so that no link below that folder is followed. Checking and changing
 * share one walk: without a Maker it only looks, which serves the planning pass, and with one it
 * makes the missing folders on the way. The commit makes its folders first, then renames the
 * staged files into them, so the staging folder has to lie on the mount the files land on. The
 * root descriptor opened at construction serves all later calls and is closed with the object.
 */
#include "settings/InstallTree.h"

#include "platform/FileSteps.h"
#include "settings/InstallLanding.h"
#include "settings/PackageNames.h"
#include "settings/PackageStage.h"
#include "settings/StoreLanding.h"

#include <QFile>
#include <QMap>

#include <cerrno>
#include <cstdio>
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

// "a/b/c" gives "a/b", and a name without a slash gives the empty path, which the walk takes as
// the installation folder itself.
QByteArray parentOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash);
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole name.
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
    // A copy would close the same descriptor a second time, by then perhaps another file's.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Written through without closing what is held, so it is for an Fd that is still empty.
    int* out() { return &fd_; }

private:
    int fd_;
};

} // namespace

InstallTree::InstallTree(const QString& folder) : path_(folder)
{
    // No O_NOFOLLOW here: the installation folder itself may be reached through a link, while the
    // parts below it may not.
    fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        failure_ = WriteFailure::fromErrno(error, QStringLiteral("the installation folder %1 cannot be opened").arg(folder));
    }
}

InstallTree::~InstallTree()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Walks `path` part by part. Folder, Missing and File hand the caller a descriptor to close: the
// folder reached, or the last one that is there, with the part that stopped the walk in `part`.
// Link and Blocked hand over none and fill `why`. For "a/b/c" where only "a" exists, the result is
// Missing, with `fd` on "a" and `part` "b". With a Maker, missing parts and regular files in the
// way become folders, so neither Missing nor File comes back.
InstallTree::Walk InstallTree::open(const QByteArray& path, Maker* maker, int* fd, QString* why, QByteArray* part) const
{
    // A descriptor of its own for the root, since the loop closes `current` at each step and must
    // not close fd_. An empty path returns this one.
    int current = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) {
        *why = QStringLiteral("the installation folder cannot be opened: %1").arg(systemError(errno));
        return Walk::Blocked;
    }
    const QList<QByteArray> parts = path.isEmpty() ? QList<QByteArray>() : path.split('/');
    for (int i = 0; i < parts.size(); ++i) {
        const QByteArray& name = parts[i];
        const QByteArray at = parts.mid(0, i + 1).join('/');
        int next = ::openat(current, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Kept before fstatat can overwrite it: the cases below still need the reason the open
            // failed.
            const int error = errno;
            // O_NOFOLLOW with O_DIRECTORY says ENOTDIR or ELOOP for a link.
            struct stat st {};
            // Looks at the name itself, not at a link's target, to tell a regular file, which a
            // folder may replace, from a link or a special file, which ends the walk.
            const bool seen = ::fstatat(current, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            const bool missing = !seen && error == ENOENT;
            const bool file = seen && S_ISREG(st.st_mode);
            if ((missing || file) && maker) {
                if (!make(current, name, file, maker, why)) {
                    *why = QStringLiteral("the folder %1 cannot be made: %2").arg(shown(at), *why);
                    ::close(current);
                    return Walk::Blocked;
                }
                // Opened by name under the same flags as before, so the walk goes on only through
                // a real folder, even if the name changed hands meanwhile.
                next = ::openat(current, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (next < 0) {
                    maker->error = errno;
                    *why = QStringLiteral("the folder %1 cannot be opened: %2").arg(shown(at), systemError(errno));
                    ::close(current);
                    return Walk::Blocked;
                }
            } else if (missing || file) {
                *fd = current;
                if (part)
                    *part = name;
                return missing ? Walk::Missing : Walk::File;
            } else {
                ::close(current);
                if ((seen && S_ISLNK(st.st_mode)) || error == ELOOP) {
                    *why = QStringLiteral("%1 is a symbolic link, which is never followed").arg(shown(at));
                    return Walk::Link;
                }
                *why = error == ENOTDIR ? QStringLiteral("%1 is no folder").arg(shown(at))
                                        : QStringLiteral("%1 cannot be opened: %2").arg(shown(at), systemError(error));
                return Walk::Blocked;
            }
        }
        ::close(current);
        current = next;
    }
    *fd = current;
    return Walk::Folder;
}

// Makes one folder in the staging folder and renames it to `name` below `parent`. With `replace` a
// regular file holds that name and has to give way.
bool InstallTree::make(int parent, const QByteArray& name, bool replace, Maker* maker, QString* why) const
{
    // Made where no one looks, its mode set whatever the process's umask
    // and flushed; then it takes its name whole.
    const int number = maker->made++;
    // The number is used up even if a later step fails, so one Maker gives no name twice.
    const QByteArray made = PackageStage::madeFolderName(number);
    if (::mkdirat(maker->stage, made.constData(), 0700) != 0) {
        maker->error = errno;
        *why = systemError(errno);
        return false;
    }
    Fd folder(::openat(maker->stage, made.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The mode and the folder are on the disk before the rename shows it under its final name.
    if (folder.get() < 0 || ::fchmod(folder.get(), kFolderMode) != 0 || ::fsync(folder.get()) != 0) {
        maker->error = errno;
        *why = systemError(errno);
        return false;
    }
    int moved = -1;
    if (replace) {
        // The folder and the file change places in one step: the file goes
        // with the staging folder.
        moved = ::renameat2(maker->stage, made.constData(), parent, name.constData(), RENAME_EXCHANGE);
        // Only EINVAL leads to the two renames; another error is reported as it is.
        if (moved != 0 && errno == EINVAL) {
            // A file system that exchanges no names: the file is moved aside
            // first, and a cut before the folder takes its place leaves
            // neither, which the next run finishes.
            const QByteArray aside = PackageStage::asideName(number);
            moved = ::renameat(parent, name.constData(), maker->stage, aside.constData());
            if (moved == 0)
                moved = ::renameat(maker->stage, made.constData(), parent, name.constData());
        }
    } else {
        moved = ::renameat(maker->stage, made.constData(), parent, name.constData());
    }
    // A failed rename skips the flush, so errno is still the rename's. The flush puts the new name
    // on the disk before anything lands in the folder.
    if (moved != 0 || ::fsync(parent) != 0) {
        maker->error = errno;
        *why = systemError(errno);
        return false;
    }
    FileSteps::passed("install: folder made");
    return true;
}

// Says why the item cannot be renamed to its place, or gives an empty string where nothing found
// here prevents it. `fd` is the deepest folder there is on the way, the one whose entries the
// commit would change first.
QString InstallTree::landing(const InstallItem& item, Walk walk, int fd, const QByteArray& part, int stage) const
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
    // Compared only where both mounts could be read: an unknown one refuses nothing. A rename
    // between mounts fails even where both show the same file system.
    if (stagedKnown && hereKnown && here != staged)
        return QStringLiteral("%1 lies on another mount than the installation folder (a mount point inside it), and "
                              "no file is moved across mounts")
            .arg(place);
    const QString lockedHere = locked(fd);
    if (!lockedHere.isEmpty())
        return QStringLiteral("%1 is %2").arg(place, lockedHere);
    // Nothing is replaced in these cases, so the checks of a replaced file do not apply.
    if (walk == Walk::Missing || (walk == Walk::Folder && item.folder))
        return QString();
    // The file replaced: by the item, or by a folder on its way.
    const QByteArray name = walk == Walk::File ? part : lastPartOf(item.path);
    const QString file = walk == Walk::File ? QStringLiteral("the file %1 where the package brings a folder").arg(shown(name))
                                            : QStringLiteral("the file there");
    struct stat st {};
    // With no file of that name there is nothing to replace, and the item can land.
    if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return QString();
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder of that name is there");
    bool targetKnown = false;
    // A single file can be a mount point too, and a rename cannot replace one.
    const Mount target = mountOf(fd, name, &targetKnown);
    if (targetKnown && hereKnown && target != here)
        return QStringLiteral("%1 is a mount point").arg(file);
    const QString lockedFile = InstallLanding::lockedFile(fd, name);
    if (!lockedFile.isEmpty())
        return QStringLiteral("%1 is %2").arg(file, lockedFile);
    return QString();
}

// Checks the items in order before anything is moved and returns the first refusal; a default
// Verdict means none was found. It changes nothing in the installation, as it walks without a
// Maker.
Verdict InstallTree::plan(const QList<InstallItem>& items, int stage) const
{
    for (const InstallItem& item : items) {
        if (item.path.isEmpty() || item.inPlace)
            continue;
        const QByteArray folder = item.folder ? item.path : parentOf(item.path);
        const QString what = QStringLiteral("the package's %1 %2")
                                 .arg(item.folder ? QStringLiteral("folder") : QStringLiteral("file"), shown(item.path));
        QString why;
        QByteArray part;
        Fd fd;
        const Walk walk = open(folder, nullptr, fd.out(), &why, &part);
        // Missing and File are no refusal yet: the commit can make the folder, so landing() looks
        // at the place where that would happen.
        if (walk == Walk::Link || walk == Walk::Blocked)
            return Verdict{walk == Walk::Link ? Refusal::Link : Refusal::NameClash,
                           QStringLiteral("%1 cannot land in the installation: %2").arg(what, why)};
        // A folder that is there already changes only by what lands in it.
        if (walk == Walk::Folder && item.folder)
            continue;
        why = landing(item, walk, fd.get(), part, stage);
        if (!why.isEmpty())
            return Verdict{Refusal::NameClash, QStringLiteral("%1 cannot land in the installation: %2").arg(what, why)};
    }
    return Verdict{};
}

// Renames the staged files of one folder into it, then flushes the folder once. A failure returns
// at once and leaves the files already renamed where they are.
bool InstallTree::move(const QByteArray& folder, const QList<const InstallItem*>& items, int stage, WriteFailure* failure) const
{
    QString why;
    Fd fd;
    // Walked again without a Maker: the folder was made or found earlier in the commit, so one now
    // missing is an error and is not made anew. Missing and File leave `why` empty, hence the
    // message of its own.
    if (open(folder, nullptr, fd.out(), &why) != Walk::Folder) {
        *failure = WriteFailure::other(why.isEmpty() ? QStringLiteral("the folder %1 is gone").arg(shown(folder)) : why);
        return false;
    }
    // A store's journal or write-ahead log never meets the file that lands
    // in its place.
    StoreLanding stores(fd.get());
    for (const InstallItem* item : items) {
        QString why;
        if (!stores.clear(*item, &why)) {
            *failure = WriteFailure::other(why);
            return false;
        }
        if (::renameat(stage, item->staged.constData(), fd.get(), lastPartOf(item->path).constData()) != 0) {
            const int error = errno;
            *failure = WriteFailure::fromErrno(error, QStringLiteral("%1 cannot be put in place").arg(shown(item->path)));
            return false;
        }
        FileSteps::passed("install: file in place");
    }
    if (::fsync(fd.get()) != 0) {
        const int error = errno;
        *failure = WriteFailure::fromErrno(error, QStringLiteral("the folder %1 cannot be flushed to the disk")
                                                      .arg(folder.isEmpty() ? path_ : shown(folder)));
        return false;
    }
    return true;
}

bool InstallTree::commit(const QList<InstallItem>& items, int stage, WriteFailure* failure) const
{
    // The folders first, in the package's order; then the files, folder by
    // folder, each folder flushed once its files are in; the start's script
    // last, so that it never stands new beside earlier files.
    QMap<QByteArray, QList<const InstallItem*>> files;
    const InstallItem* script = nullptr;
    // One Maker for all items, so the numbers of the folders made run on through the whole commit.
    Maker maker{stage};
    for (const InstallItem& item : items) {
        // Such an item has its content there already, so neither it nor a folder on its way is
        // touched.
        if (item.inPlace)
            continue;
        QString why;
        Fd fd;
        if (open(item.folder ? item.path : parentOf(item.path), &maker, fd.out(), &why) != Walk::Folder) {
            *failure = maker.error != 0 ? WriteFailure::fromErrno(maker.error) : WriteFailure::other(QString());
            // Only the text is replaced, by the walk's own, which names the folder concerned.
            failure->message = why;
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
        if (!move(it.key(), it.value(), stage, failure))
            return false;
    }
    // The script is renamed into the installation folder itself. Without one to move, because the
    // package has none or it is in place already, the commit ends here successfully.
    return !script || move(QByteArray(), {script}, stage, failure);
}

// Gives a descriptor the caller has to close, or -1 where the path is missing, a file, a link or
// cannot be opened.
int InstallTree::openFolder(const QByteArray& path) const
{
    QString why;
    int fd = -1;
    if (open(path, nullptr, &fd, &why) == Walk::Folder)
        return fd;
    // The walk hands over the last folder reached for Missing and File as well, and it would stay
    // open otherwise.
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Flushes the names directly in the installation folder, such as a folder just made there; what
// lies in its subfolders needs a flush of its own.
bool InstallTree::sync(WriteFailure* failure) const
{
    if (::fsync(fd_) == 0)
        return true;
    const int error = errno;
    *failure = WriteFailure::fromErrno(error, QStringLiteral("the installation folder %1 cannot be flushed to the disk").arg(path_));
    return false;
}
