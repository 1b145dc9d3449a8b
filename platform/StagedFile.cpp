/*
 * Writes a file's new content beside it, then renames it into place. The constructor opens, sets
 * permissions, writes, syncs, names and closes, stopping at the first step that fails; commit()
 * renames and syncs the folder. A failed step goes through fail(), which keeps the step and errno
 * and removes the temporary. fd_ and name_ tell removeTemporary() what is still to be closed or
 * unlinked.
 */
#include "platform/StagedFile.h"

#include "platform/FileSteps.h"
#include "platform/SmallFile.h"
#include "platform/TemporaryName.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeWhole(int fd, const QByteArray& data)
{
    qint64 done = 0;
    while (done < data.size()) {
        // A short write goes on from `done`: of 10 bytes with 4 taken, the next call writes 6 from
        // offset 4.
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write() of 0 sets no errno, yet fail() reports what errno holds.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

StagedFile::StagedFile(const QString& file, const QByteArray& data, int mode)
    : file_(QFile::encodeName(file)), folder_(QFile::encodeName(QFileInfo(file).absolutePath()))
{
    fd_ = ::open(folder_.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        for (int tries = 0; tries < 64; ++tries) {
            name_ = TemporaryName::beside(file_);
            fd_ = ::open(name_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd_ >= 0 || errno != EEXIST)
                break;
        }
        if (fd_ < 0) {
            // After EEXIST the name is another file's: cleared, it is not unlinked by fail().
            name_.clear();
            fail("no temporary file");
            return;
        }
        FileSteps::passed("small file: temporary named");
    }
    // fchmod() ignores the umask, unlike the 0666 given at the opening.
    if (mode >= 0 && ::fchmod(fd_, mode_t(mode) & 07777) != 0) {
        fail("permissions");
        return;
    }
    if (!writeWhole(fd_, data)) {
        fail("write");
        return;
    }
    if (::fsync(fd_) != 0) {
        fail("sync");
        return;
    }
    FileSteps::passed("small file: temporary written");
    if (name_.isEmpty()) {
        // The unnamed temporary gets its name only now that it is whole.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        for (int tries = 0; tries < 64 && name_.isEmpty(); ++tries) {
            const QByteArray candidate = TemporaryName::beside(file_);
            // linkat() replaces nothing: a taken name gives EEXIST and the next candidate is
            // tried.
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, candidate.constData(), AT_SYMLINK_FOLLOW) == 0)
                name_ = candidate;
            else if (errno != EEXIST)
                break;
        }
        if (name_.isEmpty()) {
            fail("temporary name");
            return;
        }
        FileSteps::passed("small file: temporary named");
    }
    const int fd = fd_;
    // Given up before close(), so that fail() does not close the same number again.
    fd_ = -1;
    if (::close(fd) != 0)
        fail("close");
}

StagedFile::~StagedFile()
{
    const int error = errno;
    removeTemporary();
    errno = error;
}

bool StagedFile::commit()
{
    if (!staged())
        return false;
    // Set before the rename, so that a second commit() is refused whatever comes of this one.
    committed_ = true;
    // rename(2) replaces whatever has the name, a link itself, in one step.
    if (::rename(name_.constData(), file_.constData()) != 0)
        return fail("rename");
    // The temporary's name is gone; a failed folder sync then has nothing to unlink.
    name_.clear();
    renamed_ = true;
    FileSteps::passed("small file: renamed");
    if (!SmallFile::syncFolder(QFile::decodeName(folder_)))
        return fail("folder sync");
    return true;
}

QString StagedFile::error() const
{
    if (!step_)
        return QString();
    return QStringLiteral("%1 cannot be written (%2): %3")
        .arg(QFile::decodeName(file_), QLatin1String(step_), QString::fromLocal8Bit(std::strerror(error_)));
}

bool StagedFile::fail(const char* step)
{
    // Taken before close() and unlink() can change it.
    error_ = errno;
    step_ = step;
    removeTemporary();
    errno = error_;
    return false;
}

void StagedFile::removeTemporary()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!name_.isEmpty())
        ::unlink(name_.constData());
    name_.clear();
}
