#pragma once
// The room a disk has for the files of a package, and what they take of it
// as the reader meets them: each file its size rounded up to whole blocks
// of the file system, at least one block, each folder (an entry, one that
// names imply, the staging folder) one block, and every one of them an
// inode. The room is what the disk has free for them when it is
// measured (statvfs: the blocks and inodes free to an ordinary user); the
// staging folder of an installation then takes it while the files it
// replaces are still there, so the whole package must fit beside them. A
// file system that counts no inodes bounds none; one whose room cannot be
// read bounds nothing.

#include <QString>

class DiskRoom {
public:
    // A room that bounds nothing.
    DiskRoom() = default;
    // The room of the disk that holds `folder`, or of the folder open as `fd`.
    static DiskRoom of(const QString& folder);
    static DiskRoom of(int fd);
    // A room of `freeBlocks` blocks of `blockSize` bytes and `freeInodes`
    // inodes (-1: inodes unbounded).
    DiskRoom(qint64 blockSize, qint64 freeBlocks, qint64 freeInodes);

    // Takes the room of a file of `size` bytes, or of a folder. False once
    // all taken needs more than the disk has.
    bool take(qint64 size, bool folder);
    // What the entries taken need against what the disk has, for the log.
    QString shortage() const;

private:
    qint64 blockSize_ = 0;  // 0: the room bounds nothing
    qint64 freeBlocks_ = 0;
    qint64 freeInodes_ = -1;
    qint64 blocks_ = 0;
    qint64 inodes_ = 0;
};
