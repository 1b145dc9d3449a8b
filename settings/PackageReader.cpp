#include "settings/PackageReader.h"

#include "settings/PackageFile.h"
#include "settings/PackageNames.h"
#include "settings/PackageTarStream.h"
#include "settings/PackageZipLayout.h"

#include <QtEndian>

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <zlib.h>

#include <cerrno>
#include <functional>
#include <memory>

using PackageCheck::Refusal;
using PackageCheck::Verdict;

namespace {

constexpr qint64 kReadBlock = 1 << 16;
constexpr mode_t kSpecialBits = 07000;
constexpr mode_t kRunBits = 0111;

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

// libarchive reads the package file through these, at an offset of its own.
struct Cursor {
    explicit Cursor(const PackageFile& f) : file(&f) {}
    const PackageFile* file;
    qint64 offset = 0;
    QByteArray block;
};

la_ssize_t readFile(archive* a, void* client, const void** buffer)
{
    auto* c = static_cast<Cursor*>(client);
    const qint64 wanted = qMin(kReadBlock, qMax<qint64>(0, c->file->size() - c->offset));
    c->block.resize(int(wanted));
    const qint64 n = c->file->read(c->offset, c->block.data(), wanted);
    if (n < 0) {
        archive_set_error(a, EIO, "the package cannot be read");
        return -1;
    }
    c->offset += n;
    *buffer = c->block.constData();
    return la_ssize_t(n);
}

la_int64_t skipFile(archive*, void* client, la_int64_t request)
{
    auto* c = static_cast<Cursor*>(client);
    const qint64 n = qBound<qint64>(0, request, qMax<qint64>(0, c->file->size() - c->offset));
    c->offset += n;
    return n;
}

la_int64_t seekFile(archive*, void* client, la_int64_t offset, int whence)
{
    auto* c = static_cast<Cursor*>(client);
    const qint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? c->offset : c->file->size();
    const qint64 to = base + offset;
    if (to < 0 || to > c->file->size())
        return ARCHIVE_FATAL;
    c->offset = to;
    return to;
}

// Opens `a` on the package file, seekable.
bool openOnFile(archive* a, Cursor* cursor)
{
    archive_read_set_read_callback(a, readFile);
    archive_read_set_skip_callback(a, skipFile);
    archive_read_set_seek_callback(a, seekFile);
    archive_read_set_callback_data(a, cursor);
    return archive_read_open1(a) == ARCHIVE_OK;
}

la_ssize_t readTarStream(archive*, void* client, const void** buffer)
{
    const char* data = nullptr;
    const qint64 n = static_cast<PackageTarStream*>(client)->next(&data);
    *buffer = data;
    return la_ssize_t(n);
}

// The entries of an opened archive, each judged and handed to the sink.
class EntryLoop {
public:
    // `stream` gives the structure reader's own verdict, the cause when
    // libarchive failed because the structure reader refused its input;
    // `named` compares each name with the one the structure reader read.
    using Stream = std::function<Verdict()>;
    using Named = std::function<Verdict(const QByteArray& name, const QString& what)>;

    EntryLoop(archive* a, qint64 maxInflated, PackageSink* sink, Stream stream, Named named)
        : a_(a), maxInflated_(maxInflated), sink_(sink), stream_(std::move(stream)), named_(std::move(named))
    {
    }

    // True when every entry passed; else the verdict, or stopped by the sink.
    bool run();
    const Verdict& verdict() const { return verdict_; }
    bool stopped() const { return stopped_; }
    int entries() const { return entries_; }

private:
    bool fail(const Verdict& v)
    {
        verdict_ = v;
        return false;
    }
    bool failed(const QString& what)
    {
        const Verdict own = stream_();
        return fail(own.ok() ? refuse(Refusal::Damaged, QStringLiteral("%1: %2").arg(what, errorOf(a_))) : own);
    }
    bool stop()
    {
        stopped_ = true;
        return false;
    }
    bool entry(archive_entry* e);
    bool data(const PackageEntry& entry, const QString& what);

    archive* a_;
    qint64 maxInflated_;
    PackageSink* sink_;
    Stream stream_;
    Named named_;
    PackageNames names_;
    Verdict verdict_;
    bool stopped_ = false;
    int entries_ = 0;
    qint64 announced_ = 0;
    qint64 inflated_ = 0;
};

bool EntryLoop::run()
{
    for (;;) {
        archive_entry* e = nullptr;
        const int r = archive_read_next_header(a_, &e);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK)
            return failed(QStringLiteral("entry %1 cannot be read").arg(entries_));
        if (!entry(e))
            return false;
    }
    if (entries_ == 0)
        return fail(refuse(Refusal::Empty, QStringLiteral("the package holds no entry")));
    if (names_.files() == 0)
        return fail(refuse(Refusal::Empty, QStringLiteral("the package holds no file, only %1 folders").arg(entries_)));
    return true;
}

bool EntryLoop::entry(archive_entry* e)
{
    PackageEntry entry;
    entry.index = entries_;
    const char* path = archive_entry_pathname(e);
    entry.name = path ? QByteArray(path) : QByteArray();
    const QString what = QStringLiteral("entry %1 (%2)").arg(entries_).arg(PackageCheck::printable(entry.name));
    const Verdict alone = PackageNames::alone(entry.name, what);
    if (!alone.ok())
        return fail(alone);
    if (named_) {
        const Verdict same = named_(entry.name, what);
        if (!same.ok())
            return fail(same);
    }
    if (archive_entry_hardlink(e))
        return fail(refuse(Refusal::Link, QStringLiteral("%1 is a hard link to %2")
                                              .arg(what, PackageCheck::printable(archive_entry_hardlink(e)))));
    const mode_t type = archive_entry_filetype(e);
    if (type == AE_IFLNK)
        return fail(refuse(Refusal::Link, QStringLiteral("%1 is a symbolic link to %2")
                                              .arg(what, PackageCheck::printable(archive_entry_symlink(e) ? archive_entry_symlink(e) : ""))));
    if (type != AE_IFREG && type != AE_IFDIR)
        return fail(refuse(Refusal::Link, QStringLiteral("%1 is no file and no folder (type %2)").arg(what).arg(type, 0, 8)));
    const mode_t mode = archive_entry_mode(e);
    if (mode & kSpecialBits)
        return fail(refuse(Refusal::SpecialMode,
                           QStringLiteral("%1 has the mode 0%2: a setuid, setgid or sticky bit").arg(what).arg(mode, 0, 8)));
    entry.folder = type == AE_IFDIR;
    entry.executable = (mode & kRunBits) != 0;
    entry.size = archive_entry_size_is_set(e) ? qMax<qint64>(0, archive_entry_size(e)) : 0;
    const Verdict together = names_.add(entry.name, entry.folder, what);
    if (!together.ok())
        return fail(together);
    entry.path = PackageNames::normal(entry.name);
    ++entries_;
    if (entry.folder) {
        // A folder's data is none that anything writes.
        if (entry.size != 0)
            return fail(refuse(Refusal::Inconsistent,
                               QStringLiteral("%1 is a folder that announces %2 bytes of data").arg(what).arg(entry.size)));
        return !sink_ || sink_->begin(entry) || stop();
    }
    announced_ += entry.size;
    if (announced_ > maxInflated_)
        return fail(refuse(Refusal::TooLarge,
                           QStringLiteral("the entries up to %1 hold more than %2 bytes").arg(what).arg(maxInflated_)));
    if (sink_ && !sink_->begin(entry))
        return stop();
    return data(entry, what);
}

bool EntryLoop::data(const PackageEntry& entry, const QString& what)
{
    qint64 read = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int d = archive_read_data_block(a_, &block, &size, &offset);
        if (d == ARCHIVE_EOF)
            break;
        if (d != ARCHIVE_OK)
            return failed(QStringLiteral("the data of %1 does not read through").arg(what));
        // Data with holes (sparse) is no plain file's.
        if (offset != read)
            return fail(refuse(Refusal::Unsupported, QStringLiteral("%1 has data with holes at %2").arg(what).arg(offset)));
        read += qint64(size);
        inflated_ += qint64(size);
        if (inflated_ > maxInflated_)
            return fail(refuse(Refusal::TooLarge,
                               QStringLiteral("the package inflates to more than %1 bytes (at %2)").arg(maxInflated_).arg(what)));
        if (sink_ && !sink_->data(static_cast<const char*>(block), size))
            return stop();
    }
    if (read != entry.size)
        return fail(refuse(Refusal::Inconsistent,
                           QStringLiteral("%1 announces %2 bytes and holds %3").arg(what).arg(entry.size).arg(read)));
    return !sink_ || sink_->end() || stop();
}

// Whether the rar archive starts with its signature and ends with its end
// block, nothing after it.
Verdict rarEnds(const PackageFile& f)
{
    static const QByteArray rar4("Rar!\x1a\x07\x00", 7);
    static const QByteArray rar5("Rar!\x1a\x07\x01\x00", 8);
    const QByteArray head = f.read(0, 8);
    const qint64 size = f.size();
    const QString cut = QStringLiteral("the rar archive has no end block: it is cut short");
    if (head.startsWith(rar5)) {
        // The end-of-archive header: CRC32, size 3, type 5, flags 0, end flags.
        const QByteArray end = f.read(size - 8, 8);
        const bool ok = size > 16 && end.size() == 8 && end[4] == 3 && end[5] == 5 &&
                        crc32(0, reinterpret_cast<const Bytef*>(end.constData() + 4), 4) ==
                            qFromLittleEndian<quint32>(end.constData());
        return ok ? Verdict{} : refuse(Refusal::Damaged, cut);
    }
    if (head.startsWith(rar4)) {
        // The end-of-archive block: CRC16, type 0x7B, flags, size 7.
        const QByteArray end = f.read(size - 7, 7);
        const bool ok = size > 14 && end.size() == 7 && quint8(end[2]) == 0x7B &&
                        qFromLittleEndian<quint16>(end.constData() + 5) == 7;
        return ok ? Verdict{} : refuse(Refusal::Damaged, cut);
    }
    return refuse(Refusal::Damaged, QStringLiteral("no rar signature"));
}

Verdict accepted() { return Verdict{}; }

} // namespace

PackageReader::PackageReader(const PackageFile& file, const QString& kind, qint64 maxInflated)
    : file_(file), kind_(kind), maxInflated_(maxInflated)
{
}

bool PackageReader::read(PackageSink* sink)
{
    verdict_ = Verdict{};
    stopped_ = false;
    if (!file_.isOpen()) {
        verdict_ = refuse(Refusal::Damaged, file_.error());
        return false;
    }
    Utf8Locale utf8;
    if (kind_ == QLatin1String(".tar.gz") || kind_ == QLatin1String(".tar.xz"))
        return readTar(sink, kind_ == QLatin1String(".tar.xz"));
    if (kind_ == QLatin1String(".zip"))
        return readZip(sink);
    if (kind_ == QLatin1String(".rar"))
        return readRar(sink);
    verdict_ = refuse(Refusal::Unsupported, QStringLiteral("no reader for the kind %1").arg(kind_));
    return false;
}

bool PackageReader::readTar(PackageSink* sink, bool xz)
{
    PackageTarStream stream(file_, xz, maxInflated_);
    if (!stream.verdict().ok()) {
        verdict_ = stream.verdict();
        return false;
    }
    Archive a(archive_read_new());
    archive_read_support_format_tar(a.get());
    if (archive_read_open(a.get(), &stream, nullptr, readTarStream, nullptr) != ARCHIVE_OK) {
        const Verdict own = stream.verdict();
        verdict_ = own.ok() ? refuse(Refusal::Damaged, QStringLiteral("no tar archive: %1").arg(errorOf(a.get()))) : own;
        return false;
    }
    // libarchive reads some names otherwise than GNU tar (a long name
    // before a pax path, a global pax header): each must be the one tar
    // writes.
    const auto sameName = [&](const QByteArray& name, const QString& what) {
        QByteArray tarName;
        if (!stream.takeName(&tarName))
            return refuse(Refusal::Inconsistent, QStringLiteral("%1 is no member GNU tar reads").arg(what));
        if (!PackageNames::alike(tarName, name))
            return refuse(Refusal::Inconsistent,
                          QStringLiteral("%1 is the member GNU tar names %2").arg(what, PackageCheck::printable(tarName)));
        return Verdict{};
    };
    EntryLoop loop(a.get(), maxInflated_, sink, [&] { return stream.verdict(); }, sameName);
    if (!loop.run()) {
        verdict_ = loop.verdict();
        stopped_ = loop.stopped();
        return false;
    }
    verdict_ = stream.finish();
    return verdict_.ok();
}

bool PackageReader::readZip(PackageSink* sink)
{
    QList<PackageZipLayout::Listed> listed;
    verdict_ = PackageZipLayout::check(file_, &listed);
    if (!verdict_.ok())
        return false;
    Cursor cursor(file_);
    Archive a(archive_read_new());
    archive_read_support_format_zip_seekable(a.get());
    if (!openOnFile(a.get(), &cursor)) {
        verdict_ = refuse(Refusal::Damaged, QStringLiteral("no zip archive: %1").arg(errorOf(a.get())));
        return false;
    }
    // libarchive's entries are the directory's, in the order of their data.
    int at = 0;
    const auto sameEntry = [&](const QByteArray& name, const QString& what) {
        if (at >= listed.size())
            return refuse(Refusal::Inconsistent, QStringLiteral("%1 is none of the zip directory's entries").arg(what));
        const PackageZipLayout::Listed& l = listed[at++];
        if (!PackageNames::alike(l.name, name))
            return refuse(Refusal::Inconsistent, QStringLiteral("%1 is the zip directory's entry %2, named %3")
                                                     .arg(what)
                                                     .arg(l.index)
                                                     .arg(PackageCheck::printable(l.name)));
        return Verdict{};
    };
    EntryLoop loop(a.get(), maxInflated_, sink, accepted, sameEntry);
    if (!loop.run()) {
        verdict_ = loop.verdict();
        stopped_ = loop.stopped();
        return false;
    }
    if (at != listed.size()) {
        verdict_ = refuse(Refusal::Inconsistent, QStringLiteral("libarchive reads %1 of the zip directory's %2 entries")
                                                     .arg(at)
                                                     .arg(listed.size()));
        return false;
    }
    return true;
}

bool PackageReader::readRar(PackageSink* sink)
{
    verdict_ = rarEnds(file_);
    if (!verdict_.ok())
        return false;
    Cursor cursor(file_);
    Archive a(archive_read_new());
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    if (!openOnFile(a.get(), &cursor)) {
        verdict_ = refuse(Refusal::Damaged, QStringLiteral("no rar archive libarchive reads: %1").arg(errorOf(a.get())));
        return false;
    }
    EntryLoop loop(a.get(), maxInflated_, sink, accepted, {});
    if (!loop.run()) {
        verdict_ = loop.verdict();
        stopped_ = loop.stopped();
        return false;
    }
    return true;
}
