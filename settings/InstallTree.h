#pragma once
// The installation folder as the installer changes it. Every name below it
// is reached from the folder's own descriptor one part at a time, and no
// symbolic link on the way is ever followed: a link where a folder must be
// is refused, a link (or any other non-folder) where a file lands is
// replaced by that file, and the link's target is never touched. A regular
// file where the package brings a folder (an entry of its own, or a folder
// above an entry's name) is replaced by the folder, as GNU tar replaces it.
// A folder is made in the staging folder (PackageStage), its mode set to
// 0755 and flushed, and only then takes its name, by one rename (or one
// exchange with the file it replaces): no cut leaves it under its name with
// another mode. A file arrives whole by one rename from the staging
// folder, and every folder whose entries changed is flushed to the disk.
// Before anything moves, every move is known to be one that can be made
// (InstallLanding); "update.sh", the script the monitor's start runs,
// moves last. A file that lands where a store's journal or write-ahead log
// lies never meets it (StoreLanding).

#include "platform/WriteFailure.h"
#include "settings/PackageCheck.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One entry to install: where it lands below the installation ("a/b/c",
// never "." or ".." parts; "" is the installation itself), and for a file
// its name in the staging folder, or whether its place holds its bytes
// already (nothing moves then).
struct InstallItem {
    QByteArray path;
    bool folder = false;
    QByteArray staged;
    bool inPlace = false;
};

class InstallTree {
public:
    // Opens the installation folder `folder` (a link naming the folder
    // itself is the installation's path and is followed).
    explicit InstallTree(const QString& folder);
    ~InstallTree();
    InstallTree(const InstallTree&) = delete;
    InstallTree& operator=(const InstallTree&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const QString& error() const { return failure_.message; }
    WriteFailure::Reason failure() const { return failure_.reason; }
    const QString& path() const { return path_; }
    // The folder's descriptor, for names directly in it.
    int fd() const { return fd_; }

    // Whether every item can land, from the staging folder `stage` (a
    // descriptor), without following a link and by renames that can be
    // made: each folder on the way to an item, and a folder item itself, is
    // a folder, a regular file (replaced) or missing; a file's place holds
    // no folder; where an item lands (or its first folder is made) lies on
    // the staging folder's mount, neither that folder nor a file replaced
    // there is immutable or append-only, and no file replaced is a mount
    // point. An item in place already needs nothing. Nothing is changed.
    PackageCheck::Verdict plan(const QList<InstallItem>& items, int stage) const;

    // Makes the folders that are not there (in `stage` first, then moved to
    // their places), moves every file from the staging folder `stage` (a
    // descriptor) to its place in one rename, folder by folder, and flushes
    // each folder once its files are in; "update.sh" at the top moves last,
    // once every other file is in place and flushed. False with the reason
    // at the first failure: each file is then the earlier one or the new
    // one, and "update.sh" the earlier one.
    // The failure names its reason where the system gave one.
    bool commit(const QList<InstallItem>& items, int stage, WriteFailure* failure) const;

    // The folder `path` below the installation open for reading (a
    // descriptor the caller closes), reached without following a link; -1
    // when it is not there as a folder.
    int openFolder(const QByteArray& path) const;

    // Flushes the installation folder's own entries. False with the reason.
    bool sync(WriteFailure* failure) const;

private:
    enum class Walk { Folder, Missing, File, Link, Blocked };
    // Where the folders a commit makes are made first: the staging folder,
    // and the number of the next one.
    struct Maker {
        int stage = -1;
        int made = 0;
        int error = 0;  // the system's error when a folder could not be made or opened
    };
    // Opens the folder `path` (parts from the installation), without
    // following a link; with a `maker`, a part that is missing or a regular
    // file is made a folder. Folder: the descriptor in `*fd`; Missing: a
    // part is missing, File: a part is a regular file (neither made), the
    // deepest folder there is in `*fd` and the part's name in `*part`;
    // Link: a part is a symbolic link; Blocked: a part is no folder and no
    // regular file, or a folder could not be made or opened (why in `*why`).
    Walk open(const QByteArray& path, Maker* maker, int* fd, QString* why, QByteArray* part = nullptr) const;
    // Makes the folder `name` in the folder open as `parent` with the mode
    // 0755, in place of the regular file there with `replace`.
    bool make(int parent, const QByteArray& name, bool replace, Maker* maker, QString* why) const;
    // Why the item cannot land in the folder open as `fd` (where it lands,
    // or where its first folder is made in place of the part `part`, per
    // `walk`), "" when it can.
    QString landing(const InstallItem& item, Walk walk, int fd, const QByteArray& part, int stage) const;
    // Moves the files of `items` from `stage` into the folder `folder` and
    // flushes it.
    bool move(const QByteArray& folder, const QList<const InstallItem*>& items, int stage, WriteFailure* failure) const;

    int fd_ = -1;
    QString path_;
    WriteFailure failure_;
};
