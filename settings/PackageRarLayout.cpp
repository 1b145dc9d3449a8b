/*
 * Walks a rar archive from its signature at the file's start to its end block, header by header,
 * and lists its file and folder entries without unpacking any data. check() picks the walk by the
 * signature: rar5() or rar4(). Both read a header at an offset, test its bounds and sums before
 * using its fields, then step over its data to the next one. Entries join the list in archive
 * order, and the first thing that is damaged, encrypted, split over volumes or of an unknown type
 * ends the walk with a refusal. An archive passes only when its end block closes exactly at the
 * file's last byte.
 */
#include "settings/PackageRarLayout.h"

#include "settings/PackageFile.h"

#include <QString>
#include <QtEndian>

#include <zlib.h>

namespace PackageRarLayout {

using PackageCheck::Refusal;
using PackageCheck::Verdict;

namespace {

// The lengths are given because both signatures hold a NUL or end in one, at which a plain C
// string would stop. The two differ at their seventh byte, so neither is a prefix of the other.
const QByteArray kRar4Signature("Rar!\x1a\x07\x00", 7);
const QByteArray kRar5Signature("Rar!\x1a\x07\x01\x00", 8);

// RAR 5: a header is at most 2 MB; its types and flags.
constexpr qint64 kMaxHeader5 = qint64(2) << 20;
constexpr quint64 kMain5 = 1;
constexpr quint64 kFile5 = 2;
constexpr quint64 kService5 = 3;
constexpr quint64 kEncryption5 = 4;
constexpr quint64 kEnd5 = 5;
// The value 0x0001 recurs below with other meanings: kHasExtra5 belongs to the flags every header
// has, kVolume5 to the main and end headers' own flags, kFolder5 to the file header's own. Each
// must be tested against its own number.
constexpr quint64 kHasExtra5 = 0x0001;
constexpr quint64 kHasData5 = 0x0002;
constexpr quint64 kSplit5 = 0x0008 | 0x0010;  // data from the volume before, into the next
constexpr quint64 kVolume5 = 0x0001;          // the archive's flags, and the end's: not the last volume
constexpr quint64 kFolder5 = 0x0001;
constexpr quint64 kTime5 = 0x0002;
constexpr quint64 kCrc5 = 0x0004;
constexpr quint64 kSizeUnknown5 = 0x0008;
constexpr quint64 kEncryptionRecord5 = 1;
constexpr quint64 kHashRecord5 = 2;
constexpr quint64 kRedirectionRecord5 = 5;
constexpr quint64 kBlake2sp = 0;

// RAR 4: the header types and flags.
constexpr int kHeader4 = 7;
constexpr int kFileFields4 = 32;
constexpr uchar kMain4 = 0x73;
constexpr uchar kFile4 = 0x74;
constexpr uchar kService4 = 0x7a;
constexpr uchar kEnd4 = 0x7b;
constexpr uchar kOldFirst4 = 0x75;  // comment, authenticity, old service, recovery, signature
constexpr uchar kOldLast4 = 0x79;
// As in RAR 5, what a bit means depends on the header type: 0x0001 is a volume in the main header,
// a split entry in a file header and a following volume in the end header.
constexpr quint16 kVolume4 = 0x0001;
constexpr quint16 kEncryptedHeaders4 = 0x0080;
constexpr quint16 kSplit4 = 0x0001 | 0x0002;
constexpr quint16 kEncrypted4 = 0x0004;
constexpr quint16 kFolderMask4 = 0x00e0;
constexpr quint16 kLarge4 = 0x0100;
constexpr quint16 kUnicode4 = 0x0200;
constexpr quint16 kLongBlock4 = 0x8000;
constexpr quint16 kNextVolume4 = 0x0001;

Verdict refuse(Refusal refusal, const QString& why) { return Verdict{refusal, why}; }

// Headers are counted from 0 after the signature, service headers included, so this number is not
// an entry's index. A failed read also ends here, since PackageFile::read then gives an empty
// array; PackageFile::readError() tells the two apart.
Verdict cutShort(int header)
{
    return refuse(Refusal::Damaged, QStringLiteral("the rar archive is cut short at its header %1").arg(header));
}

Verdict damaged(int header)
{
    return refuse(Refusal::Damaged, QStringLiteral("rar header %1 is damaged: it does not check").arg(header));
}

Verdict split()
{
    return refuse(Refusal::Unsupported, QStringLiteral("the rar archive is a volume of an archive split into "
                                                       "volumes, or holds an entry split over them"));
}

Verdict afterEnd()
{
    return refuse(Refusal::Damaged, QStringLiteral("the rar archive holds data after its end block"));
}

QString entryName(int index, const QByteArray& name)
{
    return QStringLiteral("rar entry %1 (%2)").arg(index).arg(PackageCheck::printable(name));
}

// A RAR 5 number: seven bits a byte, the lowest first, the top bit "more".
bool vint(const QByteArray& b, int* at, quint64* value)
{
    // The bytes 0xAC 0x02 give 0x2C + (0x02 << 7) = 44 + 256 = 300. At most ten bytes are taken
    // (shifts 0 to 63). When the bytes run out first, or the tenth still says "more", the result
    // is false and *value is left alone, though *at has moved.
    quint64 v = 0;
    for (int shift = 0; shift < 64 && *at < b.size(); shift += 7) {
        const uchar c = uchar(b[(*at)++]);
        v |= quint64(c & 0x7f) << shift;
        if (!(c & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

// The extra records of a RAR 5 file header: refuses encryption and a
// redirection; tells whether a BLAKE2sp hash is carried.
Verdict extraRecords5(const QByteArray& extra, const QString& what, bool* blake2)
{
    for (int at = 0; at < extra.size();) {
        quint64 size = 0;
        quint64 type = 0;
        // The size counts the record's bytes after the size itself, its type included, so 0 leaves
        // no room for a type. Bounding it by what is left also keeps the cast to int below exact.
        if (!vint(extra, &at, &size) || size == 0 || size > quint64(extra.size() - at))
            return refuse(Refusal::Damaged, QStringLiteral("%1 has a damaged extra record").arg(what));
        const int end = at + int(size);
        const QByteArray record = extra.mid(at, int(size));
        int in = 0;
        if (!vint(record, &in, &type))
            return refuse(Refusal::Damaged, QStringLiteral("%1 has a damaged extra record").arg(what));
        if (type == kEncryptionRecord5)
            return refuse(Refusal::Unsupported, QStringLiteral("%1 is encrypted").arg(what));
        // A redirection is refused whatever its kind. An unreadable kind stays 0, and one above 5
        // takes the first text so that the table is not read past its end, while the number in the
        // message remains the real one.
        if (type == kRedirectionRecord5) {
            quint64 kind = 0;
            vint(record, &in, &kind);
            static const char* const kinds[] = {"a reference to another entry", "a symbolic link",
                                                "a symbolic link of Windows", "a junction of Windows", "a hard link",
                                                "a copy of another entry, without data of its own"};
            return refuse(Refusal::Link, QStringLiteral("%1 is %2 (rar redirection of type %3)")
                                             .arg(what, QLatin1String(kinds[kind < 6 ? kind : 0]))
                                             .arg(kind));
        }
        quint64 hash = 0;
        if (type == kHashRecord5 && vint(record, &in, &hash) && hash == kBlake2sp)
            *blake2 = true;
        // The next record starts where this one's size says, not where reading stopped, so unknown
        // types and unread fields are passed over.
        at = end;
    }
    return Verdict{};
}

// The fields of a RAR 5 file header from `at` to `fieldsEnd`.
Verdict file5(const QByteArray& body, int at, int fieldsEnd, const QByteArray& extra, int index, Listed* l)
{
    // Cut off before the extra area, so that a damaged number or name length cannot run on into
    // the extra records.
    const QByteArray fields = body.left(fieldsEnd);
    quint64 flags = 0;
    quint64 size = 0;
    quint64 attributes = 0;
    quint64 method = 0;
    quint64 host = 0;
    quint64 nameLength = 0;
    const QString header = QStringLiteral("rar entry %1").arg(index);
    if (!vint(fields, &at, &flags) || !vint(fields, &at, &size) || !vint(fields, &at, &attributes))
        return refuse(Refusal::Damaged, QStringLiteral("%1 has a damaged header").arg(header));
    // The time is skipped without a bounds check of its own: if this passes the end, the CRC's
    // check or the next vint() fails and the header is refused as damaged.
    if (flags & kTime5)
        at += 4;
    if (flags & kCrc5) {
        if (at + 4 > fields.size())
            return refuse(Refusal::Damaged, QStringLiteral("%1 has a damaged header").arg(header));
        l->hasCrc = true;
        l->crc = qFromLittleEndian<quint32>(fields.constData() + at);
        at += 4;
    }
    if (!vint(fields, &at, &method) || !vint(fields, &at, &host) || !vint(fields, &at, &nameLength) ||
        nameLength > quint64(fields.size() - at))
        return refuse(Refusal::Damaged, QStringLiteral("%1 has a damaged header").arg(header));
    l->name = fields.mid(at, int(nameLength));
    l->index = index;
    l->folder = flags & kFolder5;
    const QString what = entryName(index, l->name);
    if (flags & kSizeUnknown5)
        return refuse(Refusal::Unsupported, QStringLiteral("%1 does not say its size").arg(what));
    // Up to 2^62 the number fits a qint64, so the cast below cannot turn it negative.
    if (size > quint64(1) << 62)
        return refuse(Refusal::Damaged, QStringLiteral("%1 has a damaged size").arg(what));
    l->size = qint64(size);
    bool blake2 = false;
    // The extra records are judged before the missing CRC, so that an encrypted entry or a link is
    // refused for what it is, and so that the message below can name a BLAKE2sp hash.
    const Verdict records = extraRecords5(extra, what, &blake2);
    if (!records.ok())
        return records;
    // A folder or an empty file has no data to verify and needs no CRC32.
    if (!l->folder && !l->hasCrc && l->size > 0)
        return refuse(Refusal::Unsupported,
                      blake2 ? QStringLiteral("%1 carries a BLAKE2sp hash of its data instead of a CRC32: its data "
                                              "cannot be verified here")
                                   .arg(what)
                             : QStringLiteral("%1 carries no checksum of its data").arg(what));
    return Verdict{};
}

Verdict rar5(const PackageFile& f, QList<Listed>* listed)
{
    const qint64 size = f.size();
    qint64 at = kRar5Signature.size();
    for (int header = 0;; ++header) {
        // Four bytes of CRC and up to three of the header's size: three 7-bit groups reach 2^21 -
        // 1, just under kMaxHeader5. A longer size number fails in vint() and counts as damage.
        const QByteArray start = f.read(at, 4 + 3);
        if (start.size() < 5)
            return cutShort(header);
        int pos = 4;
        quint64 headerSize = 0;
        if (!vint(start, &pos, &headerSize) || headerSize == 0 || headerSize > quint64(kMaxHeader5))
            return damaged(header);
        const QByteArray sizeBytes = start.mid(4, pos - 4);
        const QByteArray body = f.read(at + pos, qint64(headerSize));
        if (body.size() != int(headerSize))
            return cutShort(header);
        // The sum covers the size's bytes exactly as they are stored, then the body; the CRC field
        // itself is left out. Nothing in the body is used before it matches.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(sizeBytes.constData()), uInt(sizeBytes.size()));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
        if (quint32(crc) != qFromLittleEndian<quint32>(start.constData()))
            return damaged(header);
        int in = 0;
        quint64 type = 0;
        quint64 flags = 0;
        quint64 extraSize = 0;
        quint64 dataSize = 0;
        // The order of the tests is the order of the fields: type, flags, then each size only if
        // its flag is set, else it stays 0. Holding the extra size to what is left of the body
        // keeps fieldsEnd at or after `in`, and holding the data size to the file's keeps the sum
        // for `next` from overflowing.
        if (!vint(body, &in, &type) || !vint(body, &in, &flags) || ((flags & kHasExtra5) && !vint(body, &in, &extraSize)) ||
            ((flags & kHasData5) && !vint(body, &in, &dataSize)) || extraSize > quint64(body.size() - in) ||
            dataSize > quint64(size))
            return damaged(header);
        // The extra area is the tail of the body: with a body of 40 bytes and 10 of extra, the
        // fields end at 30.
        const int fieldsEnd = body.size() - int(extraSize);
        // The size does not count the CRC or its own bytes, which `pos` adds: a header at 8 with a
        // one-byte size (pos 5) of 10 and 100 bytes of data puts the next at 8 + 5 + 10 + 100 =
        // 123.
        const qint64 next = at + pos + qint64(headerSize) + qint64(dataSize);
        if (flags & kSplit5)
            return split();
        quint64 value = 0;
        switch (type) {
        case kMain5:
            if (!vint(body.left(fieldsEnd), &in, &value))
                return damaged(header);
            if (value & kVolume5)
                return split();
            break;
        case kFile5: {
            Listed l;
            // The entry's index is the list's length before it is added, so it counts entries from
            // 0, without the service headers between them.
            const Verdict v = file5(body, in, fieldsEnd, body.mid(fieldsEnd), listed->size(), &l);
            if (!v.ok())
                return v;
            listed->append(l);
            break;
        }
        // A service header is not listed; its data is stepped over through `next`.
        case kService5:
            break;
        case kEncryption5:
            return refuse(Refusal::Unsupported, QStringLiteral("the rar archive's headers are encrypted"));
        case kEnd5:
            if (!vint(body.left(fieldsEnd), &in, &value))
                return damaged(header);
            if (value & kVolume5)
                return split();
            return next == size ? Verdict{} : afterEnd();
        default:
            return refuse(Refusal::Unsupported,
                          QStringLiteral("rar header %1 is of the type %2, which is not read here").arg(header).arg(type));
        }
        // Data that reaches past the file's end is reported at the header that should follow it. A
        // `next` equal to the size goes on, and the read there comes back empty, so an archive
        // without an end block is refused too.
        if (next > size)
            return cutShort(header + 1);
        at = next;
    }
}

// A RAR 4 name packed as Unicode after its plain name and a NUL: each
// character its low byte, its low byte and the name's high byte, two bytes,
// or a run copied from the plain name (with a correction), as flag pairs say.
QByteArray unpackedName4(const QByteArray& plain, const QByteArray& packed)
{
    QVector<ushort> out;
    int at = 0;
    // Gives 0 once the packed bytes are used up, so a name cut off inside a code is never read
    // past its end.
    const auto byte = [&]() -> uint { return at < packed.size() ? uchar(packed[at++]) : 0; };
    const uint high = byte();
    uint flags = 0;
    int bits = 0;
    // The limit is tested between codes, so a last run can pass it by up to 128 characters.
    while (at < packed.size() && out.size() < 4096) {
        if (bits == 0) {
            flags = byte();
            bits = 8;
        }
        // The top two bits choose the code, and the shift below brings up the next pair, four to a
        // flag byte. With `high` 0x04 and flags 0x40, the first code is 1, so a byte 0x30 becomes
        // the character 0x0430.
        switch (flags >> 6) {
        case 0:
            out.append(ushort(byte()));
            break;
        case 1:
            out.append(ushort(byte() + (high << 8)));
            break;
        case 2: {
            const uint low = byte();
            out.append(ushort(low + (byte() << 8)));
            break;
        }
        default: {
            uint length = byte();
            const bool corrected = length & 0x80;
            const uint correction = corrected ? byte() : 0;
            // A run copies from the plain name at the position the output has reached, which keeps
            // the two names in step. A length byte 0x01 at the start copies 3 characters, plain[0]
            // to plain[2]; 0x81 does the same, adding the correction to each low byte and setting
            // the high byte. Past the plain name's end the source counts as 0.
            for (length = (length & 0x7f) + 2; length > 0; --length) {
                const int i = out.size();
                const uint c = i < plain.size() ? uchar(plain[i]) : 0;
                out.append(ushort(corrected ? ((c + correction) & 0xff) + (high << 8) : c));
            }
            break;
        }
        }
        flags = (flags << 2) & 0xff;
        bits -= 2;
    }
    return QString::fromUtf16(out.constData(), out.size()).toUtf8();
}

Verdict rar4(const PackageFile& f, QList<Listed>* listed)
{
    const qint64 size = f.size();
    qint64 at = kRar4Signature.size();
    for (int header = 0;; ++header) {
        const QByteArray start = f.read(at, kHeader4);
        if (start.size() < kHeader4)
            return cutShort(header);
        const uchar type = uchar(start[2]);
        const quint16 flags = qFromLittleEndian<quint16>(start.constData() + 3);
        const int headerSize = qFromLittleEndian<quint16>(start.constData() + 5);
        // The size includes these seven bytes. A smaller one would make the length given to
        // crc32() wrong and, at 0, leave the walk standing at the same offset.
        if (headerSize < kHeader4)
            return damaged(header);
        const QByteArray head = f.read(at, headerSize);
        if (head.size() != headerSize)
            return cutShort(header);
        // The old block types, which are only stepped over, and unknown types, which are refused
        // below by their number, are not compared.
        const bool checked = type == kMain4 || type == kFile4 || type == kService4 || type == kEnd4;
        // The field keeps the low 16 bits of a CRC32 over the header after the field's own two
        // bytes.
        const quint16 crc = quint16(crc32(0, reinterpret_cast<const Bytef*>(head.constData() + 2), uInt(headerSize - 2)));
        if (checked && crc != qFromLittleEndian<quint16>(head.constData()))
            return damaged(header);
        qint64 data = 0;
        if (type == kMain4) {
            if (flags & kVolume4)
                return split();
            if (flags & kEncryptedHeaders4)
                return refuse(Refusal::Unsupported, QStringLiteral("the rar archive's headers are encrypted"));
        } else if (type == kFile4 || type == kService4) {
            if (headerSize < kFileFields4)
                return damaged(header);
            const char* p = head.constData();
            int fields = kFileFields4;
            quint64 packed = qFromLittleEndian<quint32>(p + 7);
            quint64 unpacked = qFromLittleEndian<quint32>(p + 11);
            // Large entries carry the upper halves of both sizes after the 32 fixed bytes, which
            // moves the name on by 8. An upper half of 1 with a lower half of 0 is 4294967296
            // bytes.
            if (flags & kLarge4) {
                if (headerSize < fields + 8)
                    return damaged(header);
                packed |= quint64(qFromLittleEndian<quint32>(p + fields)) << 32;
                unpacked |= quint64(qFromLittleEndian<quint32>(p + fields + 4)) << 32;
                fields += 8;
            }
            const int nameLength = qFromLittleEndian<quint16>(p + 26);
            // The name must lie inside the header and the packed data can be no larger than the
            // file. Both sizes then fit a qint64, and the sum for `next` cannot overflow.
            if (fields + nameLength > headerSize || packed > quint64(size) || unpacked > quint64(1) << 62)
                return damaged(header);
            data = qint64(packed);
            if (type == kFile4) {
                Listed l;
                l.index = listed->size();
                QByteArray name = head.mid(fields, nameLength);
                const int nul = name.indexOf('\0');
                // Without a NUL there is no packed form, and the stored bytes are taken as the
                // name even with the flag set.
                if ((flags & kUnicode4) && nul >= 0)
                    name = unpackedName4(name.left(nul), name.mid(nul + 1));
                // Done after unpacking, so that separators from either form become "/", by which
                // PackageNames splits a name into its parts.
                l.name = name.replace('\\', '/');
                // All three bits must be set; one or two of them do not make a folder.
                l.folder = (flags & kFolderMask4) == kFolderMask4;
                l.size = qint64(unpacked);
                l.hasCrc = !l.folder;
                l.crc = qFromLittleEndian<quint32>(p + 16);
                if (flags & kSplit4)
                    return split();
                if (flags & kEncrypted4)
                    return refuse(Refusal::Unsupported, QStringLiteral("%1 is encrypted").arg(entryName(l.index, l.name)));
                listed->append(l);
            }
        } else if (type == kEnd4) {
            if (flags & kNextVolume4)
                return split();
            return at + headerSize == size ? Verdict{} : afterEnd();
        } else if (type >= kOldFirst4 && type <= kOldLast4) {
            // The data's length follows the seven common bytes, so such a header needs at least
            // 11. Without the flag the block has no data and the next header follows directly.
            if (flags & kLongBlock4) {
                if (headerSize < kHeader4 + 4)
                    return damaged(header);
                data = qFromLittleEndian<quint32>(head.constData() + kHeader4);
            }
        } else {
            return refuse(Refusal::Unsupported,
                          QStringLiteral("rar header %1 is of the type 0x%2, which is not read here").arg(header).arg(type, 2, 16, QLatin1Char('0')));
        }
        const qint64 next = at + headerSize + data;
        if (next > size)
            return cutShort(header + 1);
        at = next;
    }
}

} // namespace

// The list is emptied first but filled during the walk, so after a refusal it can still hold the
// entries before the fault; it is complete only with a verdict that is ok.
Verdict check(const PackageFile& f, QList<Listed>* listed)
{
    listed->clear();
    const QByteArray head = f.read(0, kRar5Signature.size());
    if (head.startsWith(kRar5Signature))
        return rar5(f, listed);
    if (head.startsWith(kRar4Signature))
        return rar4(f, listed);
    return refuse(Refusal::Damaged, QStringLiteral("no rar signature"));
}

} // namespace PackageRarLayout
