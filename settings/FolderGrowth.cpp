#include "settings/FolderGrowth.h"

namespace {

constexpr qint64 kEntryHead = 8;     // inode, record length, name length, type
constexpr qint64 kLongestEntry = 264;  // a name of 255 bytes
constexpr qint64 kBlockTail = 12;    // the checksum of a folder block
constexpr qint64 kLeavesPerIndexBlock = 500;

qint64 ceilDiv(qint64 a, qint64 b) { return (a + b - 1) / b; }

} // namespace

FolderGrowth::FolderGrowth(qint64 blockSize, qint64 currentBytes)
    : blockSize_(blockSize), currentBytes_(qMax<qint64>(0, currentBytes))
{
}

void FolderGrowth::add(int length)
{
    ++names_;
    nameBytes_ += kEntryHead + ceilDiv(qMax(1, length), 4) * 4;
}

qint64 FolderGrowth::blocks() const
{
    if (names_ == 0 || blockSize_ <= 0)
        return 0;
    // What a leaf keeps at least once it was split: half a block less one
    // name (never taken below a name or two of a small block).
    const qint64 half = qMax<qint64>(kLongestEntry, (blockSize_ - kBlockTail) / 2 - kLongestEntry);
    const qint64 leaves = ceilDiv(currentBytes_ + nameBytes_, half);
    const qint64 whole = leaves + 1 + ceilDiv(leaves, kLeavesPerIndexBlock);
    const qint64 byBytes = qMax<qint64>(0, whole - currentBytes_ / blockSize_);
    const qint64 bySplits = names_ + 2 + names_ / kLeavesPerIndexBlock;
    return qMin(byBytes, bySplits);
}
