/*
 * Opens an installed file only if its type, link count, mode and size fit, then compares it piece
 * by piece with bytes handed over in order. A failed check in the constructor leaves fd_ at -1,
 * and same() and read() then return false. same_ is both the count of matching bytes and the
 * offset of the next comparison.
 */
#include "settings/InPlaceFile.h"

#include "settings/InstallTree.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kBlock = 1 << 16;
// What SQLite keeps beside a store.
const char* const kCompanions[] = {"-journal", "-wal", "-shm"};

// Reads `size` bytes at `offset`; false on an error or a short file.
bool readAt(int fd, char* data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // End of file sets no errno, so one is supplied for callers that report it.
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

QByteArray parentOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash);
}

} // namespace

InPlaceFile::InPlaceFile(const InstallTree& tree, const QByteArray& path, mode_t mode, qint64 size)
{
    const int folder = tree.openFolder(parentOf(path));
    if (folder < 0)
        return;
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    bool companion = false;
    for (const char* suffix : kCompanions) {
        struct stat st {};
        // Links are not followed, so even a dangling link under such a name counts as a companion.
        companion = companion || ::fstatat(folder, (name + suffix).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    // O_NONBLOCK keeps the open from hanging on a FIFO; fstat() below then rejects whatever is not
    // a regular file.
    const int fd = companion ? -1 : ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ::close(folder);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || (st.st_mode & 07777) != mode ||
        qint64(st.st_size) != size) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

InPlaceFile::~InPlaceFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool InPlaceFile::same(const char* bytes, size_t size)
{
    if (fd_ < 0 || differs_)
        return false;
    qint64 at = 0;
    while (at < qint64(size)) {
        const qint64 n = qMin<qint64>(kBlock, qint64(size) - at);
        buffer_.resize(int(n));
        if (!readAt(fd_, buffer_.data(), n, same_ + at) || std::memcmp(buffer_.constData(), bytes + at, size_t(n)) != 0) {
            differs_ = true;
            return false;
        }
        at += n;
    }
    // Advanced only when the whole piece matched: 100000 bytes are compared as 65536 and 34464,
    // and a difference in the second block adds nothing.
    same_ += qint64(size);
    return true;
}

bool InPlaceFile::read(qint64 offset, char* data, qint64 size) const { return fd_ >= 0 && readAt(fd_, data, size, offset); }
