/*
 * Keeps a running tally of blocks and inodes against what was free when the disk was measured. The
 * take functions and grow add to the tally and return fits(); nothing is given back, so once the
 * tally is over, later calls stay false. takeEntry builds on takePlace, which walks a path from
 * the top and asks folder() about each part. That cache remembers which folders have to be made
 * and which are already counted.
 */
#include "settings/DiskRoom.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

DiskRoom fromStat(const struct statvfs& s)
{
    // Files take whole blocks of f_bsize; f_bavail counts units of f_frsize.
    const qint64 block = qint64(qMax(s.f_bsize, s.f_frsize));
    if (block <= 0)
        return DiskRoom();
    // Converts fragments to whole blocks: with f_bsize 4096 and f_frsize 1024, 1000 available
    // fragments are 1000 * 1024 / 4096 = 250 blocks.
    const qint64 freeBlocks = qint64(s.f_bavail) * qint64(s.f_frsize) / block;
    return DiskRoom(block, freeBlocks, s.f_files == 0 ? -1 : qint64(s.f_favail));
}

// Copies of a DiskRoom share this descriptor, and the last one to go closes it. A failed duplicate
// is held as -1 and not closed.
std::shared_ptr<const int> keep(int fd)
{
    return std::shared_ptr<const int>(new int(fd), [](const int* d) {
        if (*d >= 0)
            ::close(*d);
        delete d;
    });
}

QByteArray parentOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash);
}

// Without a slash lastIndexOf gives -1, so the whole length comes out: "bcd" gives 3 + 1 - 1 = 3,
// as does "a/bcd" with 5 - 1 - 1.
int lastPartLength(const QByteArray& path) { return path.size() - path.lastIndexOf('/') - 1; }

} // namespace

DiskRoom::DiskRoom(qint64 blockSize, qint64 freeBlocks, qint64 freeInodes)
    : blockSize_(qMax<qint64>(0, blockSize)), freeBlocks_(freeBlocks), freeInodes_(freeInodes)
{
}

DiskRoom DiskRoom::of(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return DiskRoom();
    DiskRoom room = of(fd);
    ::close(fd);
    return room;
}

DiskRoom DiskRoom::of(int fd)
{
    struct statvfs s {};
    if (::fstatvfs(fd, &s) != 0)
        return DiskRoom();
    DiskRoom room = fromStat(s);
    // The room keeps a duplicate, so the caller stays free to close its own descriptor, as
    // of(folder) does.
    room.installation_ = keep(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    return room;
}

bool DiskRoom::fits() const { return blocks_ <= freeBlocks_ && (freeInodes_ < 0 || inodes_ <= freeInodes_); }

bool DiskRoom::take(qint64 size, bool folder)
{
    if (blockSize_ == 0)
        return true;
    // Rounds up, with one block as the least: at 4096 bytes a block, sizes 0 and 4096 take 1 and
    // 4097 takes 2.
    blocks_ += folder ? 1 : qMax<qint64>(1, (qMax<qint64>(0, size) + blockSize_ - 1) / blockSize_);
    ++inodes_;
    return fits();
}

// Do not hold the returned reference across another lookup, which may insert into folders_;
// takePlace looks the folder up again each time.
DiskRoom::Folder& DiskRoom::folder(const QByteArray& path)
{
    auto it = folders_.find(path);
    if (it != folders_.end())
        return it.value();
    const int fd = installation_ ? *installation_ : -1;
    Folder f;
    qint64 size = 0;
    // Nothing can be there below a folder that is yet to be made, so the disk is not asked.
    if (!path.isEmpty() && folder(parentOf(path)).made) {
        f.made = true;
    } else if (fd >= 0) {
        // Links are not followed in the last part: a link is no folder to
        // land in (the installer refuses it or replaces what is there).
        struct stat st {};
        const bool there = path.isEmpty() ? ::fstat(fd, &st) == 0
                                          : ::fstatat(fd, path.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        f.made = !there || !S_ISDIR(st.st_mode);
        size = f.made ? 0 : qint64(st.st_size);
    } else {
        f.made = !path.isEmpty();
    }
    f.growth = FolderGrowth(blockSize_, size);
    return folders_.insert(path, f).value();
}

bool DiskRoom::nameIsThere(const QByteArray& path)
{
    const int fd = installation_ ? *installation_ : -1;
    if (fd < 0 || folder(parentOf(path)).made)
        return false;
    struct stat st {};
    return ::fstatat(fd, path.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool DiskRoom::takeName(const QByteArray& path, int length)
{
    if (blockSize_ == 0)
        return true;
    Folder& f = folder(path);
    f.growth.add(length);
    // blocks() is the folder's total, so only its rise is added. In a new folder with 4096-byte
    // blocks a first 5-byte name brings it to 3 and takes 3; a second leaves it at 3 and takes
    // none.
    const qint64 more = f.growth.blocks() - f.counted;
    f.counted += more;
    blocks_ += more;
    nameBlocks_ += more;
    return fits();
}

bool DiskRoom::takeEntry(const QByteArray& path, qint64 size, bool isFolder)
{
    takePlace(path, isFolder);
    if (!isFolder)
        take(size, false);
    return fits();
}

bool DiskRoom::takePlace(const QByteArray& path, bool isFolder)
{
    if (blockSize_ == 0)
        return true;
    // The folders on the way, and a folder entry itself, each once.
    const QList<QByteArray> parts = path.isEmpty() ? QList<QByteArray>() : path.split('/');
    const int folders = isFolder ? parts.size() : parts.size() - 1;
    QByteArray at;
    // Parents come before children. For a file "a/b/c" with nothing there, "a" and "a/b" take a
    // block and an inode each, and the names go into "", "a" and "a/b".
    for (int i = 0; i < folders; ++i) {
        at = i == 0 ? parts[i] : at + '/' + parts[i];
        if (!folder(at).made || folder(at).taken)
            continue;
        folder(at).taken = true;
        ++foldersMade_;
        take(0, true);
        takeName(parentOf(at), lastPartLength(at));
    }
    if (!isFolder && !nameIsThere(path))
        takeName(parentOf(path), lastPartLength(path));
    return fits();
}

bool DiskRoom::grow(qint64 fromBytes, qint64 toBytes)
{
    if (blockSize_ == 0)
        return true;
    const auto blocks = [this](qint64 bytes) { return qMax<qint64>(1, (qMax<qint64>(0, bytes) + blockSize_ - 1) / blockSize_); };
    // Growth inside the last block is free: with 4096-byte blocks, 100 to 4096 bytes takes none,
    // 4096 to 4097 takes one. Shrinking gives nothing back.
    blocks_ += qMax<qint64>(0, blocks(toBytes) - blocks(fromBytes));
    return fits();
}

QString DiskRoom::shortage() const
{
    const QString inodes = freeInodes_ < 0 ? QStringLiteral("inodes without bound") : QStringLiteral("%1 inodes").arg(freeInodes_);
    return QStringLiteral("the entries need %1 blocks of %2 bytes (%3 of them for the names folders take anew) and %4 "
                          "inodes; the disk has %5 blocks and %6 free")
        .arg(blocks_)
        .arg(blockSize_)
        .arg(nameBlocks_)
        .arg(inodes_)
        .arg(freeBlocks_)
        .arg(inodes);
}
