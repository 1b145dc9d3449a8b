#pragma once
// The room an installation of an update package takes on the installation's
// disk, counted one way by the installer (PackageStage, as it stages) and by
// the check before a package becomes pending (PackageCheck::check, as the
// reader meets the entries), so that a package the USB copy, the download or
// the factory reset places is one the installer has the room for.
//
// The installation's own things, once: its staging folder
// ("newupdate.~mm-tmp-XXXXXX") with its name in the installation folder and
// the manifest in it (InstallManifest), the name the staging folder is kept
// under once the commit begins (InstallKeptStage), the package's name once
// its commit begins (and those of a committing package it takes over and of
// that one's kept staging folder), the room held for finishing the
// installation ("newupdate.~mm-reserve", its folder and files,
// InstallReserve) and the run's own files still to come: its three log
// files of up to 16 KiB and their links with the names they take in the log
// folder, and the temporary of its outcome record (UpdateOutcomeRecord) with
// its name. Then each entry where it lands (DiskRoom::takeEntry) with its
// names in the staging folder (a file staged there under its number, and
// each folder the entry makes, made there first as "d<n>") and its line in
// the manifest.
//
// The installer counts only the files it stages (a file whose place holds
// its bytes already takes nothing); the check counts every file, so it may
// ask a little more, never less. A run that finishes an installation whose
// files began to move counts no committing name: the package has it.
//
// A run that takes up a package an earlier run claimed and did not begin to
// commit (cut, or short of room) finds that run's own files still there: its
// log archived, its outcome record. It takes its own files from the room it
// holds for finishing the installation, which covers two runs of them, so
// that it never needs more room than the run before it counted.
//
// A run that finishes an installation from its kept staging folder stages
// nothing: it counts the room held for finishing it with its own files, and
// where the moves still to come land (forFinish, takeMove), to know whether
// it can hold that room again before it moves anything.

#include "settings/DiskRoom.h"

#include <QByteArray>
#include <QString>

class InstallRoom {
public:
    // A room that bounds nothing, with a staging folder's name.
    InstallRoom();
    // The room of an installation on `disk` (measured before its staging
    // folder is made), its own things taken, the names of the package once
    // its commit begins `committingNames` bytes long (0: none to come); the
    // run's own files taken from the room held for finishing it with
    // `ownFilesHeld` (a package an earlier run claimed).
    InstallRoom(const DiskRoom& disk, int committingNames, bool ownFilesHeld = false);

    // The room a run that finishes an installation from its staging folder
    // kept as `staging` needs on `disk` before its moves: the room held for
    // finishing it with the run's own files; the moves follow (takeMove).
    static InstallRoom forFinish(const DiskRoom& disk, const QByteArray& staging);

    // The room of an installation of a package of `kind` (".tar.gz", ...)
    // into the installation `installDir`, as the check before the package
    // becomes pending counts it.
    static InstallRoom forPackage(const QString& installDir, const QString& kind);

    // The name of the staging folder counted: the one to make.
    const QByteArray& stagingName() const { return staging_; }
    // The stem of every staging folder's name ("newupdate"; TemporaryName).
    static QByteArray stagingStem();

    // Takes the room of the package's entry `index` that lands at `path`
    // below the installation: a file of `size` bytes staged under its number,
    // or a folder; with the folders on its way that are made. False once all
    // taken needs more than the disk has.
    bool takeEntry(const QByteArray& path, qint64 size, bool folder, int index);
    // Takes the room of a move still to come from the kept staging folder
    // to `path` (a file staged there, or a folder to make): the folders made
    // on its way with their names in the staging folder, and its name.
    bool takeMove(const QByteArray& path, bool folder);

    bool fits() const { return disk_.fits(); }
    // What all taken needs against what the disk has, for the log.
    QString shortage() const { return disk_.shortage(); }

private:
    // Takes the room held for finishing the installation, and of the run's
    // own files still to come.
    void takeReserve();
    void takeOwnFiles();
    // Takes the names in the staging folder of the folders made since
    // `made` were.
    void takeMadeFolders(int made);

    DiskRoom disk_;
    QByteArray staging_;
    int ownFolders_ = 0;  // of the folders made: the staging folder
    qint64 manifest_ = 0;  // the bytes of the manifest counted
};
