#pragma once
// The one reading of an update package: the list of entries that both the
// check before a package becomes pending (PackageCheck) and the installer
// (PendingInstall) take, so that what is judged and what is installed
// cannot differ.
//
// libarchive reads the entries and their data, behind the project's own
// structure readers, which are stricter and give each entry's name as the
// archive stores it: a ".tar.gz" or ".tar.xz" is inflated by
// PackageTarStream, which checks the whole compressed stream and reads the
// tar headers as GNU tar reads them (PackageTarHeaders), and libarchive
// reads its entries from that stream; a ".zip" must pass PackageZipLayout,
// a ".rar" PackageRarLayout. libarchive's entries must be the structure
// reader's, in the same order under the same names (libarchive gives a
// UTF-8 name of a pax header, a zip or a rar in its composed Unicode form,
// the same name to it); the name judged and installed is the one stored,
// byte for byte, as GNU tar and unzip write it.
//
// Every entry must be a file or a folder (no symbolic or hard link, no
// device, FIFO or socket, no sparse data) without a setuid, setgid or sticky
// bit; a folder carries no data; a file says its size. The names are judged
// alone and together (PackageNames). A file's data is read through to its
// end with the checks it carries (a gzip or xz stream's, a zip entry's CRC
// and sizes, a rar entry's CRC32 verified here, as libarchive does not) and
// must be as long as its size; the sizes the entries announce and the bytes
// they inflate to stay within the bound, and there are at most kMaxEntries.
// A package without a file is refused.
//
// Whether the disk has room for the installation of the entries
// (InstallRoom: the installation's own things, each entry where it lands and
// staged) is measured on the way: a package that does not fit is not
// refused but left unfinished, as is one whose file cannot be read. (The
// installer's staging takes the same room of what it stages itself,
// PackageStage, and gives the reader no room.)

#include "settings/InstallRoom.h"
#include "settings/PackageCheck.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

class PackageFile;

// How libarchive's reading of entries that a structure reader listed ended.
struct PackageListedRead {
    bool ok = false;
    bool stopped = false;  // by the sink
    PackageCheck::Verdict verdict;
};

// One entry of a package as the reader hands it over.
struct PackageEntry {
    int index = 0;          // its place in the package, from 0
    QByteArray name;        // as the package stores it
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
    // The entries of a package: a package of the monitor brings a few
    // hundred files (the program, its libraries and plugins, fonts,
    // translations, models, the factory's pictures); this leaves room many
    // times over and bounds the time an installation takes.
    static constexpr int kMaxEntries = 10000;

    // Reads `file` (open while the reader is used) as a package of `kind`
    // (".tar.gz", ".tar.xz", ".zip", ".rar") that may inflate to at most
    // `maxInflated` bytes and must fit into `room`.
    PackageReader(const PackageFile& file, const QString& kind, qint64 maxInflated, const InstallRoom& room = InstallRoom());

    // Reads the whole package, handing its entries to `sink` (none: the
    // data is read and dropped). True when it was read through and
    // accepted; false when it was refused or left unfinished (verdict()) or
    // `sink` stopped it (stopped()). Whatever `sink` received before then
    // belongs to no accepted package.
    bool read(PackageSink* sink);

    const PackageCheck::Verdict& verdict() const { return verdict_; }
    bool stopped() const { return stopped_; }

private:
    bool readTar(PackageSink* sink, bool xz);
    bool readZip(PackageSink* sink);
    bool readRar(PackageSink* sink);
    // Takes the outcome of reading entries that a structure reader listed
    // in `order`.
    template <typename Order>
    bool take(const PackageListedRead& read, const Order& order);

    const PackageFile& file_;
    QString kind_;
    qint64 maxInflated_;
    InstallRoom room_;
    PackageCheck::Verdict verdict_;
    bool stopped_ = false;
};
