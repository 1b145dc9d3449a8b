#include "settings/InstallReserve.h"

#include "platform/FileSteps.h"
#include "settings/InstallTree.h"
#include "settings/PackageStage.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace InstallReserve {

namespace {

const QByteArray kName = name();

// What a name of the reserve, or the reserve's own name, is found taken by
// when it is not the installer's own.
constexpr int kForeign = -1;

// Whether `st` is a file of the reserve's own shape: a regular file of one
// link.
bool ownFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

QString kindOf(const struct stat& st)
{
    return S_ISLNK(st.st_mode)   ? QStringLiteral("a link")
           : S_ISDIR(st.st_mode) ? QStringLiteral("a folder")
           : S_ISREG(st.st_mode) ? QStringLiteral("a file")
                                 : QStringLiteral("a special file");
}

// Why the reserve cannot be held when its name is taken by `what`: nothing
// of it is removed or followed; the operator removes it.
WriteFailure foreign(const QString& what)
{
    return WriteFailure::other(QStringLiteral("the name %1, where the installer holds the room for finishing an "
                                              "installation, is taken by %2 that is not the installer's own: remove "
                                              "it, and the next start goes on with the update")
                                   .arg(QString::fromLatin1(kName), what));
}

// Makes the file `n` of the reserve open as `folder`, or allocates it whole
// again where it is there; 0, kForeign where its name is taken by what is
// not of its shape (left as it is), or the system's error (the file then
// gone).
int makeFile(int folder, int n, struct stat* found)
{
    const QByteArray name = QByteArray::number(n);
    if (::fstatat(folder, name.constData(), found, AT_SYMLINK_NOFOLLOW) == 0 && !ownFile(*found))
        return kForeign;
    const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error != ELOOP && error != EISDIR && error != ENXIO)
            return error;
        ::fstatat(folder, name.constData(), found, AT_SYMLINK_NOFOLLOW);
        return kForeign;
    }
    int error = ::fstat(fd, found) != 0 ? errno : !ownFile(*found) ? kForeign : 0;
    // Where the file system allocates no blocks, the C library writes them.
    if (error == 0)
        error = ::posix_fallocate(fd, 0, off_t(kFileBytes));
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0 && error != kForeign)
        ::unlinkat(folder, name.constData(), 0);
    return error;
}

} // namespace

Freed free(const InstallTree& tree)
{
    Freed freed;
    struct stat st {};
    if (::fstatat(tree.fd(), kName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return freed;
    freed.there = true;
    if (!S_ISDIR(st.st_mode)) {
        freed.error = foreign(kindOf(st)).message;
        return freed;
    }
    // Not flushed: should a cut bring it back, the next run frees it again.
    if (!PackageStage::removeOwnFolder(tree.fd(), kName, &freed.error, &freed.files))
        return freed;
    FileSteps::passed("install: held room freed");
    return freed;
}

Held hold(const InstallTree& tree, bool whole)
{
    Held held;
    const QString what = QStringLiteral("the room held for finishing the installation (%1) cannot be made")
                             .arg(QString::fromLatin1(kName));
    if (::mkdirat(tree.fd(), kName.constData(), 0700) != 0 && errno != EEXIST) {
        held.failure = WriteFailure::fromErrno(errno, what);
        return held;
    }
    struct stat st {};
    if (::fstatat(tree.fd(), kName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
        held.failure = foreign(kindOf(st));
        return held;
    }
    const int folder = ::openat(tree.fd(), kName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        held.failure = WriteFailure::fromErrno(errno, what);
        return held;
    }
    for (int n = 0; n < kFiles; ++n) {
        const int error = makeFile(folder, n, &st);
        if (error == kForeign) {
            held.failure = foreign(QStringLiteral("a folder holding %1 named %2").arg(kindOf(st)).arg(n));
            break;
        }
        if (error != 0) {
            held.failure = WriteFailure::fromErrno(error, what);
            break;
        }
        ++held.files;
    }
    if (::fsync(folder) != 0 && !held.failure.failed())
        held.failure = WriteFailure::fromErrno(errno, what);
    ::close(folder);
    if (!held.failure.failed() && !tree.sync(&held.failure))
        held.failure.message = QStringLiteral("%1: %2").arg(what, held.failure.message);
    if (held.failure.failed() && (whole || held.files == 0)) {
        free(tree);
        held.files = 0;
        return held;
    }
    FileSteps::passed("install: room held");
    return held;
}

QString told(const Freed& freed)
{
    if (!freed.there)
        return QString();
    const QString line = QStringLiteral("install: the room held for finishing an installation is freed: %1 files of %2 bytes")
                             .arg(freed.files)
                             .arg(kFileBytes);
    return freed.error.isEmpty() ? line : QStringLiteral("%1; %2 stays: %3").arg(line, QString::fromLatin1(kName), freed.error);
}

QString told(const Held& held)
{
    if (held.files == kFiles)
        return QStringLiteral("install: %1 files of %2 bytes are held for finishing the installation").arg(held.files).arg(kFileBytes);
    return QStringLiteral("install: %1 of %2 files of %3 bytes are held for finishing the installation: %4")
        .arg(held.files)
        .arg(kFiles)
        .arg(kFileBytes)
        .arg(held.failure.message);
}

} // namespace InstallReserve
