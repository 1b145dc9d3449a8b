#pragma once
// The room an installation of an update package takes on the installation's
// disk, counted one way by the installer (PackageStage, as it stages) and by
// the check before a package becomes pending (PackageCheck::check, as the
// reader meets the entries), so that a package the USB copy, the download or
// the factory reset places is one the installer has the room for.
//
// The installation's own things, once: its staging folder
// ("newupdate.~mm-tmp-XXXXXX") with its name in the installation folder, the
// package's name once its commit begins (and that of a committing package it
// takes over), the room held for finishing the installation
// ("newupdate.~mm-reserve", its folder and files, InstallReserve) and the
// run's own files still to come: its three log files of up to 16 KiB and
// their links with the names they take in the log folder, and the temporary
// of its outcome record (UpdateOutcomeRecord) with its name. Then each entry
// where it lands (DiskRoom::takeEntry) with its names in the staging folder:
// a file staged there under its number, and each folder the entry makes,
// made there first as "d<n>".
//
// The installer counts only the files it stages (a file whose place holds
// its bytes already takes nothing); the check counts every file, so it may
// ask a little more, never less. A run that finishes an installation whose
// files began to move counts no committing name: the package has it.

#include "settings/DiskRoom.h"

#include <QByteArray>
#include <QString>

class InstallRoom {
public:
    // A room that bounds nothing, with a staging folder's name.
    InstallRoom();
    // The room of an installation on `disk` (measured before its staging
    // folder is made), its own things taken, the names of the package once
    // its commit begins `committingNames` bytes long (0: none to come).
    InstallRoom(const DiskRoom& disk, int committingNames);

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

    bool fits() const { return disk_.fits(); }
    // What all taken needs against what the disk has, for the log.
    QString shortage() const { return disk_.shortage(); }

private:
    // Takes the room held for finishing the installation and of the run's
    // own files still to come.
    void takeReserve();

    DiskRoom disk_;
    QByteArray staging_;
    int ownFolders_ = 0;  // of the folders made: the staging folder
};
