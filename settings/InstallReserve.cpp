#include "settings/InstallReserve.h"

#include "platform/FileSteps.h"
#include "platform/TemporaryName.h"
#include "settings/DiskRoom.h"
#include "settings/InstallTree.h"
#include "settings/PackageStage.h"
#include "startup/UpdateOutcomeRecord.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace InstallReserve {

namespace {

const QByteArray kName = QByteArrayLiteral("newupdate.~mm-reserve");
// The installation's log folder (LogManager) and what a run adds to it:
// glog's info, warning and error files and a link to each, and the name
// the earlier run's info file is archived under.
const QByteArray kLogFolder = QByteArrayLiteral("cnt_net/workspace/log");
constexpr int kLogNames = 7;
constexpr int kLogNameLength = 48;
constexpr int kLogFiles = 3;
constexpr int kLogLinks = 3;
constexpr qint64 kLogFileBytes = 16 * 1024;

// Makes the file `n` of the reserve open as `folder`, or allocates it whole
// again where it is there; 0, or the system's error (the file then gone).
int makeFile(int folder, int n)
{
    const QByteArray name = QByteArray::number(n);
    const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    struct stat st {};
    int error = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EEXIST : 0;
    // Where the file system allocates no blocks, the C library writes them.
    if (error == 0)
        error = ::posix_fallocate(fd, 0, off_t(kFileBytes));
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlinkat(folder, name.constData(), 0);
    return error;
}

} // namespace

QByteArray name() { return kName; }

bool take(DiskRoom& room)
{
    bool fits = room.take(0, true);
    fits = room.takeName(QByteArray(), kName.size()) && fits;
    for (int n = 0; n < kFiles; ++n) {
        fits = room.take(kFileBytes, false) && fits;
        fits = room.takeName(kName, QByteArray::number(n).size()) && fits;
    }
    // This run's own log files and links, and the temporary of its outcome
    // record beside the record.
    for (int n = 0; n < kLogFiles; ++n)
        fits = room.take(kLogFileBytes, false) && fits;
    for (int n = 0; n < kLogLinks; ++n)
        fits = room.take(0, false) && fits;
    for (int n = 0; n < kLogNames; ++n)
        fits = room.takeName(kLogFolder, kLogNameLength) && fits;
    fits = room.take(UpdateOutcomeRecord::kMaxBytes, false) && fits;
    return room.takeName(QByteArray(), int(TemporaryName::beside(QFile::encodeName(UpdateOutcomeRecord::fileName())).size())) &&
           fits;
}

Freed free(const InstallTree& tree)
{
    Freed freed;
    struct stat st {};
    if (::fstatat(tree.fd(), kName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return freed;
    freed.there = true;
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
    const int folder = ::openat(tree.fd(), kName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        held.failure = WriteFailure::fromErrno(errno, what);
        return held;
    }
    for (int n = 0; n < kFiles; ++n) {
        const int error = makeFile(folder, n);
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
