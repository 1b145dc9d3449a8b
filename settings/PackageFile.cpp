/*
 * Opens a package once, read-only, and serves reads at given offsets from that descriptor, which
 * the object owns until its destruction. A failed open leaves the descriptor negative, and later
 * reads then return -1 or an empty array.
 */
#include "settings/PackageFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PackageFile::PackageFile(const QString& path) : name_(path) { open(AT_FDCWD, QFile::encodeName(path)); }

PackageFile::PackageFile(int folder, const QByteArray& name) : name_(QFile::decodeName(name)) { open(folder, name); }

PackageFile::~PackageFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void PackageFile::open(int folder, const QByteArray& name)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the regular-file test
    // below then turns it away.
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // O_NOFOLLOW says ELOOP for a link.
        unopenable_ = errno != ELOOP;
        error_ = QStringLiteral("%1 cannot be opened: %2").arg(name_, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    struct stat st {};
    // Examines the opened descriptor, not the path, so the file tested is the one read later.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = QStringLiteral("%1 is no regular file").arg(name_);
        ::close(fd);
        return;
    }
    fd_ = fd;
    size_ = qint64(st.st_size);
}

// Returns fewer bytes than asked only at the end of the file. An error gives -1 even after some
// bytes were read; an interrupted call is repeated.
qint64 PackageFile::read(qint64 offset, char* data, qint64 size) const
{
    if (fd_ < 0 || offset < 0 || size < 0)
        return -1;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Keeps the first error, so later failures do not hide the cause.
            if (readErrno_ == 0)
                readErrno_ = errno;
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

QByteArray PackageFile::read(qint64 offset, qint64 size) const
{
    // Clamps the request to the size found at opening: 20 bytes at offset 90 of 100 become 10.
    QByteArray out(int(qBound<qint64>(0, size, qMax<qint64>(0, size_ - offset))), Qt::Uninitialized);
    const qint64 n = read(offset, out.data(), out.size());
    if (n < 0)
        return QByteArray();
    out.resize(int(n));
    return out;
}

QString PackageFile::readError() const
{
    return readErrno_ == 0 ? QString() : QString::fromLocal8Bit(std::strerror(readErrno_));
}
