#pragma once
// The staging folder of an installation: the entries of a package as the
// reader hands them over (PackageReader), each file written whole into
// "newupdate.~mm-tmp-XXXXXX/<its index>" in the installation folder (every
// write and close checked), with the mode 0644, or 0755 when the entry has
// a run bit; never a setuid, setgid or sticky bit, never a link, device or
// FIFO. Once the whole package is staged, one flush of the file system
// (syncfs) brings every staged file to the disk, its error checked, rather
// than one flush per file, which makes a package of many small files take
// minutes. Nothing of the installation itself changes here:
// the files reach their places only once the whole package was read and
// judged (InstallTree::commit). What a cut left of a staging folder, a
// folder of exactly that name shape and in it only files named by a
// number, the next installation removes.

#include "settings/InstallTree.h"
#include "settings/PackageReader.h"

#include <QByteArray>
#include <QList>
#include <QString>

class PackageStage : public PackageSink {
public:
    // Makes a staging folder in the installation `tree`.
    explicit PackageStage(const InstallTree& tree);
    // Removes the staging folder and what it holds.
    ~PackageStage() override;
    PackageStage(const PackageStage&) = delete;
    PackageStage& operator=(const PackageStage&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Why the folder could not be made or a file not be written.
    const QString& error() const { return error_; }
    // The staging folder's descriptor.
    int fd() const { return fd_; }
    // Every entry read so far, in the package's order.
    const QList<InstallItem>& items() const { return items_; }

    bool begin(const PackageEntry& entry) override;
    bool data(const char* bytes, size_t size) override;
    bool end() override;

    // Flushes every staged file to the disk, before any of them is moved:
    // false with the reason when the file system reports a write that
    // failed.
    bool flush(QString* error) const;

    // Removes the staging folder (what a commit left in it too) and
    // flushes the installation folder's entries. False with the reason.
    bool remove(QString* error);

    // Removes the staging folders a cut left in the installation `tree`;
    // how many (each logged).
    static int removeLeftovers(const InstallTree& tree);

private:
    bool fail(const QString& why);

    const InstallTree& tree_;
    QByteArray name_;
    int fd_ = -1;
    int file_ = -1;  // the file being written
    QList<InstallItem> items_;
    QString error_;
};
