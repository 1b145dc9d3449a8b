#pragma once
// Whether an update package is safe to hand to the installer at the next
// start, read as an unpacker reads it: every downloaded package (a checksum
// published beside it says only that its bytes came as published) and every
// package taken from a USB drive, before it replaces the package pending.
//
// A ".tar.gz" or ".tar.xz" must be a whole compressed stream (a gzip of one
// or more members, each checked by its trailer; an xz with its checks) with
// nothing after it, holding a tar archive whose every header checks, read as
// GNU tar reads it (PackageTarHeaders), and that ends with its end-of-archive
// block. A ".zip" must be laid out as both kinds of unzip read it: its
// central directory, and every local header agreeing with its directory
// entry (method, flags, CRC, sizes, name), the entries one after the other
// from the archive's start to the directory with no byte shared and none
// left over, no zip64 record or field, no encryption, stored or deflated
// data only, each entry's kind read from its mode as unzip reads it
// (PackageZipLayout). The entries of the three kinds are then read through
// with libarchive, every entry's data to its end (a zip entry's CRC and sizes
// checked): each must be a file or a folder (no symbolic or hard link, no
// device) without a setuid, setgid or sticky bit, whose name is a relative
// path that stays inside the installation and that the file system takes
// as it stands; the names are judged together too (PackageNames: no name
// twice, no file and folder of one name). What the package inflates to is
// bounded: the read stops as soon as the bound is passed. A package with no
// file is refused. A ".rar" must start with the RAR signature and end with
// its end-of-archive block (its data is checked only by a published
// checksum).

#include <QByteArray>
#include <QString>

namespace PackageCheck {

// Why a package is refused, for the operator's message; the log line tells
// the details.
enum class Refusal {
    None,
    Damaged,       // cut short, damaged data, a failed CRC, data after its end
    Inconsistent,  // headers that disagree: a zip's local headers, directory and
                   // layout, a tar member named two ways, a global tar name
    UnsafeName,    // an entry whose name leaves the installation
    Link,          // a symbolic or hard link, a device or other special entry
    TooLarge,      // inflates past the bound
    Empty,         // holds no file
    Unsupported,   // encryption, zip64, a method or kind that cannot be checked
    NameClash,     // a name twice, or a file and a folder of one name
    BadName,       // a name too long for the file system or with a control character
    SpecialMode,   // a setuid, setgid or sticky bit
};

struct Verdict {
    Refusal refusal = Refusal::None;
    QString why;  // for the log, "" when accepted
    bool ok() const { return refusal == Refusal::None; }
};

// A package may inflate to at most kInflateRatio times its own size plus
// kInflateFloor (an ordinary package of binaries and pictures stays far
// below: compressed programs shrink by about 3 to 1, pictures hardly), and
// never to more than the installation's disk has free.
constexpr qint64 kInflateRatio = 100;
constexpr qint64 kInflateFloor = qint64(64) << 20;

// The bound for a package of `packageSize` bytes to be unpacked into
// `installDir`.
qint64 inflateBound(qint64 packageSize, const QString& installDir);

// Checks the package `path` of the kind (".tar.gz", ".tar.xz", ".zip",
// ".rar") with the bound inflateBound() gives for `installDir`.
Verdict check(const QString& path, const QString& kind, const QString& installDir);
// The same with a bound of `maxInflated` bytes.
Verdict checkBounded(const QString& path, const QString& kind, qint64 maxInflated);

// "" when `name` (an entry name as the archive holds it) is a relative path
// inside the folder it is unpacked into: not empty, no leading "/", no "\",
// no drive letter ("C:"), no ".." part; else what is wrong with it.
QString unsafeName(const QByteArray& name);
// The name with control bytes and "\" escaped, for a log line.
QString printable(const QByteArray& name);

} // namespace PackageCheck
