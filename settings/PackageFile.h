#pragma once
// An update package opened for reading: a regular file, opened without
// following a symbolic link in its own name and without waiting on a FIFO,
// read by offset. Every reader of the package (the structure readers and
// libarchive) reads it through one object of its own offset, so that one
// reader's position never moves another's.

#include <QByteArray>
#include <QString>

class PackageFile {
public:
    // The file at `path`.
    explicit PackageFile(const QString& path);
    // The file `name` of the folder open as `folder` (a descriptor).
    PackageFile(int folder, const QByteArray& name);
    ~PackageFile();
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Why it could not be opened, for the log.
    const QString& error() const { return error_; }
    // Whether it could not be opened for an error of the system (of the
    // disk, of rights) rather than for what it is (a link, no regular file).
    bool unopenable() const { return unopenable_; }
    // What the package is called in the log.
    const QString& name() const { return name_; }
    qint64 size() const { return size_; }

    // Up to `size` bytes at `offset` into `data`: their count, 0 at the
    // file's end, -1 on a read error.
    qint64 read(qint64 offset, char* data, qint64 size) const;
    // The same as an array (shorter at the file's end, empty on an error).
    QByteArray read(qint64 offset, qint64 size) const;
    // The system's words for the first read that failed, "" when none did:
    // a reader that met one judged no package but a file it could not read.
    QString readError() const;

private:
    void open(int folder, const QByteArray& name);

    int fd_ = -1;
    qint64 size_ = 0;
    bool unopenable_ = false;
    mutable int readErrno_ = 0;
    QString name_;
    QString error_;
};
