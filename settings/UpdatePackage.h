#pragma once
// Update packages: the archive kinds the installer knows
// (PendingInstall), the name a package takes in the installation folder, and the safe
// way a package gets there. A package is written under "<name>.part", its
// length checked, flushed to the disk and only then made the one pending
// package in place of any other, of whatever kind (PendingPackage), so a
// short copy, a full disk or a kill never leaves a truncated package behind
// to be installed at the next start, nor two packages pending. Nothing here
// runs a shell.

#include "platform/WriteFailure.h"
#include "settings/PackageCheck.h"

#include <QString>
#include <QStringList>

#include <functional>

class QFile;

namespace UpdatePackage {

// Progress of a long job in percent (0 to 100); called from the worker.
using Progress = std::function<void(int percent)>;

// ".tar.gz", ".tar.xz", ".rar", ".zip": looked for in this order.
const QStringList& kinds();
// The first kind the file name contains (case-sensitive), "" for none:
// "x.tar.gz.bak" is a ".tar.gz", a name with ".rar" and ".zip" a ".rar".
QString kindOf(const QString& fileName);
// "newupdate" followed by the kind, "" when the name has no kind.
QString targetName(const QString& fileName);
// The file name of a path: its last non-empty part between "/".
QString fileNameOf(const QString& path);

struct Result {
    bool ok = false;
    QString file;   // the package written
    QString error;  // why not, for the log
    // Why the package itself was refused by the check of copyInto.
    PackageCheck::Refusal refusal = PackageCheck::Refusal::None;
    // Why the package could not be written (a full disk), for the operator.
    WriteFailure failure;
};

// Why a package could not be checked to its end (PackageCheck::Unfinished)
// as the failure of writing it: a disk without room for what it holds is
// a full disk, a copy that cannot be read another failure.
WriteFailure unfinishedFailure(const PackageCheck::Verdict& verdict);

// A check of a copied package before it replaces the one pending
// (PackageCheck::check for a package from outside).
using Check = std::function<PackageCheck::Verdict(const QString& copy, const QString& kind)>;

// Copies `source` into `dir` under targetName(source); with a `check`, the
// copy must pass it before it replaces the package pending.
Result copyInto(const QString& source, const QString& dir, const Progress& progress = {}, const Check& check = {});

// copyInto with the check every package from outside the program passes
// (PackageCheck::check, bounded by the disk of `dir`): a package from a USB
// drive and the factory reset's package alike. A refused package leaves the
// one pending as it was; the result says why (Result::refusal, error). A
// package the disk has no room to install is no refusal but a failure
// (Result::failure: no space).
Result copyChecked(const QString& source, const QString& dir, const Progress& progress = {});

// Finishes a ".part" file opened for writing: checks its length against
// `expected` (when not negative), flushes it to the disk, closes it and makes
// it the one pending package `finalPath` (PendingPackage::place: every other
// pending package, of any kind, goes). The part file is removed on any
// failure; why the data could not be written or placed (a package pending
// before that cannot be removed, a folder the disk cannot flush) goes to
// `failure` when given. A failed placement leaves the package pending
// before, or none, never two.
bool commitPart(QFile& part, qint64 expected, const QString& finalPath, QString* error,
                WriteFailure* failure = nullptr);

// Copies an open file into another in blocks, the last one flushed out of
// the buffer; `copied` hears the running total. False (with the reason) on a
// read or write failure; why a write failed (a drive full part-way) goes to
// `failure` when given.
bool copyData(QFile& from, QFile& to, const std::function<void(qint64 copied)>& copied, QString* error,
              WriteFailure* failure = nullptr);

} // namespace UpdatePackage
