#pragma once
// Which file a name stands for: its device and inode. A store that keeps a
// file open compares the file at its name with the one it opened, so that a
// file removed or replaced from outside while it is open is noticed before
// anything more is written into a file no name reaches any more.

#include <QString>
#include <QtGlobal>

struct FileId {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;

    // The file `path` names, links followed as an opening follows them; one
    // that does not exist when there is none.
    static FileId of(const QString& path);

    // The same existing file (two missing files are not the same file).
    bool operator==(const FileId& o) const { return exists && o.exists && device == o.device && inode == o.inode; }
    bool operator!=(const FileId& o) const { return !(*this == o); }
};
