#pragma once
// The one reading of an update package: the list of entries that both the
// check before a package becomes pending (PackageCheck) and the installer
// (PendingInstall) take, so that what is judged and what is installed
// cannot differ.
//
// libarchive reads the entries and their data, behind the project's own
// structure readers where those are stricter: a ".tar.gz" or ".tar.xz" is
// inflated by PackageTarStream, which checks the whole compressed stream and
// reads the tar headers as GNU tar reads them (PackageTarHeaders), and
// libarchive reads its entries from that stream; each entry's name must be
// the one GNU tar reads. A ".zip" must pass PackageZipLayout, and
// libarchive's entries must be the layout's, in the same order under the
// same names: one directory that both find. A ".rar" must start with its
// signature and end with its end block, and is then read by libarchive
// alone (RAR 4 and RAR 5, as far as libarchive reads them; what it cannot
// read is refused with its words).
//
// Every entry must be a file or a folder (no symbolic or hard link, no
// device, FIFO or socket, no sparse data) without a setuid, setgid or sticky
// bit; a folder carries no data. The names are judged alone and together
// (PackageNames). A file's data is read through to its end with the checks
// it carries (a gzip or xz stream's, a zip entry's CRC and sizes); the
// sizes the entries announce and the bytes they inflate to stay within the
// bound. A package without a file is refused.

#include "settings/PackageCheck.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

class PackageFile;

// One entry of a package as the reader hands it over.
struct PackageEntry {
    int index = 0;          // its place in the package, from 0
    QByteArray name;        // as the package holds it
    QByteArray path;        // where it lands below the installation
                            // (PackageNames::normal); "" is the installation itself
    bool folder = false;
    bool executable = false;  // its mode has a run bit
    qint64 size = 0;          // the bytes of a file's data
};

// What receives the entries of a package as they are read and judged.
class PackageSink {
public:
    virtual ~PackageSink() = default;
    // An entry that passed every check of its own and against the entries
    // before it; false stops the reading.
    virtual bool begin(const PackageEntry& entry) = 0;
    // The next bytes of the data of the file begun; false stops the reading.
    virtual bool data(const char* bytes, size_t size) = 0;
    // The file's data was read to its end with the checks it carries; false
    // stops the reading.
    virtual bool end() = 0;
};

class PackageReader {
public:
    // Reads `file` (open while the reader is used) as a package of `kind`
    // (".tar.gz", ".tar.xz", ".zip", ".rar") that may inflate to at most
    // `maxInflated` bytes.
    PackageReader(const PackageFile& file, const QString& kind, qint64 maxInflated);

    // Reads the whole package, handing its entries to `sink` (none: the
    // data is read and dropped). True when it was read through and
    // accepted; false when it was refused (verdict()) or `sink` stopped it
    // (stopped()). Whatever `sink` received before a refusal belongs to a
    // refused package.
    bool read(PackageSink* sink);

    const PackageCheck::Verdict& verdict() const { return verdict_; }
    bool stopped() const { return stopped_; }

private:
    bool readTar(PackageSink* sink, bool xz);
    bool readZip(PackageSink* sink);
    bool readRar(PackageSink* sink);

    const PackageFile& file_;
    QString kind_;
    qint64 maxInflated_;
    PackageCheck::Verdict verdict_;
    bool stopped_ = false;
};
