#pragma once
// Whether an update package is safe to install, judged by the one reading
// that the installer also takes (PackageReader): every downloaded package (a
// checksum published beside it says only that its bytes came as published),
// every package taken from a USB drive and the factory reset's package,
// before it replaces the package pending. What the reader refuses, the
// installer never meets: both take one list of entries, read the same way.
//
// In short: a ".tar.gz" or ".tar.xz" is a whole compressed stream with
// nothing after it, holding a tar archive whose headers GNU tar and
// libarchive read alike; a ".zip" has one directory that unzip and
// libarchive both find, its entries laid out one after the other with
// nothing between or after them, and nothing unzip would skip or read
// otherwise; a ".rar" is whole from its signature to its end block, each
// header checked, in one volume, and libarchive reads it through. Every
// entry is a file or a folder without a setuid, setgid or
// sticky bit, named by a relative UTF-8 path inside the installation that
// the file system takes as it stands, no name twice, no file and folder of
// one name, no database's journal or log (a database comes whole by
// itself), no name the program keeps for its own files (PackageNames);
// what the package inflates to is bounded, and so is the number of its
// entries. Every file's data is covered by a check the
// archive carries and the reader verifies (a gzip member's CRC, an xz
// stream's check, a zip or rar entry's CRC32): a package whose data no such
// check covers is refused. The details are in PackageReader,
// PackageTarStream, PackageTarHeaders, PackageZipLayout, PackageRarLayout and
// PackageNames.
//
// Whether the installation's disk has room for the package is no verdict
// on the package: a package that does not fit, or whose file cannot be
// read, is not refused but left unjudged (Unfinished), for the caller to
// report as the failure of a copy or of an installation.

#include "platform/PackageRefusal.h"

#include <QByteArray>
#include <QString>

class PackageFile;

namespace PackageCheck {

// Why a package could not be judged to its end for a reason of the machine,
// not of the package.
enum class Unfinished {
    None,
    NoRoom,      // the installation's disk has too few blocks or inodes free for it
    Unreadable,  // its file cannot be read (an error of the disk or drive)
};

struct Verdict {
    Refusal refusal = Refusal::None;
    QString why;  // for the log, "" when accepted
    Unfinished unfinished = Unfinished::None;
    bool ok() const { return refusal == Refusal::None && unfinished == Unfinished::None; }
    bool refused() const { return refusal != Refusal::None; }
};

// A package may inflate to at most kInflateRatio times its own size plus
// kInflateFloor (an ordinary package of binaries and pictures stays far
// below: compressed programs shrink by about 3 to 1, pictures hardly).
constexpr qint64 kInflateRatio = 100;
constexpr qint64 kInflateFloor = qint64(64) << 20;

// The bound for a package of `packageSize` bytes.
qint64 inflateBound(qint64 packageSize);

// Checks the package `path` of the kind (".tar.gz", ".tar.xz", ".zip",
// ".rar") with the bound inflateBound() gives, and whether the disk of
// `installDir` has room for its installation as the installer counts it
// (InstallRoom).
Verdict check(const QString& path, const QString& kind, const QString& installDir);
// The same with a bound of `maxInflated` bytes, whatever room a disk has.
Verdict checkBounded(const QString& path, const QString& kind, qint64 maxInflated);
Verdict checkBounded(const PackageFile& file, const QString& kind, qint64 maxInflated);

// "" when `name` (an entry name as the archive holds it) is a relative path
// inside the folder it is unpacked into: not empty, no leading "/", no "\",
// no drive letter ("C:"), no ".." part; else what is wrong with it.
QString unsafeName(const QByteArray& name);
// The name with control bytes and "\" escaped, for a log line.
QString printable(const QByteArray& name);

} // namespace PackageCheck
