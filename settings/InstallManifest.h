#pragma once
// What a staging folder records of the installation it holds, before the
// package is marked committing: "manifest" in the staging folder, one line
// for each folder the package brings and for each file staged, with its
// name in the staging folder, in the package's order:
//   mouldmon install manifest 1
//   d <folder, as it lands below the installation>
//   f <number in the staging folder> <file, as it lands>
//   end <lines above>
// A file in place already (PackageStage) is none of it. The names are the
// package's as judged (PackageNames: a relative path in its normal form,
// UTF-8, no control character, so no line break), written as they are.
//
// The manifest is written whole before the one flush of the staged files
// (syncfs), which brings it to the disk with them; the staging folder then
// keeps it as long as it is kept (InstallKeptStage). A file whose number is
// still in the staging folder has not moved: the rename that moves it is
// one step, whatever cut comes. The manifest itself never changes.

#include "platform/WriteFailure.h"
#include "settings/InstallTree.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace InstallManifest {

// "manifest", in the staging folder.
QByteArray name();

// The bytes the manifest takes whatever it lists, and those of the line of
// an entry landing at `path` (a file staged as `staged`, or a folder).
qint64 fixedBytes();
qint64 lineBytes(const QByteArray& path, bool folder, const QByteArray& staged);

// Writes the manifest of `items` (those in place left out) into the
// staging folder open as `stage`, every write and the close checked; not
// flushed. False with the reason.
bool write(int stage, const QList<InstallItem>& items, WriteFailure* failure);

// Reads the manifest of the staging folder open as `stage`: its folders and
// files in its order. False with why when it cannot be read or is not whole
// (cut short, or lines of no manifest: a damaged disk), and the system's
// error in `error` where it gave one (0 for a manifest that is no such).
bool read(int stage, QList<InstallItem>* items, QString* why, int* error);

} // namespace InstallManifest
