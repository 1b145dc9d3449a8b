#include "settings/DiskRoom.h"

#include <QFile>

#include <sys/statvfs.h>

namespace {

DiskRoom fromStat(const struct statvfs& s)
{
    // Files take whole blocks of f_bsize; f_bavail counts units of f_frsize.
    const qint64 block = qint64(qMax(s.f_bsize, s.f_frsize));
    if (block <= 0)
        return DiskRoom();
    const qint64 freeBlocks = qint64(s.f_bavail) * qint64(s.f_frsize) / block;
    return DiskRoom(block, freeBlocks, s.f_files == 0 ? -1 : qint64(s.f_favail));
}

} // namespace

DiskRoom::DiskRoom(qint64 blockSize, qint64 freeBlocks, qint64 freeInodes)
    : blockSize_(qMax<qint64>(0, blockSize)), freeBlocks_(freeBlocks), freeInodes_(freeInodes)
{
}

DiskRoom DiskRoom::of(const QString& folder)
{
    struct statvfs s {};
    return ::statvfs(QFile::encodeName(folder).constData(), &s) == 0 ? fromStat(s) : DiskRoom();
}

DiskRoom DiskRoom::of(int fd)
{
    struct statvfs s {};
    return ::fstatvfs(fd, &s) == 0 ? fromStat(s) : DiskRoom();
}

bool DiskRoom::take(qint64 size, bool folder)
{
    if (blockSize_ == 0)
        return true;
    blocks_ += folder ? 1 : qMax<qint64>(1, (qMax<qint64>(0, size) + blockSize_ - 1) / blockSize_);
    ++inodes_;
    return blocks_ <= freeBlocks_ && (freeInodes_ < 0 || inodes_ <= freeInodes_);
}

QString DiskRoom::shortage() const
{
    const QString inodes = freeInodes_ < 0 ? QStringLiteral("inodes without bound") : QStringLiteral("%1 inodes").arg(freeInodes_);
    return QStringLiteral("the entries need %1 blocks of %2 bytes and %3 inodes; the disk has %4 blocks and %5 free")
        .arg(blocks_)
        .arg(blockSize_)
        .arg(inodes_)
        .arg(freeBlocks_)
        .arg(inodes);
}
