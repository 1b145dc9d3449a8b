#pragma once
// The staging folder of an installation: the entries of a package as the
// reader hands them over (PackageReader), each file written whole into
// "newupdate.~mm-tmp-XXXXXX/<its index>" in the installation folder (every
// write and close checked), with the mode 0644, or 0755 when the entry has
// a run bit; never a setuid, setgid or sticky bit, never a link, device or
// FIFO. A file whose place in the installation holds its bytes already
// (InPlaceFile: a run that installs the package again after a cut part-way
// finds the files moved before it so) is not staged and stays as it is;
// "update.sh" is always staged, to move last. Once the whole package is
// staged, one flush of the file system (syncfs) brings every staged file
// to the disk, its error checked, rather than one flush per file, which
// makes a package of many small files take minutes. Nothing of the
// installation itself changes here: the files reach their places only once
// the whole package was read and judged (InstallTree::commit).
//
// The room the installation needs is taken as the entries come
// (InstallRoom, measured before the staging folder is made, as the check
// before a package becomes pending counts it): the installation's own
// things (the staging folder, the package's committing name, the room held
// for finishing it with the run's own files), every file staged with its
// number in the staging folder, the folders the package makes with their
// names in the staging folder, and the names the folders of the
// installation take anew; a file in place takes nothing.
// Where the disk has too little, the staging stops before anything moved;
// a stage that finishes an installation whose files began to move counts
// the same but never stops for it (the run before it counted and held the
// room of the whole installation; the disk tells where it has none).
//
// Once the package is read and judged, the manifest of what is staged is
// written into the staging folder (InstallManifest) before the flush, and
// just before the package is marked committing the folder is kept under a
// fixed name (InstallKeptStage), from which the commit moves the files.
//
// The staging folder holds nothing but "<number>" (a file staged), "d<n>"
// (a folder being made, or the file it replaced once they changed places),
// "x<n>" (a file moved aside for a folder) and the manifest. What a cut left
// of a staging folder, a folder of exactly that name shape and in it only
// those names (files, and empty folders "d<n>"), the next installation
// removes.

#include "platform/WriteFailure.h"
#include "settings/InstallRoom.h"
#include "settings/InstallTree.h"
#include "settings/PackageReader.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class InPlaceFile;

class PackageStage : public PackageSink {
public:
    // Makes a staging folder in the installation `tree`, for a package
    // whose names take `committingNames` bytes once its commit begins (0:
    // it began); its room is `bounded` by what the disk has, or only
    // counted; the run's own files taken from the room it holds for
    // finishing the installation with `ownFilesHeld` (InstallRoom).
    PackageStage(const InstallTree& tree, int committingNames, bool bounded = true, bool ownFilesHeld = false);
    // Removes the staging folder and what it holds, unless released.
    ~PackageStage() override;
    PackageStage(const PackageStage&) = delete;
    PackageStage& operator=(const PackageStage&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Why the folder could not be made or a file not be written.
    const QString& error() const { return error_; }
    // Its kind: a disk without room (NoRoom), or the system's reason for a
    // file or folder that could not be written.
    PackageCheck::Unfinished unfinished() const { return unfinished_; }
    WriteFailure::Reason failure() const { return failure_; }
    // The staging folder's descriptor.
    int fd() const { return fd_; }
    // Every entry read so far, in the package's order.
    const QList<InstallItem>& items() const { return items_; }

    // Whether everything counted so far fits the disk.
    bool fits() const { return room_.fits(); }

    bool begin(const PackageEntry& entry) override;
    bool data(const char* bytes, size_t size) override;
    bool end() override;

    // Writes the manifest of what is staged into the staging folder
    // (InstallManifest), before the flush. False with the reason.
    bool writeManifest(WriteFailure* failure) const;

    // Flushes every staged file to the disk, before any of them is moved:
    // false with the reason when the file system reports a write that
    // failed.
    bool flush(WriteFailure* failure) const;

    // Gives the staging folder its kept name (InstallKeptStage::keep),
    // flushed. False with the reason.
    bool keep(WriteFailure* failure);
    // Leaves the folder as it is from here on: the commit began, and the
    // folder is kept.
    void release();

    // Removes the staging folder (what a commit left in it too) and
    // flushes the installation folder's entries. False with the reason.
    bool remove(WriteFailure* failure);

    // Removes the staging folders a cut left in the installation `tree`;
    // how many (each logged).
    static int removeLeftovers(const InstallTree& tree);

    // Removes the folder `name` of the folder open as `parent` and in it
    // only the installer's own names: files named by a number, "d<n>" or
    // "x<n>", a file `alsoFile` when given, and empty folders "d<n>" (each
    // file removed counted in `files`, each removal reported as the step
    // `fileStep` when given); no link is followed. False with the reason
    // when the folder stays.
    static bool removeOwnFolder(int parent, const QByteArray& name, QString* why, int* files = nullptr,
                                const char* fileStep = nullptr, const QByteArray& alsoFile = QByteArray());

    // Whether `name` is one a commit makes in the staging folder: "d<n>" or
    // "x<n>".
    static bool isCommitName(const char* name);

    // The name in the staging folder of the `n`-th folder a commit makes,
    // and of a file moved aside for it.
    static QByteArray madeFolderName(int n);
    static QByteArray asideName(int n);

private:
    // Fails with `why`, of the system's error `errorNumber` (0: none).
    bool fail(const QString& why, int errorNumber = 0);
    // Fails for a disk without room: `why` and the shortage.
    bool failForRoom(const QString& why);
    // Takes the room of the entry begun (staged, for a file).
    bool take(const PackageEntry& entry);
    // Begins the staged file of the entry begun, with the bytes its place
    // was found to hold so far.
    bool stage();
    bool write(const char* bytes, size_t size);

    const InstallTree& tree_;
    bool bounded_ = true;
    QByteArray name_;
    int fd_ = -1;
    int file_ = -1;  // the file being written
    InstallRoom room_;
    PackageEntry entry_;  // the file begun
    std::unique_ptr<InPlaceFile> inPlace_;  // its place, while it holds its bytes so far
    QList<InstallItem> items_;
    QString error_;
    PackageCheck::Unfinished unfinished_ = PackageCheck::Unfinished::None;
    WriteFailure::Reason failure_ = WriteFailure::Reason::None;
};
