#pragma once
// How many blocks a folder may grow by when it takes new names: a bound
// after the layout of ext2, ext3 and ext4, the file systems of the device.
// There a name takes 8 bytes and its length rounded up to 4 (264 bytes for
// the longest, 255 bytes); each block keeps 12 bytes for its checksum. A
// folder of more than one block is an index: a leaf block that is full is
// split in two, each half keeping at least half a block less one name, so
// a folder whose names take E bytes holds at most E / (that half) leaf
// blocks, its root and one index block for every 500 leaves. And as each
// new name splits at most one leaf (the first split of a one-block folder
// takes two blocks, an index that grows a level one more, an index block
// split one more for every 500 leaves), n new names take at most
// n + 2 + n / 500 blocks however full the folder was. The bound is the
// smaller of the two, less the blocks the folder has (its size). Names
// that replace names there take nothing, and nothing is counted back for
// names removed. Other file systems lay folders out otherwise (tmpfs takes
// no block for them); the bound is then an estimate on the safe side for
// the names of a package.

#include <QtGlobal>

class FolderGrowth {
public:
    // A folder of `currentBytes` (its size: 0 for one that is yet to be
    // made) on a file system of blocks of `blockSize` bytes.
    FolderGrowth(qint64 blockSize = 0, qint64 currentBytes = 0);

    // One more new name of `length` bytes.
    void add(int length);
    // The blocks the folder may grow by for every name added.
    qint64 blocks() const;

private:
    qint64 blockSize_;
    qint64 currentBytes_;
    qint64 names_ = 0;
    qint64 nameBytes_ = 0;
};
