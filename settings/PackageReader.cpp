#include "settings/PackageReader.h"

#include "settings/PackageFile.h"
#include "settings/PackageNames.h"
#include "settings/PackageRarLayout.h"
#include "settings/PackageTarStream.h"
#include "settings/PackageZipLayout.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <zlib.h>

#include <cerrno>
#include <functional>
#include <memory>

using PackageCheck::Refusal;
using PackageCheck::Unfinished;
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

// What the project's own structure reader says of the entry libarchive
// read next.
struct Stored {
    QByteArray name;   // as the archive stores it: the name judged and installed
    int folder = -1;   // 1: a folder, 0: a file, -1: not said
    qint64 size = -1;  // the bytes of a file's data, -1: not said
    bool hasCrc = false;  // a CRC32 of the data to verify (libarchive does not)
    quint32 crc = 0;
};

// The entries of an opened archive, each judged and handed to the sink.
class EntryLoop {
public:
    // `stream` gives the structure reader's own verdict, the cause when
    // libarchive failed because the structure reader refused its input;
    // `listed` compares each entry with the one the structure reader read
    // and says what that reader knows of it.
    using Stream = std::function<Verdict()>;
    using Listed = std::function<Verdict(const QByteArray& name, const QString& what, Stored* stored)>;

    EntryLoop(archive* a, qint64 maxInflated, const InstallRoom& room, PackageSink* sink, Stream stream, Listed listed)
        : a_(a), maxInflated_(maxInflated), room_(room), sink_(sink), stream_(std::move(stream)), listed_(std::move(listed))
    {
    }

    // True when every entry passed; else the verdict, or stopped by the sink.
    bool run();
    const Verdict& verdict() const { return verdict_; }
    bool stopped() const { return stopped_; }

private:
    bool fail(const Verdict& v)
    {
        verdict_ = v;
        return false;
    }
    bool failed(const QString& what)
    {
        const Verdict own = stream_ ? stream_() : Verdict{};
        return fail(own.ok() ? refuse(Refusal::Damaged, QStringLiteral("%1: %2").arg(what, errorOf(a_))) : own);
    }
    bool stop()
    {
        stopped_ = true;
        return false;
    }
    bool entry(archive_entry* e);
    bool kind(archive_entry* e, const Stored& stored, const QString& what, PackageEntry* entry);
    bool data(const PackageEntry& entry, const Stored& stored, const QString& what);

    archive* a_;
    qint64 maxInflated_;
    InstallRoom room_;
    PackageSink* sink_;
    Stream stream_;
    Listed listed_;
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

// The entry's kind, mode and size as libarchive reads them, against what
// the structure reader says.
bool EntryLoop::kind(archive_entry* e, const Stored& stored, const QString& what, PackageEntry* entry)
{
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
    entry->folder = type == AE_IFDIR;
    entry->executable = (mode & kRunBits) != 0;
    const auto kindName = [](bool folder) { return folder ? QStringLiteral("folder") : QStringLiteral("file"); };
    if (stored.folder >= 0 && stored.folder != int(entry->folder))
        return fail(refuse(Refusal::Inconsistent, QStringLiteral("%1 is a %2 to libarchive and a %3 by its header")
                                                      .arg(what, kindName(entry->folder), kindName(stored.folder))));
    // A file that does not say its size (a reference to another entry's
    // data, as a RAR 5 file copy is) would be installed empty.
    if (!entry->folder && !archive_entry_size_is_set(e))
        return fail(refuse(Refusal::Unsupported, QStringLiteral("%1 does not say the size of its data").arg(what)));
    entry->size = archive_entry_size_is_set(e) ? qMax<qint64>(0, archive_entry_size(e)) : 0;
    if (!entry->folder && stored.size >= 0 && stored.size != entry->size)
        return fail(refuse(Refusal::Inconsistent, QStringLiteral("%1 announces %2 bytes by its header and %3 to libarchive")
                                                      .arg(what)
                                                      .arg(stored.size)
                                                      .arg(entry->size)));
    return true;
}

bool EntryLoop::entry(archive_entry* e)
{
    PackageEntry entry;
    entry.index = entries_;
    const char* path = archive_entry_pathname(e);
    const QByteArray read = path ? QByteArray(path) : QByteArray();
    Stored stored;
    stored.name = read;
    if (listed_) {
        const QString as = QStringLiteral("entry %1 (%2)").arg(entries_).arg(PackageCheck::printable(read));
        const Verdict same = listed_(read, as, &stored);
        if (!same.ok())
            return fail(same);
    }
    // Judged and installed under the name as stored.
    entry.name = stored.name;
    const QString what = QStringLiteral("entry %1 (%2)").arg(entries_).arg(PackageCheck::printable(entry.name));
    const Verdict alone = PackageNames::alone(entry.name, what);
    if (!alone.ok())
        return fail(alone);
    if (!kind(e, stored, what, &entry))
        return false;
    const Verdict together = names_.add(entry.name, entry.folder, what);
    if (!together.ok())
        return fail(together);
    entry.path = PackageNames::normal(entry.name);
    if (++entries_ > PackageReader::kMaxEntries)
        return fail(refuse(Refusal::TooLarge,
                           QStringLiteral("the package holds more than %1 entries").arg(PackageReader::kMaxEntries)));
    if (!room_.takeEntry(entry.path, entry.size, entry.folder, entry.index))
        return fail(Verdict{Refusal::None,
                            QStringLiteral("the package does not fit the disk: up to %1, %2").arg(what, room_.shortage()),
                            Unfinished::NoRoom});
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
    return data(entry, stored, what);
}

bool EntryLoop::data(const PackageEntry& entry, const Stored& stored, const QString& what)
{
    qint64 read = 0;
    uLong crc = crc32(0, nullptr, 0);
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
        if (stored.hasCrc)
            crc = crc32(crc, static_cast<const Bytef*>(block), uInt(size));
        if (sink_ && !sink_->data(static_cast<const char*>(block), size))
            return stop();
    }
    if (read != entry.size)
        return fail(refuse(Refusal::Inconsistent,
                           QStringLiteral("%1 announces %2 bytes and holds %3").arg(what).arg(entry.size).arg(read)));
    if (stored.hasCrc && quint32(crc) != stored.crc)
        return fail(refuse(Refusal::Damaged, QStringLiteral("the data of %1 fails its CRC32: %2, not %3")
                                                 .arg(what)
                                                 .arg(quint32(crc), 8, 16, QLatin1Char('0'))
                                                 .arg(stored.crc, 8, 16, QLatin1Char('0'))));
    return !sink_ || sink_->end() || stop();
}

// Compares libarchive's entries one by one with those a structure reader
// listed, in the same order under the same names, and says what the
// structure reader knows of each.
template <typename Entry>
class InOrder {
public:
    using Fill = void (*)(const Entry&, Stored*);
    InOrder(const QList<Entry>& listed, const QString& archiveName, Fill fill)
        : listed_(listed), archive_(archiveName), fill_(fill)
    {
    }
    Verdict operator()(const QByteArray& name, const QString& what, Stored* stored)
    {
        if (at_ >= listed_.size())
            return refuse(Refusal::Inconsistent, QStringLiteral("%1 is none of the entries of %2").arg(what, archive_));
        const Entry& l = listed_[at_++];
        if (!PackageNames::alike(l.name, name))
            return refuse(Refusal::Inconsistent, QStringLiteral("%1 is the entry %2 of %3, named %4")
                                                     .arg(what)
                                                     .arg(l.index)
                                                     .arg(archive_, PackageCheck::printable(l.name)));
        fill_(l, stored);
        return Verdict{};
    }
    // Whether libarchive read every entry listed.
    Verdict finished() const
    {
        if (at_ == listed_.size())
            return Verdict{};
        return refuse(Refusal::Inconsistent,
                      QStringLiteral("libarchive reads %1 of the %2 entries of %3").arg(at_).arg(listed_.size()).arg(archive_));
    }

private:
    const QList<Entry>& listed_;
    QString archive_;
    Fill fill_;
    int at_ = 0;
};

// The entries of the package file as libarchive reads them with the formats
// `support` turns on, each compared by `listed`.
PackageListedRead readListed(const PackageFile& file, void (*support)(archive*), const EntryLoop::Listed& listed,
                      qint64 maxInflated, const InstallRoom& room, PackageSink* sink)
{
    PackageListedRead r;
    Cursor cursor(file);
    Archive a(archive_read_new());
    support(a.get());
    if (!openOnFile(a.get(), &cursor)) {
        r.verdict = refuse(Refusal::Damaged, QStringLiteral("no archive libarchive reads: %1").arg(errorOf(a.get())));
        return r;
    }
    EntryLoop loop(a.get(), maxInflated, room, sink, {}, listed);
    r.ok = loop.run();
    r.verdict = loop.verdict();
    r.stopped = loop.stopped();
    return r;
}

} // namespace

PackageReader::PackageReader(const PackageFile& file, const QString& kind, qint64 maxInflated, const InstallRoom& room)
    : file_(file), kind_(kind), maxInflated_(maxInflated), room_(room)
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
    bool read = false;
    if (kind_ == QLatin1String(".tar.gz") || kind_ == QLatin1String(".tar.xz"))
        read = readTar(sink, kind_ == QLatin1String(".tar.xz"));
    else if (kind_ == QLatin1String(".zip"))
        read = readZip(sink);
    else if (kind_ == QLatin1String(".rar"))
        read = readRar(sink);
    else
        verdict_ = refuse(Refusal::Unsupported, QStringLiteral("no reader for the kind %1").arg(kind_));
    // A reader that met a read error judged what it could not read, even
    // where it went on.
    const QString unreadable = file_.readError();
    if (!stopped_ && !unreadable.isEmpty()) {
        verdict_ = Verdict{Refusal::None, QStringLiteral("the package cannot be read: %1").arg(unreadable),
                           Unfinished::Unreadable};
        return false;
    }
    return read;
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
    // writes, which is the one installed.
    const auto sameName = [&](const QByteArray& name, const QString& what, Stored* stored) {
        QByteArray tarName;
        if (!stream.takeName(&tarName))
            return refuse(Refusal::Inconsistent, QStringLiteral("%1 is no member GNU tar reads").arg(what));
        if (!PackageNames::alike(tarName, name))
            return refuse(Refusal::Inconsistent,
                          QStringLiteral("%1 is the member GNU tar names %2").arg(what, PackageCheck::printable(tarName)));
        stored->name = tarName;
        return Verdict{};
    };
    EntryLoop loop(a.get(), maxInflated_, room_, sink, [&] { return stream.verdict(); }, sameName);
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
    // libarchive's entries are the directory's, in the order of their data.
    InOrder<PackageZipLayout::Listed> order(listed, QStringLiteral("the zip directory"),
                                            [](const PackageZipLayout::Listed& l, Stored* stored) { stored->name = l.name; });
    const auto zip = [](archive* a) { archive_read_support_format_zip_seekable(a); };
    return take(readListed(file_, zip, std::ref(order), maxInflated_, room_, sink), order);
}

bool PackageReader::readRar(PackageSink* sink)
{
    QList<PackageRarLayout::Listed> listed;
    verdict_ = PackageRarLayout::check(file_, &listed);
    if (!verdict_.ok())
        return false;
    // libarchive's entries are the headers', in their order; their data is
    // verified against the size and CRC32 the headers carry.
    InOrder<PackageRarLayout::Listed> order(listed, QStringLiteral("the rar archive"),
                                            [](const PackageRarLayout::Listed& l, Stored* stored) {
                                                *stored = Stored{l.name, int(l.folder), l.size, l.hasCrc, l.crc};
                                            });
    const auto rar = [](archive* a) {
        archive_read_support_format_rar(a);
        archive_read_support_format_rar5(a);
    };
    return take(readListed(file_, rar, std::ref(order), maxInflated_, room_, sink), order);
}

template <typename Order>
bool PackageReader::take(const PackageListedRead& read, const Order& order)
{
    verdict_ = read.ok ? order.finished() : read.verdict;
    stopped_ = read.stopped;
    return verdict_.ok() && read.ok;
}
