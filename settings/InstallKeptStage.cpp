/*
 * Moves a package's staging folder between two fixed names in the installation folder and clears
 * up what a cut left under them. The constructor picks the committing package's folder by name and
 * holds it open; remaining() reads the manifest through that descriptor and drops the files that
 * have already moved out. The static steps work on the names alone: they rename or remove, then
 * flush with the tree's sync, whereas remove() leaves its removal unflushed.
 */
#include "settings/InstallKeptStage.h"

#include "platform/FileSteps.h"
#include "settings/InstallClaim.h"
#include "settings/InstallManifest.h"
#include "settings/PackageStage.h"

#include <QDebug>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kKept = QByteArrayLiteral("newupdate.~mm-staged");
const QByteArray kStalled = QByteArrayLiteral("newupdate.~mm-staged-stalled");

bool there(const InstallTree& tree, const QByteArray& name)
{
    struct stat st {};
    return ::fstatat(tree.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The kept folder of the package committing: the kept name, or the stalled
// one where none is kept and no package is stalled.
QByteArray committingFolder(const InstallTree& tree)
{
    if (there(tree, kKept))
        return kKept;
    // With a stalled package present, this folder is that package's own, so the committing one has
    // none and the result is empty.
    if (there(tree, kStalled) && !InstallClaim::stalledThere(tree))
        return kStalled;
    return QByteArray();
}

// Removes the kept folder `name` of `tree` (its own names, the manifest
// among them), unflushed. False with the reason.
bool removeFolder(const InstallTree& tree, const QByteArray& name, WriteFailure* failure)
{
    QString why;
    if (!PackageStage::removeOwnFolder(tree.fd(), name, &why, nullptr, nullptr, InstallManifest::name())) {
        *failure = WriteFailure::other(QStringLiteral("the staging folder %1 cannot be removed: %2").arg(QString::fromLatin1(name), why));
        return false;
    }
    FileSteps::passed("install: kept staging folder removed");
    return true;
}

// Both names lie in the tree's own folder, so the change is one atomic step; callers flush it.
// Renaming onto a folder that still holds entries fails, which is why stepAside clears the stalled
// name first.
bool renameIn(const InstallTree& tree, const QByteArray& from, const QByteArray& to, WriteFailure* failure)
{
    if (::renameat(tree.fd(), from.constData(), tree.fd(), to.constData()) == 0)
        return true;
    *failure = WriteFailure::fromErrno(errno, QStringLiteral("the staging folder %1 cannot be renamed %2")
                                                  .arg(QString::fromLatin1(from), QString::fromLatin1(to)));
    return false;
}

} // namespace

QByteArray InstallKeptStage::name() { return kKept; }

QByteArray InstallKeptStage::stalledName() { return kStalled; }

InstallKeptStage::InstallKeptStage(const InstallTree& tree) : tree_(tree), name_(committingFolder(tree))
{
    if (name_.isEmpty()) {
        failure_ = WriteFailure::other(QStringLiteral("the installation keeps no staging folder"));
        return;
    }
    // A link or a plain file under the name fails to open here, although isThere reports it as
    // present.
    fd_ = ::openat(tree.fd(), name_.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0)
        failure_ = WriteFailure::fromErrno(errno, QStringLiteral("the kept staging folder %1 cannot be opened")
                                                      .arg(QString::fromLatin1(name_)));
}

InstallKeptStage::~InstallKeptStage()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool InstallKeptStage::isThere(const InstallTree& tree) { return !committingFolder(tree).isEmpty(); }

bool InstallKeptStage::remaining(QList<InstallItem>* items, QString* why, int* error)
{
    QList<InstallItem> listed;
    if (!InstallManifest::read(fd_, &listed, why, error))
        return false;
    // A folder a commit was making when it was cut (made here, or the file
    // it changed places with), or a file moved aside for it: the commit
    // makes the folder again where it is not in place.
    const int dup = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    // fdopendir takes over the duplicate and closedir closes it, so fd_ stays open for the calls
    // below. Where fdopendir fails, the duplicate must still be closed here.
    if (DIR* dir = dup < 0 ? nullptr : ::fdopendir(dup)) {
        QList<QByteArray> made;
        while (const dirent* e = ::readdir(dir)) {
            if (PackageStage::isCommitName(e->d_name))
                made.append(QByteArray(e->d_name));
        }
        ::closedir(dir);
        for (const QByteArray& n : made) {
            struct stat st {};
            // AT_REMOVEDIR removes an empty folder only, so one that holds anything stays. Results
            // are ignored: a name that cannot be removed does not make remaining() fail.
            if (::fstatat(fd_, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
                ::unlinkat(fd_, n.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
        }
    } else if (dup >= 0) {
        ::close(dup);
    }
    items->clear();
    for (const InstallItem& item : listed) {
        struct stat st {};
        // Folders have no staged name to test, so they stay listed. A file counts as moved once
        // its number is gone: with 0, 1 and 2 in the manifest and 0 moved, 1 and 2 are listed.
        if (item.folder ||
            (::fstatat(fd_, item.staged.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)))
            items->append(item);
    }
    return true;
}

bool InstallKeptStage::remove(WriteFailure* failure)
{
    if (fd_ >= 0)
        ::close(fd_);
    // Keeps the destructor from closing the same descriptor number again, which another open may
    // hold by then.
    fd_ = -1;
    return removeFolder(tree_, name_, failure);
}

bool InstallKeptStage::keep(const InstallTree& tree, const QByteArray& staging, WriteFailure* failure)
{
    if (!renameIn(tree, staging, kKept, failure))
        return false;
    FileSteps::passed("install: staging folder kept");
    return tree.sync(failure);
}

bool InstallKeptStage::stepAside(const InstallTree& tree, WriteFailure* failure)
{
    if (!there(tree, kKept))
        return true;
    // A folder under the stalled name beside a kept one is a package's gone.
    if (there(tree, kStalled) && !removeFolder(tree, kStalled, failure))
        return false;
    if (!renameIn(tree, kKept, kStalled, failure))
        return false;
    FileSteps::passed("install: kept staging folder stepped aside");
    return tree.sync(failure);
}

bool InstallKeptStage::removeStalled(const InstallTree& tree, WriteFailure* failure)
{
    return !there(tree, kStalled) || (removeFolder(tree, kStalled, failure) && tree.sync(failure));
}

bool InstallKeptStage::removeLeftovers(const InstallTree& tree, WriteFailure* failure)
{
    const bool committing = InstallClaim::committingThere(tree);
    const bool stalled = InstallClaim::stalledThere(tree);
    const bool kept = there(tree, kKept);
    QList<QByteArray> leftovers;
    if (kept && !committing)
        leftovers << kKept;
    // With a package committing, none stalled and no kept folder, the stalled name is the
    // committing package's folder and stays, matching committingFolder. Beside a kept folder, or
    // with no package committing, it is a leftover.
    if (there(tree, kStalled) && !stalled && (kept || !committing))
        leftovers << kStalled;
    for (const QByteArray& name : leftovers) {
        // The first failure ends the loop, so a later leftover stays untouched and an earlier
        // removal is not flushed.
        if (!removeFolder(tree, name, failure)) {
            failure->message = QStringLiteral("%1, left by an installation that did not begin to move its files or "
                                              "is done: no update is installed until it is removed")
                                   .arg(failure->message);
            return false;
        }
        qWarning().noquote() << "install: removed the staging folder" << name
                             << "of an installation that did not begin to move its files, or is done";
    }
    return leftovers.isEmpty() || tree.sync(failure);
}
