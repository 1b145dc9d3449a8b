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
        const quint32 local = le32(cd, pos + 42);
        char sig[4] = {};
        if (local + 4 > cdOffset || !f.seek(local) || f.read(sig, 4) != 4 ||
            qFromLittleEndian<quint32>(sig) != 0x04034b50) {
            *why = QStringLiteral("zip entry %1 has no local header").arg(n);
            return false;
        }
        pos += 46 + le16(cd, pos + 28) + le16(cd, pos + 30) + le16(cd, pos + 32);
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
