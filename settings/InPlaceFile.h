#pragma once
// The file of the installation where a package's file lands, when it may
// hold that file's bytes already (a run that installs a package again
// after a cut, or a package that brings files unchanged): reached without
// following a link, a regular file of one link, with the mode the entry
// gets (0644, or 0755 with a run bit) and the entry's size, with no
// "-journal", "-wal" or "-shm" beside it (a store whose companions the
// landing of a file clears: its file always lands anew). Its bytes are
// compared with the entry's as the reader hands them over; such a file
// needs no staging, no room and no move. At the first difference the bytes
// found the same so far are there to be copied into the staged file, so
// the data is read once.

#include <QByteArray>
#include <QtGlobal>

#include <sys/types.h>

class InstallTree;

class InPlaceFile {
public:
    // The file at `path` below `tree` when it may hold the `size` bytes
    // of an entry of the mode `mode`; not open otherwise.
    InPlaceFile(const InstallTree& tree, const QByteArray& path, mode_t mode, qint64 size);
    ~InPlaceFile();
    InPlaceFile(const InPlaceFile&) = delete;
    InPlaceFile& operator=(const InPlaceFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Whether the next `size` bytes of the entry are the file's; once one
    // differs (or the file cannot be read), false from then on.
    bool same(const char* bytes, size_t size);
    // Whether every byte of the entry so far was the file's.
    bool allSame() const { return fd_ >= 0 && !differs_; }
    // How many bytes from the start were found the same.
    qint64 sameBytes() const { return same_; }
    // Reads `size` bytes at `offset` of the file; false with errno set.
    bool read(qint64 offset, char* data, qint64 size) const;

private:
    int fd_ = -1;
    qint64 same_ = 0;
    bool differs_ = false;
    QByteArray buffer_;
};
