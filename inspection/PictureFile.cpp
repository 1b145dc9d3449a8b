/*
 * Reads, checks and writes the BMP pictures of a detection's folder. read() passes a file's bytes
 * through wholeBmp() and hands out a picture only if they pass; firstDamaged() applies read() to
 * the files pictureNames() lists. write() encodes in memory and leaves the file itself to
 * PartFile, whose leftovers removeLeftovers() clears.
 */
#include "inspection/PictureFile.h"

#include "platform/LeftoverFiles.h"
#include "platform/PartFile.h"
#include "platform/SmallFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>

#include <cstdlib>

namespace PictureFile {

namespace {

const QString kIgnoreMask = QStringLiteral("ignorepoint.bmp");

// Assembles a little-endian value byte by byte, so `at` needs no alignment; the caller must have
// checked that four bytes are there.
quint32 u32(const QByteArray& b, int at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 u16(const QByteArray& b, int at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return quint16(p[0] | p[1] << 8);
}

} // namespace

bool wholeBmp(const QByteArray& bytes, QString* why)
{
    const auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    constexpr int kFileHeader = 14;
    // The 26 bytes asked for here cover every field of the short 12-byte header, the last one
    // ending at byte 25.
    if (bytes.size() < kFileHeader + 12 || !bytes.startsWith("BM"))
        return refuse(bytes.isEmpty() ? QStringLiteral("the file is empty") : QStringLiteral("no BMP header"));
    const qint64 declared = u32(bytes, 2);
    if (declared != bytes.size())
        return refuse(QStringLiteral("%1 bytes where the header says %2").arg(bytes.size()).arg(declared));
    const qint64 offset = u32(bytes, 10);
    const quint32 info = u32(bytes, kFileHeader);
    qint64 width = 0;
    qint64 height = 0;
    int bits = 0;
    quint32 compression = 0;
    // This short header stores width and height as unsigned 16-bit values; the longer ones use
    // signed 32-bit values.
    if (info == 12) {
        width = u16(bytes, 18);
        height = u16(bytes, 20);
        bits = u16(bytes, 24);
    } else if (info >= 40 && bytes.size() >= kFileHeader + 40) {
        width = qint32(u32(bytes, 18));
        // A negative height marks rows stored top-down, so only its size counts; widening first
        // keeps the lowest 32-bit value from overflowing.
        height = std::llabs(qint64(qint32(u32(bytes, 22))));
        bits = u16(bytes, 28);
        compression = u32(bytes, 30);
    } else {
        return refuse(QStringLiteral("an unknown BMP header of %1 bytes").arg(info));
    }
    if (width <= 0 || height <= 0 || bits <= 0 || bits > 32)
        return refuse(QStringLiteral("a header without a picture size"));
    if (compression == 0 || compression == 3) {
        // Uncompressed rows, each padded to 4 bytes: all of them must be there.
        const qint64 row = (width * bits + 31) / 32 * 4;
        // A row of 5 pixels at 24 bits has 120 bits, so (120 + 31) / 32 * 4 = 16 bytes, one of
        // them padding.
        if (offset + row * height > bytes.size())
            return refuse(QStringLiteral("%1 bytes, too few for the %2 x %3 pixels its header says")
                              .arg(bytes.size())
                              .arg(width)
                              .arg(height));
    }
    // Decoding is the last check, and the only one on the pixel data of compressed pictures, which
    // skip the row test.
    const QImage picture = QImage::fromData(bytes, "BMP");
    if (picture.isNull() || picture.width() != width || picture.height() != height)
        return refuse(QStringLiteral("it does not decode"));
    return true;
}

Read read(const QString& path)
{
    Read r;
    const QFileInfo info(path);
    // A link whose target is gone does not exist for QFileInfo, yet it goes on to be reported as
    // damaged, not missing.
    if (!info.exists() && !info.isSymLink())
        return r;
    // Damaged is assumed from here on, so each early return reports it; only the end of the
    // function sets Whole.
    r.state = State::Damaged;
    if (info.size() > kMaxBytes) {
        r.why = QStringLiteral("%1 bytes, larger than any picture").arg(info.size());
        return r;
    }
    const std::optional<QByteArray> bytes = SmallFile::readRegular(path, kMaxBytes);
    if (!bytes) {
        r.why = QStringLiteral("it cannot be read");
        return r;
    }
    if (!wholeBmp(*bytes, &r.why))
        return r;
    r.picture = QImage::fromData(*bytes, "BMP");
    r.state = State::Whole;
    return r;
}

bool write(const QString& path, const QImage& picture, QString* error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // Encoding into memory first means that a failure here leaves the old file untouched.
    if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "BMP")) {
        *error = QStringLiteral("%1: the picture cannot be encoded").arg(path);
        return false;
    }
    buffer.close();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("%1: the folder cannot be made").arg(path);
        return false;
    }
    // The parent is passed because it holds the directory entry of a folder just made.
    SmallFile::syncFolder(QFileInfo(folder).absolutePath());
    return PartFile::write(path, bytes, error);
}

QStringList pictureNames(const QString& folder)
{
    // Hidden and system files are listed too, so their damage is also found; sorting by name makes
    // the first damaged file predictable.
    QStringList names = QDir(folder).entryList({QStringLiteral("template*.bmp"), kIgnoreMask},
                                               QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    return names;
}

QString firstDamaged(const QString& folder, QString* why)
{
    for (const QString& name : pictureNames(folder)) {
        const QString path = QDir(folder).filePath(name);
        const Read r = read(path);
        // A file that vanishes after the listing reads as Missing and is passed over.
        if (r.state == State::Damaged) {
            if (why)
                *why = r.why;
            return path;
        }
    }
    return QString();
}

int removeLeftovers(const QString& folder)
{
    // Only the parts of the names write() is given: an operator's own
    // "template-old.part" or "Template1.bmp.part" stays.
    static const QRegularExpression kPart(QStringLiteral("^(template\\d+|ignorepoint)\\.bmp\\.part$"));
    return LeftoverFiles::remove(folder, kPart, QStringLiteral("picture"));
}

} // namespace PictureFile
