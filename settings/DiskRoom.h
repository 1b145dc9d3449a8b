#pragma once
// The room a disk has for the files of a package, and what they take of it
// as they are met: each file its size rounded up to whole blocks of the
// file system, at least one block, each folder that is not there yet one
// block, every one of them an inode, and the blocks the folders of the
// installation grow by for the names they take anew (FolderGrowth: a
// folder taking many new names grows by many blocks). The room is what the
// disk has free for them when it is measured (statvfs: the blocks and
// inodes free to an ordinary user); a staging folder then takes it while
// the files it replaces are still there. A file system that counts no
// inodes bounds none; one whose room cannot be read bounds nothing.
//
// The room of an installation looks at the installation for what is there
// (without changing it): a folder that is there takes no block, a name
// that is there no growth, and a folder's growth starts from its size. A
// room without an installation takes every folder and name as new.

#include "settings/FolderGrowth.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

class DiskRoom {
public:
    // A room that bounds nothing.
    DiskRoom() = default;
    // The room of the disk that holds the installation `folder`, or the
    // installation open as `fd` (which stays open as long as the room).
    static DiskRoom of(const QString& folder);
    static DiskRoom of(int fd);
    // A room of `freeBlocks` blocks of `blockSize` bytes and `freeInodes`
    // inodes (-1: inodes unbounded), without an installation.
    DiskRoom(qint64 blockSize, qint64 freeBlocks, qint64 freeInodes);

    // Takes the room of a file of `size` bytes, or of a folder, of the
    // program's own. False once all taken needs more than the disk has.
    bool take(qint64 size, bool folder);
    // Takes the room of a package's entry that lands at `path` below the
    // installation ("a/b", "" the installation itself): the folders on its
    // way that are not there, each with its name in its parent; a folder
    // that is not there, or a file with its name unless a name is there.
    bool takeEntry(const QByteArray& path, qint64 size, bool folder);
    // The same without the file's own blocks and inode (a file that is on
    // the disk already and moves there): the folders on its way that are
    // not there, a folder that is not there, or the name.
    bool takePlace(const QByteArray& path, bool folder);
    // Takes the blocks a file of the program's own, taken before, grows by
    // from `fromBytes` to `toBytes`.
    bool grow(qint64 fromBytes, qint64 toBytes);
    // Takes the growth of the folder `folder` below the installation for a
    // new name of `length` bytes in it.
    bool takeName(const QByteArray& folder, int length);
    // How many folders the entries taken make.
    int foldersMade() const { return foldersMade_; }
    bool fits() const;
    // What the entries taken need against what the disk has, for the log.
    QString shortage() const;

private:
    struct Folder {
        bool made = false;  // not there: the package makes it
        bool taken = false;
        FolderGrowth growth;
        qint64 counted = 0;  // growth blocks taken for it
    };
    // The folder `path`, looked at once.
    Folder& folder(const QByteArray& path);
    bool nameIsThere(const QByteArray& path);

    std::shared_ptr<const int> installation_;  // its descriptor, -1: none
    qint64 blockSize_ = 0;  // 0: the room bounds nothing
    qint64 freeBlocks_ = 0;
    qint64 freeInodes_ = -1;
    qint64 blocks_ = 0;
    qint64 nameBlocks_ = 0;  // of blocks_: the folders' growth
    qint64 inodes_ = 0;
    int foldersMade_ = 0;
    QHash<QByteArray, Folder> folders_;
};
