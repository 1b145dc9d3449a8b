// The update server against a real HTTP server on 127.0.0.1 (Python's
// http.server serving a folder of packages and listings): the listing parse,
// the listings refused for their nesting, the pages of package buttons, and
// the download into the installation with its back-up, length and checksum
// checks.

#include "platform/NetPolicy.h"
#include "platform/PlatformPaths.h"
#include "platform/SystemPort.h"
#include "settings/UpdateDownload.h"
#include "settings/UpdateServerReader.h"
#include "settings/VersionDownloadDialog.h"
#include "settings/UpdateTexts.h"
#include "startup/Globals.h"
#include "startup/ParaGroupSwap.h"
#include "startup/WriteFailureTexts.h"
#include "tests/inspection/ScopedFileSizeLimit.h"
#include "tests/settings/CraftedPackages.h"
#include "tests/settings/SettingsWindowTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/settings/InstallTrees.h"
#include "tests/support/EndlessHttpPeer.h"
#include "tests/support/KillAtCall.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedClock.h"
#include "tests/support/ScopedInstallDir.h"
#include "tests/support/ScopedValue.h"
#include "widgets/BoxResponder.h"
#include "widgets/ColorButton.h"

#include <QButtonGroup>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <sys/statvfs.h>

namespace {

// One listing in the style of the update server: a folder line "name/ /",
// a file line "name   date   size".
QByteArray listing(const QString& path, const QStringList& files, const QStringList& folders = {})
{
    QStringList lines;
    lines << QStringLiteral("<html>") << QStringLiteral("<head><title>Index of %1</title></head>").arg(path)
          << QStringLiteral("<body>")
          << QStringLiteral("<h1>Index of %1</h1><hr><pre><a href=\"../\">../</a>").arg(path);
    for (const QString& f : folders)
        lines << QStringLiteral("<a href=\"%1/\">%1/</a> /").arg(f);
    for (const QString& f : files)
        lines << QStringLiteral("<a href=\"%1\">%1</a>    12-Dec-2026 10:00    1234").arg(f);
    lines << QStringLiteral("</pre><hr></body>") << QStringLiteral("</html>");
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

// A listing whose package line lies `depth` elements deep, the root being
// the first.
QByteArray nestedListing(int depth)
{
    QByteArray open;
    QByteArray close;
    for (int level = 3; level <= depth; ++level) {
        open += "<a>";
        close += "</a>";
    }
    return "<html><body>" + open + "V17a.rar /\r\n" + close + "</body></html>";
}

// The same nested through an entity that opens `perEntity` elements and is
// referred to again and again.
QByteArray entityNestedListing(int depth, int perEntity)
{
    QByteArray opens;
    for (int i = 0; i < perEntity; ++i)
        opens += "<a>";
    QByteArray refs;
    QByteArray close;
    for (int level = 2; level < depth; level += perEntity) {
        refs += "&o;";
        close += QByteArray("</a>").repeated(perEntity);
    }
    return "<!DOCTYPE html [<!ENTITY o \"" + opens + "\">]><html><body>" + refs + "V17a.rar /\r\n" + close
           + "</body></html>";
}

QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// A real archive of the kind made by Python's tarfile or zipfile (see
// make_archive.py), its first member `size` random bytes.
QByteArray makeArchive(const QString& kind, int size) { return CraftedPackages::make(kind, size); }

// A folder served by Python's http.server on 127.0.0.1; the server is ended
// by its own process id when the object goes.
class UpdateServer {
public:
    UpdateServer() : root_(dir_.path() + QStringLiteral("/www"))
    {
        QDir().mkpath(root_);
        const QString script = QDir(ScopedInstallDir::sourceDir()).filePath(QStringLiteral("tests/settings/update_server.py"));
        child_ = std::make_unique<ChildProcess>(
            QByteArrayList{"/usr/bin/python3", script.toUtf8(), root_.toUtf8()});
        port_ = QString::fromStdString(child_->readLine()).toInt();
    }
    bool running() const { return child_->started() && port_ > 0; }
    quint16 port() const { return quint16(port_); }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port_).arg(path); }
    void write(const QString& rel, const QByteArray& data) const
    {
        const QString file = QDir(root_).filePath(rel);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // A listing (index.html) in folder `rel`.
    void list(const QString& rel, const QStringList& files, const QStringList& folders = {}) const
    {
        write(rel + QStringLiteral("/index.html"), listing(QLatin1Char('/') + rel + QLatin1Char('/'), files, folders));
    }

private:
    QTemporaryDir dir_;
    QString root_;
    std::unique_ptr<ChildProcess> child_;
    int port_ = 0;
};

// The machine seam with a stand-in for tar: it writes the archive it was
// asked for (unless told to fail) and records the archive's name.
class TarPort : public SystemPort {
public:
    SystemResult run(const SystemAction& a) override
    {
        SystemResult r;
        if (a.kind != SystemAction::Exec || a.program != QLatin1String("tar")) {
            unexpected << a.describe();
            r.exitCode = -1;
            return r;
        }
        archive = a.args.value(a.args.indexOf(QStringLiteral("-zcf")) + 1);
        ++tarRuns;
        if (fail) {
            r.exitCode = 2;
            r.errorOutput = failMessage;
            return r;
        }
        QFile f(archive);
        f.open(QIODevice::WriteOnly);
        f.write("archive");
        // A back-up that takes the room of its disk down to what is to be left.
        struct statvfs disk {};
        if (leaveFree >= 0 && ::statvfs(QFile::encodeName(archive).constData(), &disk) == 0) {
            const QByteArray block(1 << 20, 'b');
            for (qint64 free = qint64(disk.f_bavail) * qint64(disk.f_frsize); free > leaveFree; free -= block.size())
                f.write(block.constData(), qMin<qint64>(block.size(), free - leaveFree));
        }
        return r;
    }
    QString archive;
    int tarRuns = 0;
    qint64 leaveFree = -1;  // bytes its back-up leaves free on its disk, -1: a few bytes of back-up
    bool fail = false;
    QByteArray failMessage;  // tar's own words on its standard error when it fails
    QStringList unexpected;
};

class UpdateServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.running())
            GTEST_SKIP() << "python3 http.server could not be started";
        install = QDir(root.path()).filePath(QStringLiteral("root/bin-ZAD"));
        QDir().mkpath(install);
        previousInstall_ = PlatformPaths::instance().absoluteInstallDir();
        PlatformPaths::instance().set(QStringLiteral("absoluteInstallDir"), install);
        auto owned = std::make_unique<TarPort>();
        tar = owned.get();
        previousPort_ = SystemPort::install(std::move(owned));
    }
    void TearDown() override
    {
        if (previousPort_) {
            EXPECT_TRUE(tar->unexpected.isEmpty()) << tar->unexpected.join(QLatin1Char(',')).toStdString();
            SystemPort::install(std::move(previousPort_));
            PlatformPaths::instance().set(QStringLiteral("absoluteInstallDir"), previousInstall_);
        }
    }
    QString inInstall(const QString& name) const { return QDir(install).filePath(name); }
    QString beside(const QString& name) const { return QDir(QFileInfo(install).absolutePath()).filePath(name); }
    static void touch(const QString& path, const QByteArray& data = "old")
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The installation with nothing but "newupdate.tar.gz" pending and no
    // back-up beside it.
    void layOutPending()
    {
        const QStringList packages = QDir(install).entryList({QStringLiteral("newupdate*")}, QDir::Files | QDir::Hidden);
        for (const QString& e : packages)
            QFile::remove(inInstall(e));
        for (const QString& b : QDir(beside(QString())).entryList({QStringLiteral("bin-ZAD-*.tar.gz*")}, QDir::Files))
            QFile::remove(beside(b));
        touch(inInstall(QStringLiteral("newupdate.tar.gz")), "pending");
    }
    UpdateDownload::Result download(const QString& name, const QString& folder, bool checksum = false)
    {
        UpdateDownload::Request rq;
        rq.name = name;
        rq.url = server.url(folder + name);
        rq.checksumUrl = checksum ? server.url(folder + name + QStringLiteral(".sha256")) : QString();
        rq.installDir = install;
        return UpdateDownload::downloadPackage(rq);
    }

    UpdateServer server;
    QTemporaryDir root;
    QString install;
    TarPort* tar = nullptr;

private:
    std::unique_ptr<SystemPort> previousPort_;
    QString previousInstall_;
};

TEST_F(UpdateServerTest, ListingParseTable)
{
    struct Case {
        const char* name;
        QStringList files;
        QStringList folders;
        QStringList names;        // every package list, joined
        QStringList categories;
    };
    const QList<Case> cases = {
        {"tar.gz gives two names", {"V17a.tar.gz"}, {}, {"V17a.tar.gz", "V17a.tar"}, {}},
        {"v17 qualifies, V18 does not", {"V18a.tar.gz", "v17b.rar", "readme.txt"}, {}, {"v17b.rar"}, {}},
        {"files and folders mixed keep only the files", {"V17c.rar"}, {"cat1"}, {"V17c.rar"}, {}},
        {"nothing qualifying", {"V18d.tar.gz", "notes.txt"}, {}, {}, {}},
    };
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QString folder = QStringLiteral("case%1").arg(i);
        server.list(folder, c.files, c.folders);
        server.list(folder + QStringLiteral("/cat1"), {QStringLiteral("V17z.rar")});
        UpdateServerReader reader(server.url(folder + QLatin1Char('/')));
        reader.read();
        EXPECT_TRUE(reader.reachable);
        QStringList names;
        for (const stu_packageInfos& list : reader.packageLists) {
            ASSERT_EQ(list.names.size(), list.urls.size());
            names += list.names;
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(QStringList(reader.categories.toList()), c.categories);
    }
}

TEST_F(UpdateServerTest, CategoriesAreReadOneLevelBelowAndV17FoldersFollowed)
{
    server.list(QStringLiteral("monitor"), {}, {QStringLiteral("lineA"), QStringLiteral("lineB"), QStringLiteral("V17")});
    server.list(QStringLiteral("monitor/lineA"), {QStringLiteral("V17a.rar")});
    server.list(QStringLiteral("monitor/lineB"), {QStringLiteral("readme.txt")});
    server.list(QStringLiteral("monitor/V17"), {QStringLiteral("v17b.rar")});
    // A listing that does not parse is skipped.
    server.write(QStringLiteral("bad/index.html"), "<html><body><p>open</body></html>");

    UpdateServerReader reader(server.url(QStringLiteral("monitor/")));
    reader.read();
    EXPECT_EQ(QStringList(reader.categories.toList()), QStringList({"lineA", "lineB"}));
    ASSERT_EQ(reader.packageLists.size(), 2);
    EXPECT_EQ(reader.packageLists[0].names, QStringList({"V17a.rar"}));
    EXPECT_EQ(reader.packageLists[0].urls, QStringList({server.url(QStringLiteral("monitor/lineA/V17a.rar"))}));
    EXPECT_EQ(reader.packageLists[1].names, QStringList({"v17b.rar"}));

    UpdateServerReader bad(server.url(QStringLiteral("bad/")));
    bad.read();
    EXPECT_TRUE(bad.reachable);
    EXPECT_TRUE(bad.packageLists.isEmpty());
}

TEST_F(UpdateServerTest, EightPackagesMakeTwoPagesAndThePageButtonsStopAtTheEnds)
{
    QStringList names;
    for (int i = 1; i <= 8; ++i)
        names << QStringLiteral("V17p%1.rar").arg(i);
    server.list(QStringLiteral("monitor"), {}, {QStringLiteral("line")});
    server.list(QStringLiteral("monitor/line"), names);
    VersionDownloadDialog dialog(nullptr, server.url(QStringLiteral("monitor/")));
    ASSERT_TRUE(dialog.reachable());
    ASSERT_NE(dialog.packageGroup(0), nullptr);
    EXPECT_EQ(dialog.pageCount(0), 2);
    QButtonGroup* group = dialog.packageGroup(0);
    const auto visible = [&]() {
        QList<int> ids;
        for (QAbstractButton* b : group->buttons())
            if (!b->isHidden())
                ids << group->id(b);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(visible(), QList<int>({0, 1, 2, 3, 4, 5, 6}));
    dialog.lastPageButtons()->button(0)->click();  // on page 0: stays
    EXPECT_EQ(dialog.currentPage(0), 0);
    dialog.nextPageButtons()->button(0)->click();
    EXPECT_EQ(dialog.currentPage(0), 1);
    EXPECT_EQ(visible(), QList<int>({7}));
    dialog.nextPageButtons()->button(0)->click();  // on the last page: stays
    EXPECT_EQ(dialog.currentPage(0), 1);
    EXPECT_EQ(visible(), QList<int>({7}));
    dialog.lastPageButtons()->button(0)->click();
    EXPECT_EQ(dialog.currentPage(0), 0);
    EXPECT_EQ(visible(), QList<int>({0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(UpdateServerTest, DownloadIsByteIdenticalAndReplacesTheBackupAndOlderPackagesOnlyThen)
{
    const QByteArray body = makeArchive(QStringLiteral(".tar.gz"), 300 * 1024);
    ASSERT_FALSE(body.isEmpty());
    server.write(QStringLiteral("monitor/V17a.tar.gz"), body);
    touch(inInstall(QStringLiteral("newupdate.zip")));
    touch(beside(QStringLiteral("bin-ZAD-2026-01-01-08:00:00.tar.gz")));
    touch(beside(QStringLiteral("other.tar.gz")));
    // A neighbouring installation's back-up (and its part) and the operator's
    // own archives beside the installation are none of its back-ups.
    const QStringList foreign{"bin-ZAD-b-2026-03-10-08:00:00.tar.gz", "bin-ZAD-b-2026-03-10-08:00:00.tar.gz.part",
                              "bin-ZAD-notes.tar.gz", "bin-ZAD-v16.tar.gz", "bin-ZAD-2026-01-01.tar.gz"};
    for (const QString& f : foreign)
        touch(beside(f), "not this installation's back-up");

    const UpdateDownload::Result r = download(QStringLiteral("V17a.tar.gz"), QStringLiteral("monitor/"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_FALSE(r.verified);
    EXPECT_EQ(read(inInstall(QStringLiteral("newupdate.tar.gz"))), body);
    EXPECT_FALSE(QFileInfo::exists(inInstall(QStringLiteral("newupdate.tar.gz.part"))));
    EXPECT_FALSE(QFileInfo::exists(inInstall(QStringLiteral("newupdate.zip"))));
    // One back-up of the installation remains: the new one.
    EXPECT_EQ(tar->tarRuns, 1);
    EXPECT_FALSE(QFileInfo::exists(beside(QStringLiteral("bin-ZAD-2026-01-01-08:00:00.tar.gz"))));
    EXPECT_TRUE(QFileInfo::exists(beside(QStringLiteral("other.tar.gz"))));
    for (const QString& f : foreign)
        EXPECT_EQ(read(beside(f)), "not this installation's back-up") << f.toStdString();
    const QStringList backups =
        QDir(beside(QString())).entryList({QStringLiteral("bin-ZAD-20??-??-??-*.tar.gz")}, QDir::Files);
    ASSERT_EQ(backups.size(), 1) << backups.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(read(beside(backups[0])), "archive");
}

TEST_F(UpdateServerTest, DownloadThatFailsLeavesPackagesAndBackupAsTheyWere)
{
    const QByteArray body = makeArchive(QStringLiteral(".tar.gz"), 200 * 1024);
    ASSERT_FALSE(body.isEmpty());
    server.write(QStringLiteral("monitor/V17cut.tar.gz"), body);
    server.write(QStringLiteral("monitor/V17b.tar.gz"), body);
    server.write(QStringLiteral("monitor/V17b.tar.gz.sha256"), sha256(body) + "  V17b.tar.gz\n");
    server.write(QStringLiteral("monitor/V17c.tar.gz"), body);
    server.write(QStringLiteral("monitor/V17c.tar.gz.sha256"), sha256("other") + "  V17c.tar.gz\n");
    server.write(QStringLiteral("monitor/V17a.tar"), body);
    const QString oldBackup = beside(QStringLiteral("bin-ZAD-2026-01-01-08:00:00.tar.gz"));

    struct Case {
        const char* name;
        QString package;
        bool checksum;
        bool tarFails;
    };
    const QList<Case> cases = {
        {"server closes half-way", QStringLiteral("V17cut.tar.gz"), false, false},
        {"checksum mismatch", QStringLiteral("V17c.tar.gz"), true, false},
        {"a kind the installer does not know", QStringLiteral("V17a.tar"), false, false},
        {"no such package", QStringLiteral("V17none.tar.gz"), false, false},
        {"back-up fails", QStringLiteral("V17b.tar.gz"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        touch(inInstall(QStringLiteral("newupdate.zip")));
        touch(oldBackup);
        tar->fail = c.tarFails;
        tar->tarRuns = 0;
        const UpdateDownload::Result r = download(c.package, QStringLiteral("monitor/"), c.checksum);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(QDir(install).entryList(QDir::Files), QStringList({"newupdate.zip"}));
        EXPECT_EQ(read(inInstall(QStringLiteral("newupdate.zip"))), "old");
        EXPECT_EQ(read(oldBackup), "old");
        EXPECT_EQ(tar->tarRuns, c.tarFails ? 1 : 0);
        EXPECT_EQ(QDir(beside(QString())).entryList({QStringLiteral("*.part")}, QDir::Files), QStringList());
    }
}

// A disk that is full, or fills part-way through the download (played by
// the file size limit), or a part that cannot be made names the reason in
// the result, with the system's words; no part is left and the pending
// package stays.
TEST_F(UpdateServerTest, DownloadOntoAFullDiskNamesTheReason)
{
    const QByteArray body = makeArchive(QStringLiteral(".tar.gz"), 600 * 1024);
    ASSERT_FALSE(body.isEmpty());
    server.write(QStringLiteral("monitor/V17f.tar.gz"), body);
    struct Case {
        const char* name;
        const char* part;  // what lies at the part's name: "full" (/dev/full), "folder" or none
        WriteFailure::Reason reason;
        const char* words;
    };
    const Case cases[] = {
        {"disk full", "full", WriteFailure::Reason::NoSpace, "No space left on device"},
        {"disk fills part-way", "", WriteFailure::Reason::FileTooLarge, "File too large"},
        {"part cannot be made", "folder", WriteFailure::Reason::Other, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        touch(inInstall(QStringLiteral("newupdate.zip")));
        const QString part = inInstall(QStringLiteral("newupdate.tar.gz.part"));
        if (QLatin1String(c.part) == QLatin1String("full")) {
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), part));
        } else if (QLatin1String(c.part) == QLatin1String("folder")) {
            ASSERT_TRUE(QDir().mkpath(part));
        }
        UpdateDownload::Result r;
        {
            ScopedFileSizeLimit fills(*c.part ? RLIM_INFINITY : 100 * 1024);
            ASSERT_TRUE(fills.active());
            r = download(QStringLiteral("V17f.tar.gz"), QStringLiteral("monitor/"));
        }
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure.reason, c.reason) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QLatin1String(c.words))) << r.error.toStdString();
        EXPECT_EQ(QDir(install).entryList(QDir::Files | QDir::System), QStringList({"newupdate.zip"}));
        EXPECT_EQ(read(inInstall(QStringLiteral("newupdate.zip"))), "old");
        QDir(part).removeRecursively();
    }
}

// A server that announces no length and publishes no checksum: a package
// cut off half-way is refused and nothing is renamed or removed; a whole
// archive is accepted because it reads through to its end. A rar package,
// which cannot be read through here, needs its published checksum.
TEST_F(UpdateServerTest, WithoutLengthOrChecksumOnlyAWholeArchiveIsInstalled)
{
    for (const QString kind : {QStringLiteral(".tar.gz"), QStringLiteral(".tar.xz"), QStringLiteral(".zip"),
                               QStringLiteral(".rar")}) {
        SCOPED_TRACE(kind.toStdString());
        const QByteArray body = makeArchive(kind, 300000);
        ASSERT_FALSE(body.isEmpty());
        server.write(QStringLiteral("monitor/V17cutnolen") + kind, body);
        server.write(QStringLiteral("monitor/V17nolen") + kind, body);
        touch(inInstall(QStringLiteral("newupdate.zip")));
        const QString oldBackup = beside(QStringLiteral("bin-ZAD-2026-01-01-08:00:00.tar.gz"));
        touch(oldBackup);
        tar->tarRuns = 0;

        const bool rar = kind == QLatin1String(".rar");
        const UpdateDownload::Result cut = download(QStringLiteral("V17cutnolen") + kind, QStringLiteral("monitor/"));
        EXPECT_FALSE(cut.ok);
        EXPECT_TRUE(cut.error.contains(rar ? QStringLiteral("without a checksum") : QStringLiteral("cut short")))
            << cut.error.toStdString();
        EXPECT_EQ(cut.refusal, rar ? PackageCheck::Refusal::Unsupported : PackageCheck::Refusal::Damaged);
        EXPECT_EQ(QDir(install).entryList(QDir::Files | QDir::Hidden), QStringList({"newupdate.zip"}));
        EXPECT_EQ(read(inInstall(QStringLiteral("newupdate.zip"))), "old");
        EXPECT_EQ(read(oldBackup), "old");
        EXPECT_EQ(tar->tarRuns, 0);

        if (rar) {
            const UpdateDownload::Result unverified = download(QStringLiteral("V17nolen") + kind, QStringLiteral("monitor/"));
            EXPECT_FALSE(unverified.ok) << "a whole rar package, but nothing vouches for its data";
            EXPECT_EQ(read(inInstall(QStringLiteral("newupdate.zip"))), "old");
            server.write(QStringLiteral("monitor/V17nolen.rar.sha256"), sha256(body) + "  V17nolen.rar\n");
        }
        const UpdateDownload::Result whole = download(QStringLiteral("V17nolen") + kind, QStringLiteral("monitor/"), rar);
        ASSERT_TRUE(whole.ok) << whole.error.toStdString();
        EXPECT_EQ(whole.verified, rar);
        EXPECT_EQ(read(inInstall(QStringLiteral("newupdate") + kind)), body);
        EXPECT_EQ(QDir(install).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("newupdate") + kind}));
        QFile::remove(inInstall(QStringLiteral("newupdate") + kind));
    }
}

// The server announces the right length, but bytes were damaged on the
// way: with no checksum published the archive's own checks find it, and
// the package pending before stays, no back-up is made.
TEST_F(UpdateServerTest, PackageWithMatchingLengthButDamagedBytesIsRefused)
{
    struct Case {
        const char* name;
        QString kind;
        std::function<void(QByteArray&)> damage;
        const char* reason;
    };
    const QList<Case> cases = {
        {"16 bytes inside the gzip stream", QStringLiteral(".tar.gz"),
         [](QByteArray& b) { b.replace(b.size() / 2, 16, QByteArray(16, '\x5a')); }, "damaged"},
        {"one byte inside the xz stream", QStringLiteral(".tar.xz"),
         [](QByteArray& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x01); }, "damaged"},
        {"one byte of a zip entry, the directory intact", QStringLiteral(".zip"),
         [](QByteArray& b) {
             // Inside the first entry's data, past its local header.
             const int data = 30 + qFromLittleEndian<quint16>(b.constData() + 26) +
                              qFromLittleEndian<quint16>(b.constData() + 28);
             b[data + 1000] = char(b[data + 1000] ^ 0x01);
         },
         "CRC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray body = makeArchive(c.kind, 300000);
        ASSERT_FALSE(body.isEmpty());
        c.damage(body);
        const QString name = QStringLiteral("V17damaged") + c.kind;
        server.write(QStringLiteral("monitor/") + name, body);
        const QString pending = QStringLiteral("newupdate") + c.kind;
        touch(inInstall(pending), "pending");
        const QString oldBackup = beside(QStringLiteral("bin-ZAD-2026-01-01-08:00:00.tar.gz"));
        touch(oldBackup);
        tar->tarRuns = 0;

        const UpdateDownload::Result r = download(name, QStringLiteral("monitor/"));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QLatin1String(c.reason))) << r.error.toStdString();
        EXPECT_EQ(QDir(install).entryList(QDir::Files | QDir::Hidden), QStringList{pending});
        EXPECT_EQ(read(inInstall(pending)), "pending");
        EXPECT_EQ(read(oldBackup), "old");
        EXPECT_EQ(tar->tarRuns, 0);
        QFile::remove(inInstall(pending));
    }
}

// Crafted packages, with or without a published checksum: each refused with
// its reason before anything is backed up or replaced; the ordinary ones
// of every kind and a gzip of two members are installed.
TEST_F(UpdateServerTest, CraftedPackagesAreRefusedWithTheirReasonAndTheEarlierPackageAndBackUpKept)
{
    const QString oldBackup = beside(QStringLiteral("bin-ZAD-2026-01-01-08:00:00.tar.gz"));
    const QList<CraftedPackages::Package>& refused = CraftedPackages::refused();
    for (int i = 0; i < refused.size(); ++i) {
        const CraftedPackages::Package& p = refused[i];
        SCOPED_TRACE(p.name().toStdString());
        const QByteArray body = CraftedPackages::make(QLatin1String(p.kind), p.bytes, QString::fromUtf8(p.form));
        ASSERT_FALSE(body.isEmpty());
        const QString name = QStringLiteral("V17crafted%1").arg(i) + QLatin1String(p.kind);
        server.write(QStringLiteral("monitor/") + name, body);
        // Every other one with a checksum that verifies it, a rar package
        // always (without one it is refused for that).
        const bool checksum = i % 2 == 1 || QLatin1String(p.kind) == QLatin1String(".rar");
        if (checksum)
            server.write(QStringLiteral("monitor/") + name + QStringLiteral(".sha256"), sha256(body) + "  " + name.toUtf8());
        touch(inInstall(QStringLiteral("newupdate.zip")), "pending");
        touch(oldBackup);
        tar->tarRuns = 0;

        const UpdateDownload::Result r = download(name, QStringLiteral("monitor/"), checksum);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.refusal, p.refusal) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(p.reason))) << r.error.toStdString();
        EXPECT_EQ(QDir(install).entryList(QDir::Files | QDir::Hidden), QStringList({"newupdate.zip"}));
        EXPECT_EQ(read(inInstall(QStringLiteral("newupdate.zip"))), "pending");
        EXPECT_EQ(read(oldBackup), "old");
        EXPECT_EQ(tar->tarRuns, 0);
    }
    for (const CraftedPackages::Package& p : CraftedPackages::accepted()) {
        SCOPED_TRACE(p.name().toStdString());
        const QByteArray body = CraftedPackages::make(QLatin1String(p.kind), p.bytes, QString::fromUtf8(p.form));
        ASSERT_FALSE(body.isEmpty());
        const QString name = QStringLiteral("V17ordinary") + QLatin1String(p.kind);
        server.write(QStringLiteral("monitor/") + name, body);
        const bool rar = QLatin1String(p.kind) == QLatin1String(".rar");
        if (rar)
            server.write(QStringLiteral("monitor/") + name + QStringLiteral(".sha256"), sha256(body) + "  " + name.toUtf8());
        const UpdateDownload::Result r = download(name, QStringLiteral("monitor/"), rar);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.refusal, PackageCheck::Refusal::None);
        EXPECT_EQ(read(inInstall(QStringLiteral("newupdate") + QLatin1String(p.kind))), body);
    }
}

// Two packages: the first holds a link that unzip makes from the entry's
// mode whatever host made it, the second a file below the link's name,
// which would land where the link points. The first is refused, so the
// second finds a folder of the installation there.
TEST_F(UpdateServerTest, ALinkPackageIsRefusedWhateverHostMadeItAndThePackageAfterItFindsNoLink)
{
    const QString oldBackup = beside(QStringLiteral("bin-ZAD-2026-01-01-08:00:00.tar.gz"));
    for (const char* host : {"2", "5", "16", "30"}) {
        SCOPED_TRACE(host);
        const QByteArray link = CraftedPackages::make(QStringLiteral(".zip"), 1000, QStringLiteral("hostlink=") + QLatin1String(host));
        ASSERT_FALSE(link.isEmpty());
        const QString name = QStringLiteral("V17link%1.zip").arg(QLatin1String(host));
        server.write(QStringLiteral("monitor/") + name, link);
        touch(inInstall(QStringLiteral("newupdate.tar.gz")), "pending");
        touch(oldBackup);
        tar->tarRuns = 0;
        const UpdateDownload::Result r = download(name, QStringLiteral("monitor/"));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.refusal, PackageCheck::Refusal::Link) << r.error.toStdString();
        EXPECT_EQ(QDir(install).entryList(QDir::Files | QDir::Hidden), QStringList({"newupdate.tar.gz"}));
        EXPECT_EQ(read(inInstall(QStringLiteral("newupdate.tar.gz"))), "pending");
        EXPECT_EQ(read(oldBackup), "old");
        EXPECT_EQ(tar->tarRuns, 0);
    }
    const QByteArray through = CraftedPackages::make(QStringLiteral(".zip"), 1000, QStringLiteral("through"));
    server.write(QStringLiteral("monitor/V17through.zip"), through);
    const UpdateDownload::Result r = download(QStringLiteral("V17through.zip"), QStringLiteral("monitor/"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(QDir(install).entryList({QStringLiteral("newupdate*")}, QDir::Files | QDir::Hidden),
              QStringList({"newupdate.zip"}));
    EXPECT_EQ(read(inInstall(QStringLiteral("newupdate.zip"))), through);
}

TEST_F(UpdateServerTest, PublishedChecksumIsVerified)
{
    const QByteArray body = makeArchive(QStringLiteral(".tar.gz"), 50 * 1024);
    server.write(QStringLiteral("monitor/V17b.tar.gz"), body);
    server.write(QStringLiteral("monitor/V17b.tar.gz.sha256"), sha256(body) + "  V17b.tar.gz\n");
    server.list(QStringLiteral("monitor"), {QStringLiteral("V17b.tar.gz"), QStringLiteral("V17b.tar.gz.sha256")});
    UpdateServerReader reader(server.url(QStringLiteral("monitor/")));
    reader.read();
    ASSERT_EQ(reader.packageLists.size(), 1);
    EXPECT_EQ(reader.packageLists[0].names, QStringList({"V17b.tar.gz", "V17b.tar"}));
    EXPECT_EQ(reader.packageLists[0].checksums,
              QStringList({server.url(QStringLiteral("monitor/V17b.tar.gz.sha256")), QString()}));

    const UpdateDownload::Result r = download(QStringLiteral("V17b.tar.gz"), QStringLiteral("monitor/"), true);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.verified);
    EXPECT_EQ(read(inInstall(QStringLiteral("newupdate.tar.gz"))), body);
}

// A server whose listing never ends: the reader gives it up at its bound as
// the bytes arrive, and what it let through stays bounded.
TEST(UpdateServerListing, AnEndlessListingIsCutOffAtItsBound)
{
    // The program's clock stands still: the wait cannot run out.
    ScopedClock clock;
    LogCapture log;
    EndlessHttpPeer peer("<html><body><pre>");
    ASSERT_NE(peer.port(), 0);
    UpdateServerReader reader(QStringLiteral("http://127.0.0.1:%1/monitor/").arg(peer.port()));
    reader.read();
    const long long sent = peer.finish();
    EXPECT_TRUE(reader.packageLists.isEmpty());
    EXPECT_TRUE(reader.categories.isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("reply longer than")), 1) << "cut off at its bound";
    EXPECT_EQ(log.count(QStringLiteral("no reply within")), 0);
    EXPECT_LT(sent, 64LL << 20);
}

// Listings nested past the bound, read as the dialog reads them: refused
// before they are parsed (a parse would overflow the stack), with the reason
// in the log, and no listing is read after one. Everything else reads as it
// always has.
TEST_F(UpdateServerTest, ListingNestedPastItsBoundIsRefusedBeforeItIsParsed)
{
    // The program's clock stands still: a listing's wait cannot run out on a
    // busy machine.
    ScopedClock clock;
    const int bound = UpdateServerReader::kMaxListingDepth;
    QStringList many;
    for (int i = 0; i < 1500; ++i)
        many << QStringLiteral("V17p%1.rar").arg(i);
    QByteArray laughs = "<!DOCTYPE html [<!ENTITY a \"aaaaaaaaaa\">";
    for (char e = 'b'; e <= 'j'; ++e) {
        laughs += QByteArray("<!ENTITY ") + e + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += QByteArray("&") + char(e - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><html><body>&j;V17a.rar /\r\n</body></html>";
    struct Case {
        const char* name;
        QByteArray body;
        bool refused;
        int names;  // package names read
    };
    const QList<Case> cases = {
        {"100,000 elements deep", nestedListing(100000), true, 0},
        {"100,000 deep through an entity", entityNestedListing(100000, 100), true, 0},
        {"one past the bound", nestedListing(bound + 1), true, 0},
        {"at the bound", nestedListing(bound), false, 1},
        {"at the bound through an entity", entityNestedListing(bound, 2), false, 1},
        {"an entity that expands too far is no XML", laughs, false, 0},
        {"an undeclared entity is read as before", "<html><body>&nbsp;V17a.rar /\r\n</body></html>", false, 1},
        {"1,500 names are cut at 1,000", listing(QStringLiteral("/many/"), many), false, 1000},
    };
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.body.size(), UpdateServerReader::kMaxListingBytes);
        const QString folder = QStringLiteral("nest%1").arg(i);
        server.write(folder + QStringLiteral("/index.html"), c.body);
        LogCapture log;
        UpdateServerReader reader(server.url(folder + QLatin1Char('/')));
        reader.read();
        EXPECT_TRUE(reader.reachable);
        EXPECT_EQ(reader.refusal,
                  c.refused ? UpdateServerReader::Refusal::TooDeep : UpdateServerReader::Refusal::None);
        EXPECT_EQ(log.count(QStringLiteral("nest deeper than %1").arg(bound)), c.refused ? 1 : 0);
        int names = 0;
        for (const stu_packageInfos& list : reader.packageLists)
            names += list.names.size();
        EXPECT_EQ(names, c.names);
        EXPECT_TRUE(c.names == 0 || reader.packageLists[0].names[0].startsWith(QLatin1String("V17")));
    }

    // A category nested too deeply: the categories after it are not read.
    server.list(QStringLiteral("monitor"), {}, {QStringLiteral("lineA"), QStringLiteral("lineB")});
    server.write(QStringLiteral("monitor/lineA/index.html"), nestedListing(100000));
    server.list(QStringLiteral("monitor/lineB"), {QStringLiteral("V17b.rar")});
    UpdateServerReader reader(server.url(QStringLiteral("monitor/")));
    reader.read();
    EXPECT_EQ(reader.refusal, UpdateServerReader::Refusal::TooDeep);
    EXPECT_TRUE(reader.packageLists.isEmpty());
}

// The version button of the settings screen on a server whose listing is
// nested 100,000 deep: the message in the screen's language instead of the
// dialog, and the button back.
class UpdateListingScreenTest : public SettingsWindowTest {
protected:
    UpdateServer server;
};

TEST_F(UpdateListingScreenTest, VersionButtonOnADeeplyNestedListingSaysSoInTheScreensLanguage)
{
    if (!server.running())
        GTEST_SKIP() << "python3 http.server could not be started";
    server.write(QStringLiteral("monitor/index.html"), nestedListing(100000));
    ScopedValue<QString> host(NetPolicy::instance().updateServerHost, QStringLiteral("127.0.0.1"));
    ScopedValue<quint16> port(NetPolicy::instance().updateServerPort, server.port());
    ScopedValue<QString> path(NetPolicy::instance().updateServerPath, QStringLiteral("/monitor/"));
    ScopedValue<int> lan(gLan);
    ASSERT_TRUE(open());
    installUpdateTexts();
    ScopedClock clock;  // the listing's wait cannot run out on a busy machine
    QStringList shown;
    for (int language = 0; language < 4; ++language) {
        SCOPED_TRACE(language);
        gLan = language;
        const QString text = tr_id(kTextUpdateListingTooDeep);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_FALSE(shown.contains(text));
        shown << text;
        LogCapture log;
        boxes().expect(QStringLiteral("WarnBox"), 1, text);
        screen->button(615)->click();
        EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("listing refused")));
        EXPECT_TRUE(screen->button(615)->isEnabled());
    }
}

TEST_F(UpdateServerTest, PackageButtonAsksDownloadsAndReports)
{
    const QByteArray body = makeArchive(QStringLiteral(".rar"), 20 * 1024);
    ASSERT_FALSE(body.isEmpty());
    server.write(QStringLiteral("monitor/V17a.rar"), body);
    server.write(QStringLiteral("monitor/V17a.rar.sha256"), sha256(body) + "  V17a.rar\n");
    server.list(QStringLiteral("monitor"), {QStringLiteral("V17a.rar"), QStringLiteral("V17a.rar.sha256")});
    VersionDownloadDialog dialog(nullptr, server.url(QStringLiteral("monitor/")));
    ASSERT_NE(dialog.packageGroup(0), nullptr);
    dialog.QDialog::show();  // the boxes are drawn inside it

    auto* script = new ScriptedBoxResponder;
    QStringList unexpected;
    script->onUnexpected = [&](const QString& m) { unexpected << m; };
    script->expect(QStringLiteral("v_SelectBox"), 0, tr_id(kTextUpdateAskDownload))
        .expect(QStringLiteral("v_SelectBox"), 1, tr_id(kTextUpdateAskDownload))
        .expect(QStringLiteral("v_SelectBox"), 1, tr_id(kTextUpdateDownloaded).section(QLatin1Char('\n'), 0, 0));
    auto previous = BoxResponder::install(std::unique_ptr<BoxResponder>(script));
    // No: nothing is fetched and the buttons come back.
    dialog.packageGroup(0)->button(0)->click();
    EXPECT_FALSE(QFileInfo::exists(inInstall(QStringLiteral("newupdate.rar"))));
    EXPECT_TRUE(dialog.packageGroup(0)->button(0)->isEnabled());
    EXPECT_TRUE(dialog.exitButton()->isEnabled());
    dialog.packageGroup(0)->button(0)->click();
    EXPECT_EQ(script->remaining(), 0) << script->prompts().join(QLatin1Char('|')).toStdString();
    BoxResponder::install(std::move(previous));
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(read(inInstall(QStringLiteral("newupdate.rar"))), body);
    EXPECT_TRUE(dialog.exitButton()->isEnabled());
}

// A back-up that tar could not make names tar's own words in the log and
// the reason in the dialog's result box, in the screen's language; the
// package pending and the earlier back-up stay.
TEST_F(UpdateServerTest, FailedBackupNamesItsReasonInTheLogAndTheDialog)
{
    const QByteArray body = makeArchive(QStringLiteral(".tar.gz"), 20 * 1024);
    ASSERT_FALSE(body.isEmpty());
    server.write(QStringLiteral("monitor/V17a.tar.gz"), body);
    server.list(QStringLiteral("monitor"), {QStringLiteral("V17a.tar.gz")});
    touch(inInstall(QStringLiteral("newupdate.tar.gz")), "pending");
    touch(beside(QStringLiteral("bin-ZAD-2026-01-01-08:00:00.tar.gz")), "earlier");
    tar->fail = true;
    tar->failMessage = "gzip: stdout: No space left on device\ntar: Child returned status 1\n"
                       "tar: Error is not recoverable: exiting now\n";
    VersionDownloadDialog dialog(nullptr, server.url(QStringLiteral("monitor/")));
    ASSERT_NE(dialog.packageGroup(0), nullptr);
    dialog.QDialog::show();

    const QString told = withWriteFailure(failureText(kTextUpdateDownloadFailed, PackageCheck::Refusal::None),
                                          WriteFailure{WriteFailure::Reason::NoSpace, QString()}, true);
    ASSERT_TRUE(told.contains(tr_id(kTextBackupFailed)));
    ASSERT_TRUE(told.contains(tr_id(ParaGroupSwap::kTextNoSpace)));
    auto* script = new ScriptedBoxResponder;
    QStringList unexpected;
    script->onUnexpected = [&](const QString& m) { unexpected << m; };
    script->expect(QStringLiteral("v_SelectBox"), 1, tr_id(kTextUpdateAskDownload))
        .expect(QStringLiteral("v_SelectBox"), 1, told);
    auto previous = BoxResponder::install(std::unique_ptr<BoxResponder>(script));
    LogCapture log;
    dialog.packageGroup(0)->button(0)->click();
    EXPECT_EQ(script->remaining(), 0) << script->prompts().join(QLatin1Char('|')).toStdString();
    BoxResponder::install(std::move(previous));
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("gzip: stdout: No space left on device")), 1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(tar->tarRuns, 1);
    EXPECT_EQ(read(inInstall(QStringLiteral("newupdate.tar.gz"))), "pending");
    EXPECT_EQ(read(beside(QStringLiteral("bin-ZAD-2026-01-01-08:00:00.tar.gz"))), "earlier");
}

// A package refused by its check says why in the dialog's result box, and
// the package pending before stays.
TEST_F(UpdateServerTest, RefusedPackageTellsWhyInTheDialog)
{
    const QByteArray body = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QStringLiteral("symlink"));
    ASSERT_FALSE(body.isEmpty());
    server.write(QStringLiteral("monitor/V17a.tar.gz"), body);
    server.list(QStringLiteral("monitor"), {QStringLiteral("V17a.tar.gz")});
    touch(inInstall(QStringLiteral("newupdate.tar.gz")), "pending");
    VersionDownloadDialog dialog(nullptr, server.url(QStringLiteral("monitor/")));
    ASSERT_NE(dialog.packageGroup(0), nullptr);
    dialog.QDialog::show();

    const QString refused = failureText(kTextUpdateDownloadFailed, PackageCheck::Refusal::Link);
    ASSERT_TRUE(refused.contains(tr_id(kTextPackageLink)));
    auto* script = new ScriptedBoxResponder;
    QStringList unexpected;
    script->onUnexpected = [&](const QString& m) { unexpected << m; };
    script->expect(QStringLiteral("v_SelectBox"), 1, tr_id(kTextUpdateAskDownload))
        .expect(QStringLiteral("v_SelectBox"), 1, refused);
    auto previous = BoxResponder::install(std::unique_ptr<BoxResponder>(script));
    dialog.packageGroup(0)->button(0)->click();
    EXPECT_EQ(script->remaining(), 0) << script->prompts().join(QLatin1Char('|')).toStdString();
    BoxResponder::install(std::move(previous));
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(dialog.lastRefusal(), PackageCheck::Refusal::Link);
    EXPECT_EQ(read(inInstall(QStringLiteral("newupdate.tar.gz"))), "pending");
    EXPECT_EQ(tar->tarRuns, 0);
}

// ---- the disk failing a flush or a removal, and the room the back-up takes ----------------

// Every "newupdate" entry of `folder`.
QStringList packagesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("newupdate*")}, QDir::AllEntries | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

// The back-ups of the installation beside it, whole ones, parts and ones set aside.
QStringList backupsBeside(const QString& parent)
{
    return QDir(parent).entryList({QStringLiteral("bin-ZAD-*.tar.gz*")}, QDir::Files | QDir::Hidden, QDir::Name);
}

// What the dialog's result box says of a failed download.
QString toldOf(const UpdateDownload::Result& r)
{
    return withWriteFailure(failureText(kTextUpdateDownloadFailed, r.refusal), r.failure, r.backupFailed);
}

// A flush the disk fails (EIO) at any flush of the download: of its
// back-up (the data, and the folder after each rename), and of its package
// (the data, and the folder after each rename). The download fails and
// says so; one whole back-up stays, the earlier one where its back-up
// failed, and the package pending before stays the only one, but where the
// flush after the package's last rename fails, once the earlier one made
// way: there none is left (the new one is taken back).
TEST_F(UpdateServerTest, AFlushTheDiskFailsFailsTheDownloadAndLeavesNoSecondPackage)
{
    const QByteArray body = makeArchive(QStringLiteral(".zip"), 20 * 1024);
    ASSERT_FALSE(body.isEmpty());
    server.write(QStringLiteral("monitor/V17f.zip"), body);
    const QString parent = beside(QString());
    const QString earlierBackup = QStringLiteral("bin-ZAD-2026-01-01-08:00:00.tar.gz");
    const auto layOut = [&] {
        layOutPending();
        touch(beside(earlierBackup), "earlier");
    };
    installWriteFailureTexts();
    layOut();
    failSyncArm(0);
    const UpdateDownload::Result whole = download(QStringLiteral("V17f.zip"), QStringLiteral("monitor/"));
    const int flushes = failSyncDisarm();
    ASSERT_TRUE(whole.ok) << whole.error.toStdString();
    ASSERT_EQ(packagesIn(install), QStringList{"newupdate.zip"});
    const QString newBackup = QFileInfo(tar->archive).fileName().chopped(5);  // without ".part"
    ASSERT_EQ(backupsBeside(parent), QStringList{newBackup});
    EXPECT_EQ(flushes, 6) << "the back-up's data, its folder after setting the earlier one aside and after its "
                             "rename; the package's data and its folder after each of its two renames";
    for (int n = 1; n <= flushes; ++n) {
        SCOPED_TRACE(QStringLiteral("flush %1 of %2 fails").arg(n).arg(flushes).toStdString());
        layOut();
        LogCapture log(LogCapture::PassOn::Nothing);
        failSyncArm(n);
        const UpdateDownload::Result r = download(QStringLiteral("V17f.zip"), QStringLiteral("monitor/"));
        failSyncDisarm();
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QStringLiteral("Input/output error"))) << r.error.toStdString();
        const bool backedUp = n > 3;
        EXPECT_EQ(r.backupFailed, !backedUp);
        EXPECT_TRUE(toldOf(r).endsWith(QLatin1Char('\n') + tr_id(backedUp ? kTextCannotWrite : kTextBackupFailed)))
            << toldOf(r).toStdString();
        const QString kept = QFileInfo(tar->archive).fileName().chopped(5);
        EXPECT_EQ(backupsBeside(parent), QStringList{backedUp ? kept : earlierBackup});
        if (n < flushes) {
            EXPECT_EQ(packagesIn(install), QStringList{"newupdate.tar.gz"});
            EXPECT_EQ(read(inInstall(QStringLiteral("newupdate.tar.gz"))), "pending");
        } else {
            EXPECT_EQ(packagesIn(install), QStringList());
        }
    }
}

// A package of another kind pending that the disk refuses to remove (EIO at
// its removal, the last removal of a download that places its package): the
// download fails with the reason, and the earlier package stays the only
// one pending.
TEST_F(UpdateServerTest, AnEarlierPackageThatCannotBeRemovedFailsTheDownloadAndStaysTheOnlyOne)
{
    const QByteArray body = makeArchive(QStringLiteral(".zip"), 20 * 1024);
    ASSERT_FALSE(body.isEmpty());
    server.write(QStringLiteral("monitor/V17r.zip"), body);
    installWriteFailureTexts();
    layOutPending();
    failCallArm("unlink", 0, 0, 0);
    ASSERT_TRUE(download(QStringLiteral("V17r.zip"), QStringLiteral("monitor/")).ok);
    const int removals = failCallDisarm();
    ASSERT_GE(removals, 1);

    layOutPending();
    LogCapture log(LogCapture::PassOn::Nothing);
    failCallArm("unlink", removals, EIO, 0);
    const UpdateDownload::Result r = download(QStringLiteral("V17r.zip"), QStringLiteral("monitor/"));
    failCallDisarm();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(inInstall(QStringLiteral("newupdate.tar.gz")) +
                                 QStringLiteral(" cannot be removed: Input/output error")))
        << r.error.toStdString();
    EXPECT_FALSE(r.backupFailed);
    EXPECT_TRUE(toldOf(r).endsWith(QLatin1Char('\n') + tr_id(kTextCannotWrite))) << toldOf(r).toStdString();
    EXPECT_EQ(packagesIn(install), QStringList{"newupdate.tar.gz"});
    EXPECT_EQ(read(inInstall(QStringLiteral("newupdate.tar.gz"))), "pending");
}

// A disk (a tmpfs of the test's own, in a mount namespace of its own) with
// room for the package and its installation, but not once the back-up of
// the installation beside it took its room: the download fails for the full
// disk before it places anything, the package pending before staying; where
// the back-up leaves the room, the package is placed.
TEST_F(UpdateServerTest, ADownloadWhoseBackupLeavesTheInstallationShortFailsBeforeItPlaces)
{
    const QString inside = InstallTrees::privateScratch();
    if (inside.isEmpty()) {
        const QTemporaryDir scratch;
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("disk"))));
        const InstallTrees::PrivateRun run = InstallTrees::inPrivateMounts(
            QStringLiteral("UpdateServerTest.ADownloadWhoseBackupLeavesTheInstallationShortFailsBeforeItPlaces"),
            scratch.path(), QStringLiteral("mount -t tmpfs -o size=40m none \"$1/disk\""));
        if (!run.skipped.isEmpty())
            GTEST_SKIP() << run.skipped.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    install = QDir(inside).filePath(QStringLiteral("disk/root/bin-ZAD"));
    ASSERT_TRUE(QDir().mkpath(install));
    // Eight files of 256 KiB to install: 2 MiB and a little.
    const QByteArray body = CraftedPackages::make(QStringLiteral(".tar.gz"), 256 * 1024, QStringLiteral("big=8"));
    ASSERT_FALSE(body.isEmpty());
    server.write(QStringLiteral("monitor/V17big.tar.gz"), body);
    touch(inInstall(QStringLiteral("newupdate.zip")), "pending");
    installWriteFailureTexts();
    struct Case {
        const char* name;
        qint64 leftByBackup;  // bytes
        bool placed;
    };
    const Case cases[] = {{"the back-up leaves 1 MiB", 1 << 20, false}, {"the back-up leaves 8 MiB", 8 << 20, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& b : backupsBeside(beside(QString())))
            QFile::remove(beside(b));
        tar->leaveFree = c.leftByBackup;
        tar->tarRuns = 0;
        const UpdateDownload::Result r = download(QStringLiteral("V17big.tar.gz"), QStringLiteral("monitor/"));
        EXPECT_EQ(tar->tarRuns, 1);
        EXPECT_EQ(r.ok, c.placed) << r.error.toStdString();
        if (c.placed) {
            EXPECT_EQ(packagesIn(install), QStringList{"newupdate.tar.gz"});
            continue;
        }
        EXPECT_EQ(r.failure.reason, WriteFailure::Reason::NoSpace);
        EXPECT_TRUE(r.error.contains(QStringLiteral("with the back-up"))) << r.error.toStdString();
        EXPECT_TRUE(toldOf(r).endsWith(QLatin1Char('\n') + tr_id(ParaGroupSwap::kTextNoSpace))) << toldOf(r).toStdString();
        EXPECT_EQ(packagesIn(install), QStringList{"newupdate.zip"});
        EXPECT_EQ(read(inInstall(QStringLiteral("newupdate.zip"))), "pending");
    }
}

} // namespace
