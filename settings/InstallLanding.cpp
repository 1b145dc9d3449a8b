/*
 * Asks the kernel for a name's mount and for a file's inode flags, changing nothing. mountOf
 * reports failure through ok, while the flag checks answer a failed query with an empty string,
 * the same as for no flag.
 */
#include "settings/InstallLanding.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace InstallLanding {

Mount mountOf(int dir, const QByteArray& name, bool* ok)
{
    const int flags = AT_SYMLINK_NOFOLLOW | (name.isEmpty() ? AT_EMPTY_PATH : 0);
    struct statx st {};
    *ok = ::statx(dir, name.constData(), flags, STATX_MNT_ID, &st) == 0;
    if (!*ok)
        return Mount{};
    if (st.stx_mask & STATX_MNT_ID)
        return Mount{true, st.stx_mnt_id};
    // Marked as not by id, so a device number never compares equal to a mount id of the same
    // value.
    return Mount{false, quint64(makedev(st.stx_dev_major, st.stx_dev_minor))};
}

QString locked(int fd)
{
    // The kernel reads and writes an int, whatever the ioctl's name says.
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return QString();
    // Tested first, so a file with both flags is reported as immutable.
    if (flags & FS_IMMUTABLE_FL)
        return QStringLiteral("immutable");
    if (flags & FS_APPEND_FL)
        return QStringLiteral("append-only");
    return QString();
}

QString lockedFile(int dir, const QByteArray& name)
{
    // Opened for nothing but its flags: never a link, never waiting.
    const int fd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return QString();
    struct stat st {};
    const QString why = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? locked(fd) : QString();
    ::close(fd);
    return why;
}

} // namespace InstallLanding
