#include "settings/PackageZipLayout.h"

#include "settings/PackageFile.h"
#include "settings/PackageNames.h"

#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <iterator>

namespace PackageZipLayout {

using PackageCheck::Refusal;
using PackageCheck::Verdict;

namespace {

constexpr quint32 kLocalSignature = 0x04034b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
constexpr quint32 kDescriptorSignature = 0x08074b50;
constexpr int kEndBytes = 22;
constexpr int kCentralBytes = 46;
constexpr int kLocalBytes = 30;
constexpr int kZip64LocatorBytes = 20;
constexpr quint16 kFlagEncrypted = 0x0001;
constexpr quint16 kFlagDescriptor = 0x0008;
constexpr quint16 kFlagStrongEncryption = 0x0040;
constexpr quint16 kStored = 0;
constexpr quint16 kDeflated = 8;
constexpr quint16 kZip64Field = 0x0001;
constexpr quint16 kUnicodePathField = 0x7075;
// The extra fields read here: times, owners and Unicode names (an NTFS time
// field, Info-ZIP's "UT", "UX", "Ux", "ux", "up" and "uc" fields, the JAR
// marker). None of them gives an entry a mode or makes it a link.
constexpr quint16 kKnownFields[] = {0x000a, 0x5455, 0x5855, 0x7855, 0x7875, kUnicodePathField, 0x6375, 0xcafe};
// "Version needed to extract": 2.0 reads stored and deflated data and folders.
constexpr int kVersionRead = 20;
// The MS-DOS attribute of a volume label, an entry unzip skips.
constexpr quint32 kVolumeLabel = 0x08;
constexpr quint32 kZip64Marker = 0xFFFFFFFFu;
constexpr quint32 kTypeMask = 0170000;
constexpr quint32 kTypeFile = 0100000;
constexpr quint32 kTypeFolder = 0040000;
constexpr quint32 kTypeLink = 0120000;
constexpr quint32 kSpecialBits = 07000;
// A directory of 65535 entries with names of 500 bytes: far more than a package holds.
constexpr qint64 kMaxDirectoryBytes = qint64(32) << 20;

quint16 le16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 le32(const char* p) { return qFromLittleEndian<quint32>(p); }

Verdict refuse(Refusal refusal, const QString& why) { return Verdict{refusal, why}; }

// One directory entry and the bytes of the archive it takes, from its
// local header to the end of its data descriptor.
struct Entry {
    int index = 0;
    quint8 host = 0;        // the "made by" host: 0 FAT, 3 Unix, 2 VMS, ...
    quint32 attributes = 0; // external attributes: a Unix mode in the upper 16 bits
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    quint32 packed = 0;
    quint32 size = 0;
    qint64 local = 0;
    QByteArray name;
    qint64 begin = 0;
    qint64 end = 0;
};

QString entryName(const Entry& e)
{
    return QStringLiteral("zip entry %1 (%2)").arg(e.index).arg(PackageCheck::printable(e.name));
}

// The extra fields of a header: each one of those read here, no zip64
// field, and a Unicode name that is the header's name: libarchive writes
// the Unicode name, unzip the one or the other.
Verdict checkExtra(const QByteArray& extra, const Entry& e, const char* where)
{
    for (int at = 0; at < extra.size();) {
        if (at + 4 > extra.size())
            return refuse(Refusal::Damaged, QStringLiteral("%1 has a damaged extra field in its %2").arg(entryName(e), where));
        const quint16 id = le16(extra.constData() + at);
        const int length = le16(extra.constData() + at + 2);
        if (at + 4 + length > extra.size())
            return refuse(Refusal::Damaged, QStringLiteral("%1 has a damaged extra field in its %2").arg(entryName(e), where));
        if (id == kZip64Field)
            return refuse(Refusal::Unsupported,
                          QStringLiteral("%1 carries zip64 fields in its %2, which cannot be checked").arg(entryName(e), where));
        if (std::find(std::begin(kKnownFields), std::end(kKnownFields), id) == std::end(kKnownFields))
            return refuse(Refusal::Unsupported,
                          QStringLiteral("%1 carries the extra field 0x%2 in its %3, which is not read here: it may "
                                         "give the entry a mode or make it a link, as the ASi Unix field 0x756e does")
                              .arg(entryName(e))
                              .arg(id, 4, 16, QLatin1Char('0'))
                              .arg(where));
        if (id == kUnicodePathField) {
            const QByteArray unicodeName = length > 5 ? extra.mid(at + 4 + 5, length - 5) : QByteArray();
            if (unicodeName != e.name)
                return refuse(Refusal::Inconsistent, QStringLiteral("%1 has the other name %2 in the Unicode path "
                                                                    "field of its %3")
                                                         .arg(entryName(e), PackageCheck::printable(unicodeName), where));
        }
        at += 4 + length;
    }
    return Verdict{};
}

// What unzip skips while it writes the rest: an entry that needs a newer
// version to extract than stored and deflated data, and a volume label.
Verdict checkSkipped(const Entry& e, quint16 versionNeeded, const char* where)
{
    const int version = versionNeeded & 0xff;
    if (version > kVersionRead)
        return refuse(Refusal::Unsupported,
                      QStringLiteral("%1 needs version %2.%3 to extract by its %4; stored and deflated data need %5.%6")
                          .arg(entryName(e))
                          .arg(version / 10)
                          .arg(version % 10)
                          .arg(QLatin1String(where))
                          .arg(kVersionRead / 10)
                          .arg(kVersionRead % 10));
    if (e.attributes & kVolumeLabel)
        return refuse(Refusal::Unsupported, QStringLiteral("%1 is a volume label, which unzip skips").arg(entryName(e)));
    return Verdict{};
}

// The kind of entry unzip makes: it reads the upper 16 bits of the external
// attributes as a Unix mode whenever they are not zero, whatever host made
// the entry (libarchive only for Unix), and makes the links and special
// files the mode says. A file or folder is one by its name ("/" at its end),
// and the mode must agree.
Verdict checkMode(const Entry& e)
{
    const quint32 mode = e.attributes >> 16;
    if (mode == 0)
        return Verdict{};
    const quint32 type = mode & kTypeMask;
    const QString made = QStringLiteral("made by host %1, mode 0%2").arg(e.host).arg(mode, 0, 8);
    if (type == kTypeLink)
        return refuse(Refusal::Link, QStringLiteral("%1 is a symbolic link (%2)").arg(entryName(e), made));
    if (type != 0 && type != kTypeFile && type != kTypeFolder)
        return refuse(Refusal::Link, QStringLiteral("%1 is no file and no folder (%2)").arg(entryName(e), made));
    const bool folderName = e.name.endsWith('/');
    if ((type == kTypeFolder && !folderName) || (type == kTypeFile && folderName))
        return refuse(Refusal::Inconsistent, QStringLiteral("%1 has the mode of a %2 but the name of a %3 (%4)")
                                                 .arg(entryName(e),
                                                      type == kTypeFolder ? QStringLiteral("folder") : QStringLiteral("file"),
                                                      folderName ? QStringLiteral("folder") : QStringLiteral("file"), made));
    if (mode & kSpecialBits)
        return refuse(Refusal::SpecialMode,
                      QStringLiteral("%1 has a setuid, setgid or sticky bit (%2)").arg(entryName(e), made));
    return Verdict{};
}

// The directory entry at `pos` of `cd`; `next` is where the next one starts.
Verdict readCentral(const QByteArray& cd, int pos, Entry& e, int* next)
{
    const char* p = cd.constData() + pos;
    if (pos + kCentralBytes > cd.size() || le32(p) != kCentralSignature)
        return refuse(Refusal::Damaged, QStringLiteral("zip directory entry %1 is damaged").arg(e.index));
    const int nameLength = le16(p + 28);
    const int extraLength = le16(p + 30);
    *next = pos + kCentralBytes + nameLength + extraLength + le16(p + 32);
    if (*next > cd.size())
        return refuse(Refusal::Damaged, QStringLiteral("zip directory entry %1 is damaged").arg(e.index));
    e.host = quint8(p[5]);
    e.attributes = le32(p + 38);
    e.flags = le16(p + 8);
    e.method = le16(p + 10);
    e.crc = le32(p + 16);
    e.packed = le32(p + 20);
    e.size = le32(p + 24);
    e.local = le32(p + 42);
    e.name = cd.mid(pos + kCentralBytes, nameLength);
    if (le16(p + 34) != 0)
        return refuse(Refusal::Unsupported, QStringLiteral("%1 lies on another disk").arg(entryName(e)));
    if (e.flags & (kFlagEncrypted | kFlagStrongEncryption))
        return refuse(Refusal::Unsupported, QStringLiteral("%1 is encrypted").arg(entryName(e)));
    if (e.method != kStored && e.method != kDeflated)
        return refuse(Refusal::Unsupported,
                      QStringLiteral("%1 is compressed by method %2, which cannot be checked").arg(entryName(e)).arg(e.method));
    if (e.packed == kZip64Marker || e.size == kZip64Marker || quint32(e.local) == kZip64Marker)
        return refuse(Refusal::Unsupported, QStringLiteral("%1 needs zip64 fields, which cannot be checked").arg(entryName(e)));
    // The name as stored, before libarchive turns a backslash into a "/".
    if (e.name.contains('\0'))
        return refuse(Refusal::UnsafeName, QStringLiteral("%1 has a NUL byte in its name").arg(entryName(e)));
    const Verdict alone = PackageNames::alone(e.name, entryName(e));
    if (!alone.ok())
        return alone;
    const Verdict skipped = checkSkipped(e, le16(p + 6), "directory entry");
    if (!skipped.ok())
        return skipped;
    const Verdict mode = checkMode(e);
    if (!mode.ok())
        return mode;
    return checkExtra(cd.mid(pos + kCentralBytes + nameLength, extraLength), e, "directory entry");
}

// A value of the local header: equal to the directory's, or 0 where a data
// descriptor after the data carries it.
bool agrees(quint32 local, quint32 central, bool descriptor)
{
    return local == central || (descriptor && local == 0);
}

// The local header of `e` agrees with its directory entry; sets the bytes
// it takes. `dataLimit` is where the directory starts.
Verdict readLocal(const PackageFile& f, Entry& e, qint64 dataLimit)
{
    char h[kLocalBytes];
    if (e.local + kLocalBytes > dataLimit || f.read(e.local, h, kLocalBytes) != kLocalBytes || le32(h) != kLocalSignature)
        return refuse(Refusal::Inconsistent, QStringLiteral("%1 has no local header where its directory says").arg(entryName(e)));
    const bool descriptor = e.flags & kFlagDescriptor;
    const auto differ = [&](const char* what) {
        return refuse(Refusal::Inconsistent,
                      QStringLiteral("%1: its local header and its directory entry name different %2").arg(entryName(e), what));
    };
    const Verdict skipped = checkSkipped(e, le16(h + 4), "local header");
    if (!skipped.ok())
        return skipped;
    if (le16(h + 6) != e.flags)
        return differ("flags");
    if (le16(h + 8) != e.method)
        return differ("methods");
    if (!agrees(le32(h + 14), e.crc, descriptor))
        return differ("CRCs");
    if (!agrees(le32(h + 18), e.packed, descriptor) || !agrees(le32(h + 22), e.size, descriptor))
        return differ("sizes");
    const int nameLength = le16(h + 26);
    const int extraLength = le16(h + 28);
    const qint64 data = e.local + kLocalBytes + nameLength + extraLength;
    if (data > dataLimit)
        return refuse(Refusal::Inconsistent, QStringLiteral("%1 runs into the zip directory").arg(entryName(e)));
    const QByteArray name = f.read(e.local + kLocalBytes, nameLength);
    const QByteArray extra = f.read(e.local + kLocalBytes + nameLength, extraLength);
    if (name != e.name)
        return differ("names");
    if (extra.size() != extraLength)
        return refuse(Refusal::Damaged, QStringLiteral("%1 is cut short").arg(entryName(e)));
    const Verdict fields = checkExtra(extra, e, "local header");
    if (!fields.ok())
        return fields;
    e.begin = e.local;
    e.end = data + e.packed;
    if (e.end > dataLimit)
        return refuse(Refusal::Inconsistent, QStringLiteral("%1 runs into the zip directory").arg(entryName(e)));
    if (!descriptor)
        return Verdict{};
    // The data descriptor: CRC and sizes, with or without its signature.
    char d[16];
    const qint64 room = qMin<qint64>(16, dataLimit - e.end);
    if (room < 12 || f.read(e.end, d, room) != room)
        return refuse(Refusal::Inconsistent, QStringLiteral("%1 has no data descriptor").arg(entryName(e)));
    const auto matches = [&](const char* at) {
        return le32(at) == e.crc && le32(at + 4) == e.packed && le32(at + 8) == e.size;
    };
    if (room == 16 && le32(d) == kDescriptorSignature && matches(d + 4))
        e.end += 16;
    else if (matches(d))
        e.end += 12;
    else
        return differ("CRCs or sizes in its data descriptor");
    return Verdict{};
}

// The entries lie one after the other from offset 0 to the directory.
Verdict checkTiling(QVector<Entry>& entries, qint64 directory)
{
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.begin < b.begin; });
    qint64 expected = 0;
    const Entry* previous = nullptr;
    for (const Entry& e : entries) {
        if (e.begin < expected)
            return refuse(Refusal::Inconsistent,
                          QStringLiteral("%1 and %2 overlap").arg(entryName(*previous), entryName(e)));
        if (e.begin > expected)
            return refuse(Refusal::Inconsistent,
                          QStringLiteral("%1 bytes before %2 belong to no entry").arg(e.begin - expected).arg(entryName(e)));
        expected = e.end;
        previous = &e;
    }
    if (expected != directory)
        return refuse(Refusal::Inconsistent,
                      QStringLiteral("%1 bytes before the zip directory belong to no entry").arg(directory - expected));
    return Verdict{};
}

// A structure signature in the archive's comment: a second end record or
// directory there is the one unzip and libarchive, searching from the end,
// would take.
bool holdsSignature(const QByteArray& comment)
{
    for (int at = comment.indexOf("PK"); at >= 0 && at + 4 <= comment.size(); at = comment.indexOf("PK", at + 1)) {
        const quint32 signature = le32(comment.constData() + at);
        if (signature == kEndSignature || signature == kCentralSignature || signature == kLocalSignature ||
            signature == kZip64LocatorSignature || signature == kZip64EndSignature || signature == kDescriptorSignature)
            return true;
    }
    return false;
}

} // namespace

Verdict check(const PackageFile& f, QList<Listed>* listed)
{
    const qint64 size = f.size();
    const qint64 tail = qMin<qint64>(size, kEndBytes + 0xFFFF);
    const QByteArray end = f.read(size - tail, tail);
    int at = -1;
    for (int i = end.size() - kEndBytes; i >= 0; --i) {
        if (le32(end.constData() + i) == kEndSignature && i + kEndBytes + le16(end.constData() + i + 20) == end.size()) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return refuse(Refusal::Damaged, QStringLiteral("the zip archive has no end record: it is cut short"));
    const char* rec = end.constData() + at;
    const qint64 endOffset = size - tail + at;
    const quint16 entries = le16(rec + 10);
    const quint32 cdSize = le32(rec + 12);
    const quint32 cdOffset = le32(rec + 16);
    if (holdsSignature(end.mid(at + kEndBytes)))
        return refuse(Refusal::Inconsistent, QStringLiteral("the zip archive's comment holds a second end record or "
                                                            "directory, which other readers take for the archive's"));
    if (le16(rec + 4) != 0 || le16(rec + 6) != 0 || le16(rec + 8) != entries)
        return refuse(Refusal::Unsupported, QStringLiteral("the zip archive is split over several disks"));
    const QByteArray locator = endOffset >= kZip64LocatorBytes ? f.read(endOffset - kZip64LocatorBytes, 4) : QByteArray();
    const bool zip64Locator = locator.size() == 4 && le32(locator.constData()) == kZip64LocatorSignature;
    if (entries == 0xFFFF || cdSize == kZip64Marker || cdOffset == kZip64Marker || zip64Locator)
        return refuse(Refusal::Unsupported, QStringLiteral("the zip archive has zip64 records, which cannot be checked"));
    if (qint64(cdOffset) + cdSize != endOffset)
        return refuse(Refusal::Inconsistent, QStringLiteral("the zip directory does not end at the end record"));
    if (entries == 0)
        return refuse(Refusal::Empty, QStringLiteral("the zip archive holds no entry"));
    if (cdSize > kMaxDirectoryBytes)
        return refuse(Refusal::TooLarge, QStringLiteral("the zip directory has %1 bytes, more than %2")
                                             .arg(cdSize)
                                             .arg(kMaxDirectoryBytes));
    const QByteArray cd = f.read(cdOffset, cdSize);
    if (cd.size() != qint64(cdSize))
        return refuse(Refusal::Damaged, QStringLiteral("the zip directory cannot be read"));

    QVector<Entry> list(entries);
    int pos = 0;
    for (int n = 0; n < entries; ++n) {
        Entry& e = list[n];
        e.index = n;
        int next = 0;
        Verdict v = readCentral(cd, pos, e, &next);
        if (v.ok())
            v = readLocal(f, e, cdOffset);
        if (!v.ok())
            return v;
        pos = next;
    }
    if (pos != cd.size())
        return refuse(Refusal::Inconsistent, QStringLiteral("the zip directory holds more than its %1 entries").arg(entries));
    const Verdict tiled = checkTiling(list, cdOffset);
    if (!tiled.ok())
        return tiled;
    // In the order of their data, as libarchive hands them over.
    listed->clear();
    for (const Entry& e : list)
        listed->append(Listed{e.name, e.index});
    return Verdict{};
}

} // namespace PackageZipLayout
