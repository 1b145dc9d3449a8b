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
// otherwise; a ".rar" has its signature and end block and libarchive reads
// it through. Every entry is a file or a folder without a setuid, setgid or
// sticky bit, named by a relative UTF-8 path inside the installation that
// the file system takes as it stands, no name twice, no file and folder of
// one name (PackageNames); what the package inflates to is bounded. The
// details are in PackageReader, PackageTarStream, PackageTarHeaders,
// PackageZipLayout and PackageNames.

#include <QByteArray>
#include <QString>

class PackageFile;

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
Verdict checkBounded(const PackageFile& file, const QString& kind, qint64 maxInflated);

// "" when `name` (an entry name as the archive holds it) is a relative path
// inside the folder it is unpacked into: not empty, no leading "/", no "\",
// no drive letter ("C:"), no ".." part; else what is wrong with it.
QString unsafeName(const QByteArray& name);
// The name with control bytes and "\" escaped, for a log line.
QString printable(const QByteArray& name);

} // namespace PackageCheck
