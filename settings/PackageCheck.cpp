#include "settings/PackageCheck.h"

#include <QFile>
#include <QtEndian>

#include <lzma.h>
#include <zlib.h>

#include <cstring>

namespace PackageCheck {

namespace {

constexpr qint64 kBlock = 1 << 16;
constexpr int kTarBlock = 512;

// Walks the tar stream block by block: each header's checksum, the data it
// announces, and the zero block that ends the archive.
class TarWalker {
public:
    bool feed(const char* data, size_t size)
    {
        while (size > 0 && error_.isEmpty()) {
            if (ended_) {
                // After the end block only zero padding may follow.
                for (size_t i = 0; i < size; ++i)
                    if (data[i] != 0)
                        return fail(QStringLiteral("data after the end of the tar archive"));
                return true;
            }
            if (skip_ > 0) {
                const size_t n = size_t(qMin<quint64>(skip_, size));
                skip_ -= n;
                data += n;
                size -= n;
                continue;
            }
            const size_t n = qMin(size, size_t(kTarBlock - filled_));
            std::memcpy(header_ + filled_, data, n);
            filled_ += int(n);
            data += n;
            size -= n;
            if (filled_ == kTarBlock) {
                filled_ = 0;
                header();
            }
        }
        return error_.isEmpty();
    }
    bool finish(QString* why) const
    {
        if (!error_.isEmpty())
            *why = error_;
        else if (!ended_)
            *why = QStringLiteral("the tar archive has no end block: it is cut short");
        return error_.isEmpty() && ended_;
    }

private:
    bool fail(const QString& why)
    {
        if (error_.isEmpty())
            error_ = why;
        return false;
    }
    static quint64 octal(const char* field, int length, bool* ok)
    {
        quint64 v = 0;
        int i = 0;
        while (i < length && (field[i] == ' ' || field[i] == 0))
            ++i;
        for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i)
            v = v * 8 + quint64(field[i] - '0');
        for (; i < length; ++i)
            if (field[i] != ' ' && field[i] != 0)
                *ok = false;
        return v;
    }
    void header()
    {
        bool zero = true;
        for (char c : header_)
            zero = zero && c == 0;
        if (zero) {
            ended_ = true;
            return;
        }
        bool ok = true;
        const quint64 stored = octal(header_ + 148, 8, &ok);
        quint64 sum = 0;
        for (int i = 0; i < kTarBlock; ++i)
            sum += (i >= 148 && i < 156) ? quint64(' ') : quint64(static_cast<unsigned char>(header_[i]));
        if (!ok || stored != sum) {
            fail(QStringLiteral("tar header %1 does not check").arg(headers_));
            return;
        }
        quint64 size = 0;
        if (static_cast<unsigned char>(header_[124]) & 0x80) {
            // Base-256 size of a large member.
            for (int i = 125; i < 136; ++i)
                size = (size << 8) | static_cast<unsigned char>(header_[i]);
        } else {
            size = octal(header_ + 124, 12, &ok);
        }
        const char type = header_[156];
        // Links, folders and device entries carry no data whatever their size says.
        if (type == '1' || type == '2' || type == '3' || type == '4' || type == '5' || type == '6')
            size = 0;
        skip_ = (size + kTarBlock - 1) / kTarBlock * kTarBlock;
        ++headers_;
    }

    char header_[kTarBlock] = {};
    int filled_ = 0;
    quint64 skip_ = 0;
    int headers_ = 0;
    bool ended_ = false;
    QString error_;
};

// Reads the file through a decompressor: `step(in, inSize, out, outSize,
// &consumed, &produced)` returns 1 at the stream end, 0 to go on, -1 on an
// error.
template <typename Step>
bool readCompressed(QFile& f, TarWalker& tar, Step step, QString* why)
{
    QByteArray out(kBlock, Qt::Uninitialized);
    bool streamEnd = false;
    while (!streamEnd) {
        const QByteArray in = f.read(kBlock);
        if (in.isEmpty()) {
            *why = QStringLiteral("the compressed stream is cut short");
            return false;
        }
        size_t offset = 0;
        for (;;) {
            size_t consumed = 0;
            size_t produced = 0;
            const int r = step(reinterpret_cast<const uchar*>(in.constData()) + offset, size_t(in.size()) - offset,
                               reinterpret_cast<uchar*>(out.data()), size_t(out.size()), &consumed, &produced);
            offset += consumed;
            if (r < 0) {
                *why = QStringLiteral("the compressed stream is damaged");
                return false;
            }
            if (!tar.feed(out.constData(), produced))
                return tar.finish(why);
            if (r == 1) {
                streamEnd = true;
                if (offset < size_t(in.size()) || !f.atEnd()) {
                    *why = QStringLiteral("data after the end of the compressed stream");
                    return false;
                }
                break;
            }
            // All input taken and the output not full: the next block of input.
            if (offset == size_t(in.size()) && produced < size_t(out.size()))
                break;
        }
    }
    return tar.finish(why);
}

bool gzipTar(QFile& f, QString* why)
{
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        *why = QStringLiteral("no inflater");
        return false;
    }
    TarWalker tar;
    const bool ok = readCompressed(
        f, tar,
        [&](const uchar* in, size_t inSize, uchar* out, size_t outSize, size_t* consumed, size_t* produced) {
            z.next_in = const_cast<uchar*>(in);
            z.avail_in = uInt(inSize);
            z.next_out = out;
            z.avail_out = uInt(outSize);
            const int r = inflate(&z, Z_NO_FLUSH);
            *consumed = inSize - z.avail_in;
            *produced = outSize - z.avail_out;
            if (r == Z_STREAM_END)
                return 1;
            return r == Z_OK || (r == Z_BUF_ERROR && inSize == 0) ? 0 : -1;
        },
        why);
    inflateEnd(&z);
    return ok;
}

bool xzTar(QFile& f, QString* why)
{
    lzma_stream x = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&x, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
        *why = QStringLiteral("no xz decoder");
        return false;
    }
    TarWalker tar;
    const bool ok = readCompressed(
        f, tar,
        [&](const uchar* in, size_t inSize, uchar* out, size_t outSize, size_t* consumed, size_t* produced) {
            x.next_in = in;
            x.avail_in = inSize;
            x.next_out = out;
            x.avail_out = outSize;
            // The whole file is the stream: the last block read finishes it.
            const lzma_action action = f.atEnd() ? LZMA_FINISH : LZMA_RUN;
            const lzma_ret r = lzma_code(&x, action);
            *consumed = inSize - x.avail_in;
            *produced = outSize - x.avail_out;
            if (r == LZMA_STREAM_END)
                return 1;
            return r == LZMA_OK ? 0 : -1;
        },
        why);
    lzma_end(&x);
    return ok;
}

quint32 le32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 le16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }
quint64 le64(const QByteArray& b, int at) { return qFromLittleEndian<quint64>(b.constData() + at); }

// One entry of a zip's central directory.
struct ZipEntry {
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    quint64 packed = 0;
    quint64 size = 0;
    quint64 local = 0;
};

// The sizes and offset a zip64 extra field holds for the fields whose
// 32-bit value is 0xFFFFFFFF, in this order.
bool readZip64(const QByteArray& extra, ZipEntry& e)
{
    const bool wantSize = e.size == 0xFFFFFFFFu;
    const bool wantPacked = e.packed == 0xFFFFFFFFu;
    const bool wantLocal = e.local == 0xFFFFFFFFu;
    if (!wantSize && !wantPacked && !wantLocal)
        return true;
    for (int at = 0; at + 4 <= extra.size();) {
        const quint16 id = le16(extra, at);
        const int length = le16(extra, at + 2);
        if (at + 4 + length > extra.size())
            return false;
        if (id == 0x0001) {
            int field = at + 4;
            const int fieldEnd = at + 4 + length;
            quint64* const values[] = {wantSize ? &e.size : nullptr, wantPacked ? &e.packed : nullptr,
                                       wantLocal ? &e.local : nullptr};
            for (quint64* value : values) {
                if (!value)
                    continue;
                if (field + 8 > fieldEnd)
                    return false;
                *value = le64(extra, field);
                field += 8;
            }
            return true;
        }
        at += 4 + length;
    }
    return false;
}

// Reads an entry's data through: stored or deflated, as long as the central
// directory says, to the size and the CRC it names.
bool zipEntryData(QFile& f, const ZipEntry& e, qint64 dataEnd, int n, QString* why)
{
    const auto fail = [&](const QString& what) {
        *why = QStringLiteral("zip entry %1 %2").arg(n).arg(what);
        return false;
    };
    char header[30];
    if (!f.seek(qint64(e.local)) || f.read(header, 30) != 30 || qFromLittleEndian<quint32>(header) != 0x04034b50)
        return fail(QStringLiteral("has no local header"));
    const qint64 start = qint64(e.local) + 30 + qFromLittleEndian<quint16>(header + 26) +
                         qFromLittleEndian<quint16>(header + 28);
    if (e.flags & 0x0001)
        return fail(QStringLiteral("is encrypted"));
    if (e.method != 0 && e.method != 8)
        return fail(QStringLiteral("is compressed by method %1, which cannot be checked").arg(e.method));
    if (e.packed > quint64(dataEnd) || start > dataEnd - qint64(e.packed) || !f.seek(start))
        return fail(QStringLiteral("runs past its archive"));

    z_stream z{};
    if (e.method == 8 && inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return fail(QStringLiteral("cannot be inflated"));
    QByteArray out(kBlock, Qt::Uninitialized);
    quint64 left = e.packed;
    quint64 produced = 0;
    uLong crc = crc32(0, nullptr, 0);
    bool streamEnd = e.method == 0;
    QString error;
    // Inflates what `z` holds; false (with `error`) on damage or when no
    // progress can be made.
    const auto inflateSome = [&]() {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        const uInt before = z.avail_in;
        const int r = inflate(&z, Z_NO_FLUSH);
        const uInt got = uInt(out.size()) - z.avail_out;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(out.constData()), got);
        produced += got;
        if (produced > e.size) {
            // Inflating on past the size its directory names is of no use.
            error = QStringLiteral("inflates to more than the %1 bytes its directory names").arg(e.size);
            return false;
        }
        if (r == Z_STREAM_END) {
            streamEnd = true;
            return true;
        }
        if (r == Z_OK && (got > 0 || z.avail_in < before))
            return true;
        error = r == Z_DATA_ERROR ? QStringLiteral("does not inflate: its data is damaged")
                                  : QStringLiteral("ends inside its compressed stream");
        return false;
    };
    bool ok = true;
    while (ok && left > 0) {
        const QByteArray in = f.read(qint64(qMin<quint64>(left, quint64(kBlock))));
        if (in.isEmpty()) {
            ok = false;
            error = QStringLiteral("is cut short");
            break;
        }
        left -= quint64(in.size());
        if (e.method == 0) {
            crc = crc32(crc, reinterpret_cast<const Bytef*>(in.constData()), uInt(in.size()));
            produced += quint64(in.size());
            continue;
        }
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        while (ok && z.avail_in > 0 && !streamEnd)
            ok = inflateSome();
        if (ok && streamEnd && (z.avail_in > 0 || left > 0)) {
            ok = false;
            error = QStringLiteral("holds more than its compressed stream");
        }
    }
    // What the inflater still holds once the input is in.
    while (ok && !streamEnd) {
        z.next_in = nullptr;
        z.avail_in = 0;
        ok = inflateSome();
    }
    if (e.method == 8)
        inflateEnd(&z);
    if (!ok)
        return fail(error);
    if (produced != e.size)
        return fail(QStringLiteral("holds %1 bytes where its directory says %2").arg(produced).arg(e.size));
    if (quint32(crc) != e.crc)
        return fail(QStringLiteral("fails its CRC: its data is damaged"));
    return true;
}

// The end record, the central directory, and every entry read through to
// its CRC and size.
bool zip(QFile& f, QString* why)
{
    const qint64 size = f.size();
    const qint64 tail = qMin<qint64>(size, 22 + 0xFFFF);
    f.seek(size - tail);
    const QByteArray end = f.read(tail);
    int at = -1;
    for (int i = end.size() - 22; i >= 0; --i) {
        if (le32(end, i) == 0x06054b50 && i + 22 + le16(end, i + 20) == end.size()) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        *why = QStringLiteral("the zip archive has no end record: it is cut short");
        return false;
    }
    const quint16 entries = le16(end, at + 10);
    const quint32 cdSize = le32(end, at + 12);
    const quint32 cdOffset = le32(end, at + 16);
    const qint64 endOffset = size - tail + at;
    if (entries == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu) {
        *why = QStringLiteral("the zip archive needs zip64 records, which cannot be checked");
        return false;
    }
    if (qint64(cdOffset) + cdSize != endOffset) {
        *why = QStringLiteral("the zip central directory does not end at the end record");
        return false;
    }
    f.seek(cdOffset);
    const QByteArray cd = f.read(cdSize);
    int pos = 0;
    for (int n = 0; n < entries; ++n) {
        if (pos + 46 > cd.size() || le32(cd, pos) != 0x02014b50) {
            *why = QStringLiteral("zip central directory entry %1 is damaged").arg(n);
            return false;
        }
        const int nameLength = le16(cd, pos + 28);
        const int extraLength = le16(cd, pos + 30);
        const int next = pos + 46 + nameLength + extraLength + le16(cd, pos + 32);
        if (next > cd.size()) {
            *why = QStringLiteral("zip central directory entry %1 is damaged").arg(n);
            return false;
        }
        ZipEntry e;
        e.flags = le16(cd, pos + 8);
        e.method = le16(cd, pos + 10);
        e.crc = le32(cd, pos + 16);
        e.packed = le32(cd, pos + 20);
        e.size = le32(cd, pos + 24);
        e.local = le32(cd, pos + 42);
        if (!readZip64(cd.mid(pos + 46 + nameLength, extraLength), e)) {
            *why = QStringLiteral("zip entry %1 has a damaged zip64 field").arg(n);
            return false;
        }
        if (!zipEntryData(f, e, cdOffset, n, why))
            return false;
        pos = next;
    }
    if (pos != cd.size()) {
        *why = QStringLiteral("the zip central directory holds more than its entries");
        return false;
    }
    return true;
}

bool rar(QFile& f, QString* why)
{
    static const QByteArray rar4("Rar!\x1a\x07\x00", 7);
    static const QByteArray rar5("Rar!\x1a\x07\x01\x00", 8);
    const QByteArray head = f.read(8);
    const qint64 size = f.size();
    if (head.startsWith(rar5)) {
        // The end-of-archive header: CRC32, size 3, type 5, flags 0, end flags.
        f.seek(size - 8);
        const QByteArray end = f.read(8);
        const bool ok = size > 16 && end.size() == 8 && end[4] == 3 && end[5] == 5 &&
                        crc32(0, reinterpret_cast<const Bytef*>(end.constData() + 4), 4) == le32(end, 0);
        if (!ok)
            *why = QStringLiteral("the rar archive has no end block: it is cut short");
        return ok;
    }
    if (head.startsWith(rar4)) {
        // The end-of-archive block: CRC16, type 0x7B, flags, size 7.
        f.seek(size - 7);
        const QByteArray end = f.read(7);
        const bool ok = size > 14 && end.size() == 7 && quint8(end[2]) == 0x7B && le16(end, 5) == 7;
        if (!ok)
            *why = QStringLiteral("the rar archive has no end block: it is cut short");
        return ok;
    }
    *why = QStringLiteral("no rar signature");
    return false;
}

} // namespace

bool isWhole(const QString& path, const QString& kind, QString* why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("%1 cannot be read").arg(path);
        return false;
    }
    if (kind == QLatin1String(".tar.gz"))
        return gzipTar(f, why);
    if (kind == QLatin1String(".tar.xz"))
        return xzTar(f, why);
    if (kind == QLatin1String(".zip"))
        return zip(f, why);
    if (kind == QLatin1String(".rar"))
        return rar(f, why);
    *why = QStringLiteral("no check for the kind %1").arg(kind);
    return false;
}

} // namespace PackageCheck
