#include "settings/PackageCheck.h"

#include "settings/PackageNames.h"
#include "settings/PackageTarStream.h"
#include "settings/PackageZipLayout.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QtEndian>

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <zlib.h>

#include <functional>
#include <memory>

namespace PackageCheck {

namespace {

constexpr size_t kZipReadBlock = 1 << 16;
constexpr mode_t kSpecialBits = 07000;

Verdict refuse(Refusal refusal, const QString& why) { return Verdict{refusal, why}; }

// libarchive turns names into the characters of the thread's locale: UTF-8
// while a package is read, whatever locale the program was started in, so
// a name is neither changed nor refused for its characters.
class Utf8Locale {
public:
    Utf8Locale() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr)))
    {
        if (locale_)
            previous_ = uselocale(locale_);
    }
    ~Utf8Locale()
    {
        if (locale_) {
            uselocale(previous_);
            freelocale(locale_);
        }
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = LC_GLOBAL_LOCALE;
};

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

QString errorOf(archive* a)
{
    const char* e = archive_error_string(a);
    return e ? QString::fromUtf8(e) : QStringLiteral("unreadable");
}

// Every entry of an opened archive: its kind, mode and name, its data read
// through to its end (libarchive checks a zip entry's CRC and sizes); the
// sizes the entries announce and the bytes their data inflates to stay
// within `maxInflated`. `stream` gives the stream's own verdict, which is
// the cause when libarchive failed because the stream was refused; `named`,
// when given, judges each entry's name against the one the unpacker reads.
using NameCheck = std::function<Verdict(const QByteArray& name, const QString& what)>;
Verdict readEntries(archive* a, qint64 maxInflated, const std::function<Verdict()>& stream, const NameCheck& named = {})
{
    const auto failed = [&](const QString& what) {
        const Verdict own = stream();
        return own.ok() ? refuse(Refusal::Damaged, QStringLiteral("%1: %2").arg(what, errorOf(a))) : own;
    };
    qint64 announced = 0;
    qint64 inflated = 0;
    int entries = 0;
    int files = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK)
            return failed(QStringLiteral("entry %1 cannot be read").arg(entries));
        const char* path = archive_entry_pathname(entry);
        const QByteArray name = path ? QByteArray(path) : QByteArray();
        const QString what = QStringLiteral("entry %1 (%2)").arg(entries).arg(printable(name));
        const Verdict alone = PackageNames::alone(name, what);
        if (!alone.ok())
            return alone;
        if (named) {
            const Verdict same = named(name, what);
            if (!same.ok())
                return same;
        }
        if (archive_entry_hardlink(entry))
            return refuse(Refusal::Link, QStringLiteral("%1 is a hard link to %2")
                                             .arg(what, printable(archive_entry_hardlink(entry))));
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFLNK)
            return refuse(Refusal::Link,
                          QStringLiteral("%1 is a symbolic link to %2")
                              .arg(what, printable(archive_entry_symlink(entry) ? archive_entry_symlink(entry) : "")));
        if (type != AE_IFREG && type != AE_IFDIR)
            return refuse(Refusal::Link, QStringLiteral("%1 is no file and no folder (type %2)").arg(what).arg(type, 0, 8));
        if (archive_entry_mode(entry) & kSpecialBits)
            return refuse(Refusal::SpecialMode, QStringLiteral("%1 has the mode 0%2: a setuid, setgid or sticky bit")
                                                    .arg(what)
                                                    .arg(archive_entry_mode(entry), 0, 8));
        ++entries;
        if (type == AE_IFREG)
            ++files;
        if (archive_entry_size_is_set(entry))
            announced += qMax<qint64>(0, archive_entry_size(entry));
        if (announced > maxInflated)
            return refuse(Refusal::TooLarge,
                          QStringLiteral("the entries up to %1 hold more than %2 bytes").arg(what).arg(maxInflated));
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int d = archive_read_data_block(a, &block, &size, &offset);
            if (d == ARCHIVE_EOF)
                break;
            if (d != ARCHIVE_OK)
                return failed(QStringLiteral("the data of %1 does not read through").arg(what));
            inflated += qint64(size);
            if (inflated > maxInflated)
                return refuse(Refusal::TooLarge,
                              QStringLiteral("the package inflates to more than %1 bytes (at %2)").arg(maxInflated).arg(what));
        }
    }
    if (entries == 0)
        return refuse(Refusal::Empty, QStringLiteral("the package holds no entry"));
    if (files == 0)
        return refuse(Refusal::Empty, QStringLiteral("the package holds no file, only %1 folders").arg(entries));
    return Verdict{};
}

la_ssize_t readTar(archive*, void* client, const void** buffer)
{
    const char* data = nullptr;
    const qint64 n = static_cast<PackageTarStream*>(client)->next(&data);
    *buffer = data;
    return la_ssize_t(n);
}

Verdict tar(const QString& path, bool xz, qint64 maxInflated)
{
    PackageTarStream stream(path, xz, maxInflated);
    if (!stream.verdict().ok())
        return stream.verdict();
    Utf8Locale utf8;
    Archive a(archive_read_new());
    archive_read_support_format_tar(a.get());
    if (archive_read_open(a.get(), &stream, nullptr, readTar, nullptr) != ARCHIVE_OK) {
        const Verdict own = stream.verdict();
        return own.ok() ? refuse(Refusal::Damaged, QStringLiteral("no tar archive: %1").arg(errorOf(a.get()))) : own;
    }
    // libarchive reads some names otherwise than GNU tar (a long name
    // before a pax path, a global pax header): each must be the one tar
    // writes.
    const auto sameName = [&](const QByteArray& name, const QString& what) {
        QByteArray tarName;
        if (!stream.takeName(&tarName))
            return refuse(Refusal::Inconsistent, QStringLiteral("%1 is no member GNU tar reads").arg(what));
        if (tarName != name)
            return refuse(Refusal::Inconsistent,
                          QStringLiteral("%1 is the member GNU tar names %2").arg(what, printable(tarName)));
        return Verdict{};
    };
    const Verdict entries = readEntries(
        a.get(), maxInflated, [&] { return stream.verdict(); }, sameName);
    if (!entries.ok())
        return entries;
    return stream.finish();
}

Verdict zip(const QString& path, qint64 maxInflated)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return refuse(Refusal::Damaged, QStringLiteral("%1 cannot be read").arg(path));
    const Verdict layout = PackageZipLayout::check(f);
    if (!layout.ok())
        return layout;
    f.close();
    Utf8Locale utf8;
    Archive a(archive_read_new());
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), kZipReadBlock) != ARCHIVE_OK)
        return refuse(Refusal::Damaged, QStringLiteral("no zip archive: %1").arg(errorOf(a.get())));
    return readEntries(a.get(), maxInflated, [] { return Verdict{}; });
}

Verdict rar(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return refuse(Refusal::Damaged, QStringLiteral("%1 cannot be read").arg(path));
    static const QByteArray rar4("Rar!\x1a\x07\x00", 7);
    static const QByteArray rar5("Rar!\x1a\x07\x01\x00", 8);
    const QByteArray head = f.read(8);
    const qint64 size = f.size();
    const QString cut = QStringLiteral("the rar archive has no end block: it is cut short");
    if (head.startsWith(rar5)) {
        // The end-of-archive header: CRC32, size 3, type 5, flags 0, end flags.
        f.seek(size - 8);
        const QByteArray end = f.read(8);
        const bool ok = size > 16 && end.size() == 8 && end[4] == 3 && end[5] == 5 &&
                        crc32(0, reinterpret_cast<const Bytef*>(end.constData() + 4), 4) ==
                            qFromLittleEndian<quint32>(end.constData());
        return ok ? Verdict{} : refuse(Refusal::Damaged, cut);
    }
    if (head.startsWith(rar4)) {
        // The end-of-archive block: CRC16, type 0x7B, flags, size 7.
        f.seek(size - 7);
        const QByteArray end = f.read(7);
        const bool ok = size > 14 && end.size() == 7 && quint8(end[2]) == 0x7B &&
                        qFromLittleEndian<quint16>(end.constData() + 5) == 7;
        return ok ? Verdict{} : refuse(Refusal::Damaged, cut);
    }
    return refuse(Refusal::Damaged, QStringLiteral("no rar signature"));
}

} // namespace

QString printable(const QByteArray& name)
{
    QString s;
    for (const char c : name) {
        const uchar u = uchar(c);
        if (u < 0x20 || u == 0x7f || c == '\\')
            s += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            s += QLatin1Char(c);
    }
    // Bytes of UTF-8 names shown as their characters.
    return QString::fromUtf8(s.toLatin1());
}

QString unsafeName(const QByteArray& name)
{
    if (name.isEmpty())
        return QStringLiteral("an empty name");
    if (name.startsWith('/'))
        return QStringLiteral("an absolute path");
    if (name.contains('\\'))
        return QStringLiteral("a backslash, which some unpackers take for a folder separator");
    if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return QStringLiteral("a drive letter");
    for (const QByteArray& part : name.split('/'))
        if (part == "..")
            return QStringLiteral("a \"..\" part that leads out of the folder");
    return QString();
}

qint64 inflateBound(qint64 packageSize, const QString& installDir)
{
    const qint64 byRatio = qMax<qint64>(0, packageSize) * kInflateRatio + kInflateFloor;
    const QStorageInfo disk(installDir);
    return disk.isValid() && disk.isReady() ? qMin(byRatio, disk.bytesAvailable()) : byRatio;
}

Verdict check(const QString& path, const QString& kind, const QString& installDir)
{
    return checkBounded(path, kind, inflateBound(QFileInfo(path).size(), installDir));
}

Verdict checkBounded(const QString& path, const QString& kind, qint64 maxInflated)
{
    if (kind == QLatin1String(".tar.gz") || kind == QLatin1String(".tar.xz"))
        return tar(path, kind == QLatin1String(".tar.xz"), maxInflated);
    if (kind == QLatin1String(".zip"))
        return zip(path, maxInflated);
    if (kind == QLatin1String(".rar"))
        return rar(path);
    return refuse(Refusal::Unsupported, QStringLiteral("no check for the kind %1").arg(kind));
}

} // namespace PackageCheck
