#include "tests/settings/CraftedPackages.h"

#include "tests/support/ScopedInstallDir.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace CraftedPackages {

using PackageCheck::Refusal;

QString Package::name() const { return QStringLiteral("%1 %2").arg(QLatin1String(kind), QString::fromUtf8(form)); }

namespace {

// make_archive.py serving requests: one interpreter for every package the
// test program makes (an interpreter per package made the table's tests
// slow enough on a busy machine to run into their time limit).
class ArchiveMaker {
public:
    bool make(const QString& kind, const QString& out, int bytes, const QString& form)
    {
        const QMutexLocker lock(&mutex_);
        if (!process_ && !start())
            return false;
        process_->write(QStringLiteral("%1\t%2\t%3\t%4\n").arg(kind, out).arg(bytes).arg(form).toUtf8());
        // No time limit of its own: the test's limit is the one that counts.
        while (!process_->canReadLine()) {
            if (!process_->waitForReadyRead(-1)) {
                process_ = nullptr;  // gone: the next request starts another
                return false;
            }
        }
        const QByteArray answer = process_->readLine().trimmed();
        if (answer != "ok")
            std::fprintf(stderr, "make_archive.py %s %s: %s\n", qPrintable(kind), qPrintable(form), answer.constData());
        return answer == "ok";
    }

private:
    bool start()
    {
        const QString script =
            QDir(ScopedInstallDir::sourceDir()).filePath(QStringLiteral("tests/settings/make_archive.py"));
        // Never deleted: it ends with the test program, when its input closes.
        auto* process = new QProcess;
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral("/usr/bin/python3"), {script, QStringLiteral("--serve")});
        if (!process->waitForStarted(-1)) {
            delete process;
            return false;
        }
        process_ = process;
        return true;
    }

    QMutex mutex_;
    QProcess* process_ = nullptr;
};

} // namespace

QByteArray make(const QString& kind, int bytes, const QString& form)
{
    // Made once per test program: the tests of the check, the download, the
    // drive and the installer take the same packages.
    static QHash<QString, QByteArray> made;
    static ArchiveMaker maker;
    const QString key = QStringLiteral("%1 %2 %3").arg(kind).arg(bytes).arg(form);
    if (made.contains(key))
        return made.value(key);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("package") + kind);
    if (!maker.make(kind, out, bytes, form))
        return QByteArray();
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    // Ordinary packages of random bytes stay different from call to call.
    const QByteArray data = f.readAll();
    if (form != QLatin1String("ordinary"))
        made.insert(key, data);
    return data;
}

const QList<Package>& accepted()
{
    static const QList<Package> list = {
        {".tar.gz", "ordinary", 300000, Refusal::None, ""},  {".tar.xz", "ordinary", 300000, Refusal::None, ""},
        {".zip", "ordinary", 300000, Refusal::None, ""},     {".tar.gz", "unicode", 1000, Refusal::None, ""},
        {".tar.xz", "unicode", 1000, Refusal::None, ""},     {".zip", "unicode", 1000, Refusal::None, ""},
        {".tar.gz", "multimember", 1000, Refusal::None, ""}, {".tar.xz", "twostreams", 1000, Refusal::None, ""},
        {".tar.gz", "pax", 1000, Refusal::None, ""},         {".tar.xz", "pax", 1000, Refusal::None, ""},
        {".tar.gz", "dotslash", 1000, Refusal::None, ""},    {".tar.xz", "dotslash", 1000, Refusal::None, ""},
        {".zip", "dotslash", 1000, Refusal::None, ""},       {".tar.gz", "twins", 1000, Refusal::None, ""},
        {".tar.gz", "case", 1000, Refusal::None, ""},
        {".zip", "case", 1000, Refusal::None, ""},           {".zip", "through", 1000, Refusal::None, ""},
        {".tar.gz", "ustar", 1000, Refusal::None, ""},
        // Names unzip would write otherwise, installed as they are written.
        {".zip", "unzipnames", 1000, Refusal::None, ""},
        // The two Unicode forms of one name, which libarchive gives both in
        // the composed form: two names as stored, as unzip writes them.
        {".zip", "twins", 1000, Refusal::None, ""},          {".rar", "twins", 1000, Refusal::None, ""},
        // rar, read through by libarchive.
        {".rar", "ordinary", 300000, Refusal::None, ""},   {".rar", "rar4", 1000, Refusal::None, ""},
        {".rar", "unicode", 1000, Refusal::None, ""},      {".rar", "case", 1000, Refusal::None, ""},
        {".rar", "through", 1000, Refusal::None, ""},
        // RAR 4 as made on Windows: "\" between folders, a name packed as
        // Unicode.
        {".rar", "rar4win", 1000, Refusal::None, ""},
    };
    return list;
}

const QList<Package>& refused()
{
    static const QList<Package> list = [] {
        QList<Package> l = {
            // A zip whose local header says other than its directory entry.
            {".zip", "method", 1000, Refusal::Inconsistent, "methods"},
            {".zip", "crc", 1000, Refusal::Inconsistent, "CRCs"},
            {".zip", "sizes", 1000, Refusal::Inconsistent, "sizes"},
            {".zip", "name", 1000, Refusal::Inconsistent, "names"},
            {".zip", "flags", 1000, Refusal::Inconsistent, "flags"},
            {".zip", "overlap", 1000, Refusal::Inconsistent, "overlap"},
            {".zip", "gap", 1000, Refusal::Inconsistent, "belong to no entry"},
            {".zip", "zip64", 1000, Refusal::Unsupported, "zip64"},
            {".zip", "lying", kBombBytes, Refusal::TooLarge, "inflates to more than"},
            {".tar.gz", "padded", kBombBytes, Refusal::TooLarge, "inflates to more than"},
            {".tar.xz", "padded", kBombBytes, Refusal::TooLarge, "inflates to more than"},
            {".tar.gz", "hardlink", 1000, Refusal::Link, "hard link"},
            {".tar.xz", "hardlink", 1000, Refusal::Link, "hard link"},
            // Links that unzip makes from the mode whatever host made the
            // entry: the first of two packages whose second writes through it.
            {".zip", "hostlink=2", 1000, Refusal::Link, "symbolic link (made by host 2"},
            {".zip", "hostlink=5", 1000, Refusal::Link, "symbolic link (made by host 5"},
            {".zip", "hostlink=16", 1000, Refusal::Link, "symbolic link (made by host 16"},
            {".zip", "hostlink=30", 1000, Refusal::Link, "symbolic link (made by host 30"},
            {".zip", "updatelink", 1000, Refusal::Link, "(update.sh) is a symbolic link"},
            {".tar.gz", "updatelink", 1000, Refusal::Link, "(update.sh) is a symbolic link"},
            // Names GNU tar reads otherwise than libarchive.
            {".tar.gz", "globalpath", 1000, Refusal::Inconsistent, "global pax header that sets \"path\""},
            {".tar.xz", "globalpath", 1000, Refusal::Inconsistent, "global pax header that sets \"path\""},
            {".tar.gz", "globaldotdot", 1000, Refusal::Inconsistent, "global pax header that sets \"path\""},
            {".tar.gz", "longpax", 1000, Refusal::Inconsistent, "GNU long name"},
            {".tar.gz", "twopax", 1000, Refusal::Inconsistent, "two pax headers in a row"},
            {".tar.gz", "paxnotutf8", 1000, Refusal::BadName, "not UTF-8"},
            // Headers GNU tar reads otherwise than libarchive, so that it
            // alone unpacks a link from a file's data.
            {".tar.gz", "nulsize", 1000, Refusal::Damaged, "damaged size"},
            {".tar.xz", "nulsize", 1000, Refusal::Damaged, "damaged size"},
            {".tar.gz", "paxblanks", 1000, Refusal::Damaged, "malformed pax header"},
            {".tar.xz", "paxblanks", 1000, Refusal::Damaged, "malformed pax header"},
            // Zero bytes after the gzip stream: refused, though gzip skips them.
            {".tar.gz", "gzpad", 1000, Refusal::Damaged, "after the end of the compressed stream"},
            {".zip", "folders", 1000, Refusal::Empty, "no file"},
            {".tar.gz", "folders", 1000, Refusal::Empty, "no file"},
            {".rar", "folders", 1000, Refusal::Empty, "no file"},
            {".rar", "updatelink", 1000, Refusal::Link, "(update.sh) is a symbolic link"},
            // A link whose mode sits in an extra field unzip reads (ASi
            // Unix, 0x756e) and libarchive does not, external attributes 0.
            {".zip", "asilink=3", 1000, Refusal::Unsupported, "extra field 0x756e"},
            {".zip", "asilink=2", 1000, Refusal::Unsupported, "extra field 0x756e"},
            {".zip", "asilink=5", 1000, Refusal::Unsupported, "extra field 0x756e"},
            {".zip", "asilink=16", 1000, Refusal::Unsupported, "extra field 0x756e"},
            {".zip", "asilink=30", 1000, Refusal::Unsupported, "extra field 0x756e"},
            {".zip", "asiupdate", 1000, Refusal::Unsupported, "extra field 0x756e"},
            // A second directory in the comment, which unzip and libarchive
            // read: one byte after it, or at the end.
            {".zip", "secondcd", 1000, Refusal::Inconsistent, "second end record"},
            {".zip", "secondcd=end", 1000, Refusal::Inconsistent, "belong to no entry"},
            // Names that two readers read otherwise.
            {".zip", "cp437", 1000, Refusal::BadName, "not UTF-8"},
            {".zip", "upath", 1000, Refusal::Inconsistent, "in the Unicode path field"},
            {".tar.gz", "longname", 1000, Refusal::Inconsistent, "does not end within its size"},
            {".tar.xz", "longname", 1000, Refusal::Inconsistent, "does not end within its size"},
            {".tar.gz", "longname=newline", 1000, Refusal::Inconsistent, "does not end within its size"},
            // Entries unzip skips while it writes the rest.
            {".zip", "vneed", 1000, Refusal::Unsupported, "needs version 6.3"},
            {".zip", "vollabel", 1000, Refusal::Unsupported, "volume label"},
            // rar archives libarchive finds nothing in or cannot read through.
            {".rar", "rarjunk", 1000, Refusal::Damaged, "rar header 0 is damaged"},
            {".rar", "rarmethod", 1000, Refusal::Damaged, "does not read through"},
            {".rar", "longpath", 1000, Refusal::Damaged, "Filename is too long"},
            // rar entries whose data libarchive hands over without comparing
            // it with its CRC32 or size, a volume of a split archive, a
            // reference to another entry's data.
            {".rar", "badcrc", 1000, Refusal::Damaged, "(update.sh) fails its CRC32"},
            {".rar", "rar4badcrc", 1000, Refusal::Damaged, "(update.sh) fails its CRC32"},
            {".rar", "blake2", 1000, Refusal::Unsupported, "BLAKE2sp"},
            {".rar", "filecopy", 1000, Refusal::Link, "(pkg/copy.bin) is a copy of another entry"},
            {".rar", "short", 1000, Refusal::Inconsistent, "announces 100 bytes and holds 34"},
            {".rar", "split", 1000, Refusal::Unsupported, "split into volumes"},
            {".rar", "rar4split", 1000, Refusal::Unsupported, "split into volumes"},
            // An xz stream whose damage nothing would notice, and one whose
            // decoder would take a dictionary of 4 GiB.
            {".tar.xz", "nocheck", 1000, Refusal::Unsupported, "no check of its data"},
            {".tar.xz", "bigdict", 1000, Refusal::TooLarge, "MiB of memory"},
            // More entries than any package of the monitor holds.
            {".tar.gz", "many=10001", 1000, Refusal::TooLarge, "more than 10000 entries"},
            // A name below update.sh, which would make the start's script a
            // folder.
            {".tar.gz", "updatefolder", 1000, Refusal::NameClash, "below a folder update.sh"},
            {".zip", "updatefolder", 1000, Refusal::NameClash, "below a folder update.sh"},
        };
        for (const char* kind : {".tar.gz", ".tar.xz", ".zip"}) {
            l.append(Package{kind, "bomb", kBombBytes, Refusal::TooLarge, "more than"});
            l.append(Package{kind, "longpath", 1000, Refusal::BadName, "longer than a path"});
        }
        for (const char* kind : {".tar.gz", ".tar.xz", ".zip", ".rar"}) {
            l += {
                {kind, "name=../x", 1000, Refusal::UnsafeName, "\"..\""},
                {kind, "name=pkg/../../x", 1000, Refusal::UnsafeName, "\"..\""},
                {kind, "name=/abs", 1000, Refusal::UnsafeName, "absolute"},
                {kind, "name=a\\b", 1000, Refusal::UnsafeName, "backslash"},
                {kind, "name=C:x", 1000, Refusal::UnsafeName, "drive letter"},
                {kind, "symlink", 1000, Refusal::Link, "symbolic link"},
                {kind, "empty", 1000, Refusal::Empty, "no entry"},
                // Names judged together and against the file system.
                {kind, "twice", 1000, Refusal::NameClash, "names an entry twice"},
                {kind, "clash=file-dir", 1000, Refusal::NameClash, "a file and a folder of one name"},
                {kind, "clash=dir-file", 1000, Refusal::NameClash, "a file and a folder of one name"},
                {kind, "clash=file-below", 1000, Refusal::NameClash, "below the file"},
                {kind, "clash=below-file", 1000, Refusal::NameClash, "other entries lie below it"},
                {kind, "longpart", 1000, Refusal::BadName, "name part longer than a file name"},

                {kind, "newline", 1000, Refusal::BadName, "control character (0x0a)"},
                {kind, "setuid", 1000, Refusal::SpecialMode, "setuid"},
            };
        }
        return l;
    }();
    return list;
}

} // namespace CraftedPackages
