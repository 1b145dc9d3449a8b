/*
 * Turns a list of install items into a counted text file in the staging folder and back. write()
 * builds the bytes in memory, header first and count line last; read() loads the file, checks
 * header and count, then judges each line before it gives an item. The size functions follow the
 * same layout, so a change to the line format has to be made in write(), read() and lineBytes()
 * together.
 */
#include "settings/InstallManifest.h"

#include "settings/PackageCheck.h"
#include "settings/PackageNames.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace InstallManifest {

namespace {

const QByteArray kName = QByteArrayLiteral("manifest");
const QByteArray kHeader = QByteArrayLiteral("mouldmon install manifest 1\n");
const QByteArray kEnd = QByteArrayLiteral("end ");
// The end line's count: at most this many digits (a package holds at most
// 10,000 entries).
constexpr int kCountDigits = 10;
// Far more than the manifest of a package the reader accepts (its names
// take at most 32 MiB to compare, PackageNames).
constexpr qint64 kMaxBytes = qint64(64) << 20;

QString systemError(int why) { return QString::fromLocal8Bit(std::strerror(why)); }

// Whether `path` is a name the package could land at: its normal form, no
// way out of the installation ("" only for a folder: the installation).
bool landsInside(const QByteArray& path, bool folder)
{
    if (path.isEmpty())
        return folder;
    return PackageNames::normal(path) == path && PackageCheck::unsafeName(path).isEmpty() &&
           PackageNames::alone(path, QString()).ok();
}

} // namespace

QByteArray name() { return kName; }

// An upper bound, since the count is reckoned at its full 10 digits: 28 + 4 + 10 + 1 = 43 bytes,
// where a manifest of three entries takes 34 besides its lines.
qint64 fixedBytes() { return kHeader.size() + kEnd.size() + kCountDigits + 1; }

// Sizes are in bytes and include the line break: folder "bin" takes 3 + 3 = 6, and "bin/app"
// staged as "12" takes 4 + 2 + 7 = 13.
qint64 lineBytes(const QByteArray& path, bool folder, const QByteArray& staged)
{
    // "d <path>\n", "f <staged> <path>\n".
    return folder ? 3 + path.size() : 4 + staged.size() + path.size();
}

bool write(int stage, const QList<InstallItem>& items, WriteFailure* failure)
{
    QByteArray bytes = kHeader;
    int lines = 0;
    for (const InstallItem& item : items) {
        if (item.inPlace)
            continue;
        bytes += item.folder ? QByteArrayLiteral("d ") : QByteArrayLiteral("f ") + item.staged + ' ';
        bytes += item.path;
        bytes += '\n';
        // Items in place are not counted, because read() compares the count with the lines it
        // finds.
        ++lines;
    }
    bytes += kEnd + QByteArray::number(lines) + '\n';
    const QString what = QStringLiteral("the manifest of the staging folder cannot be written");
    const int fd = ::openat(stage, kName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *failure = WriteFailure::fromErrno(errno, what);
        return false;
    }
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing sets no errno, so it is reported as a full disk; going on
        // instead could loop without end.
        if (n <= 0) {
            *failure = WriteFailure::fromErrno(n < 0 ? errno : ENOSPC, what);
            ::close(fd);
            return false;
        }
        done += n;
    }
    if (::close(fd) != 0) {
        *failure = WriteFailure::fromErrno(errno, what);
        return false;
    }
    return true;
}

bool read(int stage, QList<InstallItem>* items, QString* why, int* error)
{
    *error = 0;
    items->clear();
    // O_NONBLOCK keeps the open from waiting on a FIFO under this name; the regular file test
    // below then turns it away.
    const int fd = ::openat(stage, kName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        *error = errno;
        *why = QStringLiteral("the manifest of the staging folder cannot be read: %1").arg(systemError(*error));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Tested before the size is cast to int and memory is taken for it.
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxBytes) {
        ::close(fd);
        *why = QStringLiteral("the manifest of the staging folder is no file of at most %1 bytes").arg(kMaxBytes);
        return false;
    }
    QByteArray bytes(int(st.st_size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? errno : EIO;
            ::close(fd);
            *why = QStringLiteral("the manifest of the staging folder cannot be read: %1").arg(systemError(*error));
            return false;
        }
        got += n;
    }
    ::close(fd);
    const auto damaged = [why](const QString& what) {
        *why = QStringLiteral("the manifest of the staging folder is damaged: %1").arg(what);
        return false;
    };
    if (!bytes.startsWith(kHeader) || !bytes.endsWith('\n'))
        return damaged(QStringLiteral("it is not whole"));
    // Dropping the final line break keeps split from adding an empty last line, so the end line
    // comes last. Two entries give three lines, and the count must be 3 - 1 = 2.
    const QList<QByteArray> lines = bytes.mid(kHeader.size()).chopped(1).split('\n');
    const QByteArray& last = lines.last();
    if (!last.startsWith(kEnd) || !PackageNames::isDigits(last.mid(kEnd.size())) || last.size() > kEnd.size() + kCountDigits ||
        last.mid(kEnd.size()).toLongLong() != lines.size() - 1)
        return damaged(QStringLiteral("it is cut short"));
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        InstallItem item;
        if (line.startsWith("d ")) {
            item.folder = true;
            item.path = line.mid(2);
        } else if (line.startsWith("f ") && line.indexOf(' ', 2) > 2) {
            // The first blank after the number ends it, so the path may hold blanks itself: "f 7
            // my file" gives "7" and "my file".
            const int blank = line.indexOf(' ', 2);
            item.staged = line.mid(2, blank - 2);
            item.path = line.mid(blank + 1);
        } else {
            return damaged(QStringLiteral("line %1 is no entry").arg(i + 2));
        }
        if ((!item.folder && !PackageNames::isDigits(item.staged)) || !landsInside(item.path, item.folder))
            return damaged(QStringLiteral("line %1 names no place in the installation").arg(i + 2));
        // Entries are added as they pass, so after a false return the list may hold those before
        // the bad line.
        items->append(item);
    }
    return true;
}

} // namespace InstallManifest
