// The program's own installer of the pending update package, on real
// archives: packages made by GNU tar and Info-ZIP zip install to exactly the
// tree GNU tar and unzip make of them; every crafted package of the table
// is refused and set aside with the installation untouched, every ordinary
// one installed as its names are written; links in the installation are
// never followed; what a cut left behind goes at the next run and nothing
// else; and the real program's `--install-update` ends with 0, 2 or 1.

#include "platform/FileSteps.h"
#include "settings/PackageCheck.h"
#include "settings/PendingInstall.h"
#include "settings/UpdatePackage.h"
#include "tests/inspection/ScopedFileSizeLimit.h"
#include "tests/settings/CraftedPackages.h"
#include "tests/settings/InstallFixture.h"
#include "tests/settings/InstallTrees.h"
#include "tests/support/KillAtCall.h"
#include "tests/support/StoreFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using InstallLayouts::kRun;
using InstallLayouts::kScriptForm;
using InstallLayouts::layOutEarlier;
using InstallLayouts::writeWithMode;
using InstallTrees::differences;
using InstallTrees::snapshot;
using InstallTrees::Tree;
using PackageCheck::Refusal;
using PendingInstall::Outcome;
using StoreFiles::readFile;
using StoreFiles::writeFile;

QByteArray randomBytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (char& c : b)
        c = char(QRandomGenerator::global()->bounded(256));
    return b;
}

class PendingInstallTest : public InstallFixture {};

// A source tree as a package is made from: programs and a script with their
// run bit, files in folders, a Chinese, a decomposed and a hidden name, an
// empty folder.
void layOutSource(const QString& src)
{
    ASSERT_TRUE(writeWithMode(QDir(src).filePath(QStringLiteral("update.sh")), "#!/bin/sh\necho updated\n", kRun));
    ASSERT_TRUE(writeWithMode(QDir(src).filePath(QStringLiteral("mouldmon")), randomBytes(200000), kRun));
    ASSERT_TRUE(writeFile(QDir(src).filePath(QStringLiteral("pkg/a.bin")), randomBytes(300000)));
    ASSERT_TRUE(writeFile(QDir(src).filePath(QStringLiteral("pkg/b.bin")), "new b\n"));
    ASSERT_TRUE(writeFile(QDir(src).filePath(QStringLiteral("pkg/sub/deep/c.txt")), "deep\n"));
    ASSERT_TRUE(writeFile(QDir(src).filePath(QStringLiteral("pkg/说明.txt")), "更新说明\n"));
    // A name in its decomposed form ("e" and a combining accent), which a pax
    // header and a zip's UTF-8 name keep as they are and libarchive composes.
    ASSERT_TRUE(writeFile(QDir(src).filePath(QString::fromUtf8("pkg/cafe\xcc\x81.txt")), "decomposed\n"));
    ASSERT_TRUE(writeFile(QDir(src).filePath(QStringLiteral("pkg/.hidden")), "hidden\n"));
    ASSERT_TRUE(QDir().mkpath(QDir(src).filePath(QStringLiteral("empty"))));
}

// Packages made by the tools themselves, unpacked by GNU tar and unzip as an
// unattended installer would, and installed by the program into an empty
// installation and over an earlier one: the same trees, "update.sh" with its
// run bit.
TEST_F(PendingInstallTest, OrdinaryPackagesInstallExactlyAsGnuTarAndUnzipUnpackThem)
{
    const QString src = scratch.filePath(QStringLiteral("src"));
    layOutSource(src);
    struct Case {
        const char* name;
        const char* kind;
        QStringList make;     // run in the source folder; the package is "../package<kind>"
        QStringList unpack;   // run in the reference folder; "%1" is the package
    };
    const QList<Case> cases = {
        {"tar czf with ./", ".tar.gz", {"tar", "czf", "../package.tar.gz", "."}, {"tar", "xf", "%1"}},
        {"tar cJf", ".tar.xz", {"tar", "cJf", "../package.tar.xz", "."}, {"tar", "xf", "%1"}},
        {"tar --format=posix", ".tar.gz", {"tar", "--format=posix", "-czf", "../package.tar.gz", "."}, {"tar", "xf", "%1"}},
        {"tar czf of named entries", ".tar.gz", {"tar", "czf", "../package.tar.gz", "update.sh", "mouldmon", "pkg", "empty"},
         {"tar", "xf", "%1"}},
        {"zip -r", ".zip", {"zip", "-qr", "../package.zip", "."}, {"unzip", "-q", "%1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString package = scratch.filePath(QStringLiteral("package") + QLatin1String(c.kind));
        QFile::remove(package);
        ASSERT_EQ(InstallTrees::run(c.make.first(), c.make.mid(1), src), 0);
        const QString reference = scratch.filePath(QStringLiteral("reference"));
        QDir(reference).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(reference));
        ASSERT_EQ(InstallTrees::run(c.unpack.first(), c.unpack.mid(1).replaceInStrings(QStringLiteral("%1"), package), reference), 0);
        const InstallTrees::Tree want = snapshot(reference);
        ASSERT_TRUE(want.value(QStringLiteral("update.sh")).startsWith(QLatin1String("file 0755")));

        for (const bool earlier : {false, true}) {
            SCOPED_TRACE(earlier ? "over an earlier installation" : "into an empty installation");
            QDir(inst()).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(inst()));
            InstallTrees::Tree expected = want;
            if (earlier) {
                layOutInstallation();
                for (const auto& [path, what] : snapshot(inst()).toStdMap())
                    expected.insert(path, expected.value(path, what));
            }
            ASSERT_TRUE(QFile::copy(package, inst(QStringLiteral("newupdate") + QLatin1String(c.kind))));
            const PendingInstall::Result r = PendingInstall::run(inst());
            EXPECT_EQ(r.outcome, Outcome::Installed) << r.why.toStdString();
            EXPECT_EQ(differences(expected, snapshot(inst())), QString()) << "";
        }
    }
}

// Whatever mode an entry carries, a file is installed with 0644, or 0755
// when it has a run bit, and a folder with 0755.
TEST_F(PendingInstallTest, ModesAreReducedToTheRunBitAlone)
{
    const QString src = scratch.filePath(QStringLiteral("src"));
    struct Mode {
        const char* name;
        QFile::Permissions given;
        const char* installed;
    };
    const QFile::Permissions r = QFile::ReadOwner, w = QFile::WriteOwner, x = QFile::ExeOwner;
    const QList<Mode> modes = {
        {"owner-only", r | w, "file 0644"},
        {"owner-run", r | w | x, "file 0755"},
        {"group-writable", r | w | QFile::ReadGroup | QFile::WriteGroup, "file 0644"},
        {"group-run", r | w | QFile::ReadGroup | QFile::ExeGroup, "file 0755"},
        {"read-only", r | QFile::ReadGroup | QFile::ReadOther, "file 0644"},
        {"others-run", r | w | QFile::ExeOther, "file 0755"},
    };
    for (const Mode& m : modes)
        ASSERT_TRUE(writeWithMode(QDir(src).filePath(QStringLiteral("bin/") + QLatin1String(m.name)), m.name, m.given));
    ASSERT_TRUE(QFile::setPermissions(QDir(src).filePath(QStringLiteral("bin")), r | w | x));
    const QString package = scratch.filePath(QStringLiteral("package.tar.gz"));
    ASSERT_EQ(InstallTrees::run(QStringLiteral("tar"), {QStringLiteral("czf"), package, QStringLiteral("bin")}, src), 0);
    ASSERT_TRUE(QFile::copy(package, inst(QStringLiteral("newupdate.tar.gz"))));
    const PendingInstall::Result result = PendingInstall::run(inst());
    ASSERT_EQ(result.outcome, Outcome::Installed) << result.why.toStdString();
    const InstallTrees::Tree got = snapshot(inst());
    EXPECT_EQ(got.value(QStringLiteral("bin")), QStringLiteral("folder 0755"));
    for (const Mode& m : modes) {
        EXPECT_TRUE(got.value(QStringLiteral("bin/") + QLatin1String(m.name)).startsWith(QLatin1String(m.installed)))
            << m.name << ": " << got.value(QStringLiteral("bin/") + QLatin1String(m.name)).toStdString();
    }
}

// Every crafted package: refused with the reason the check gives, set aside
// as "<package>.refused" with its bytes, and nothing else changed, inside
// the installation or outside it.
TEST_F(PendingInstallTest, CraftedPackagesAreRefusedSetAsideAndTheInstallationUntouched)
{
    for (const CraftedPackages::Package& p : CraftedPackages::refused()) {
        SCOPED_TRACE(p.name().toStdString());
        QDir(inst()).removeRecursively();
        layOutInstallation();
        const InstallTrees::Tree before = snapshot(inst());
        const InstallTrees::Tree outsideBefore = snapshot(outside());
        const QByteArray body = CraftedPackages::make(QLatin1String(p.kind), p.bytes, QString::fromUtf8(p.form));
        ASSERT_FALSE(body.isEmpty());
        const QString name = place(QLatin1String(p.kind), body);

        const PendingInstall::Result r = PendingInstall::run(inst());
        EXPECT_EQ(r.outcome, Outcome::Refused) << r.why.toStdString();
        EXPECT_EQ(PendingInstall::exitStatus(r.outcome), 2);
        EXPECT_TRUE(r.why.contains(QString::fromUtf8(p.reason))) << r.why.toStdString();
        EXPECT_EQ(updateNames(), QStringList{name + QStringLiteral(".refused")});
        EXPECT_EQ(readFile(inst(name + QStringLiteral(".refused"))), body);
        QFile::remove(inst(name + QStringLiteral(".refused")));
        EXPECT_EQ(differences(before, snapshot(inst())), QString());
        EXPECT_EQ(differences(outsideBefore, snapshot(outside())), QString());
    }
}

// Every ordinary package of the table installs: no link, no special mode,
// only 0644 and 0755, the package and the staging folder gone; names are
// written as the package holds them, whatever unzip would make of them.
TEST_F(PendingInstallTest, AcceptedPackagesAreInstalledUnderTheNamesTheyHold)
{
    for (const CraftedPackages::Package& p : CraftedPackages::accepted()) {
        SCOPED_TRACE(p.name().toStdString());
        QDir(inst()).removeRecursively();
        layOutInstallation();
        placeMade(p.kind, p.bytes, p.form);
        const PendingInstall::Result r = PendingInstall::run(inst());
        ASSERT_EQ(r.outcome, Outcome::Installed) << r.why.toStdString();
        EXPECT_EQ(updateNames(), QStringList());
        for (const auto& [path, what] : snapshot(inst()).toStdMap()) {
            const bool fine = what.startsWith(QLatin1String("folder 0755")) || what.startsWith(QLatin1String("file 0644")) ||
                              what.startsWith(QLatin1String("file 0755"));
            EXPECT_TRUE(fine) << path.toStdString() << ": " << what.toStdString();
        }
        EXPECT_EQ(readFile(inst(QStringLiteral("pkg/keep.txt"))), "kept\n");
        EXPECT_EQ(readFile(inst(QStringLiteral("PARAM.db"))), "parameters\n");
    }
    // The names as written: the script the package lists as "update.sh" is
    // the one installed so; the others keep their own names.
    QDir(inst()).removeRecursively();
    layOutInstallation();
    placeMade(".zip", 1000, "unzipnames");
    ASSERT_EQ(PendingInstall::run(inst()).outcome, Outcome::Installed);
    EXPECT_EQ(readFile(inst(QStringLiteral("update.sh"))), "#!/bin/sh\necho the listed script\n");
    EXPECT_EQ(readFile(inst(QStringLiteral("update.sh;1"))), "#!/bin/sh\necho the other script\n");
    EXPECT_EQ(readFile(inst(QStringLiteral("pkg/#U00e9.txt"))), "escaped\n");
    EXPECT_EQ(readFile(inst(QStringLiteral("pkg/\u00e9.txt"))), "composed\n");
    EXPECT_EQ(readFile(inst(QStringLiteral("pkg/final."))), "dot\n");
    EXPECT_EQ(readFile(inst(QStringLiteral("pkg/final_"))), "underscore\n");
    // The two Unicode forms of one name are two files, each under the bytes
    // it is stored with; a RAR 4 made on Windows lands in its folders.
    for (const char* kind : {".zip", ".rar"}) {
        SCOPED_TRACE(kind);
        QDir(inst()).removeRecursively();
        layOutInstallation();
        placeMade(kind, 1000, "twins");
        ASSERT_EQ(PendingInstall::run(inst()).outcome, Outcome::Installed);
        EXPECT_EQ(readFile(inst(QString::fromUtf8("pkg/\xc3\xa9.txt"))), "composed\n");
        EXPECT_EQ(readFile(inst(QString::fromUtf8("pkg/e\xcc\x81.txt"))), "decomposed\n");
    }
    QDir(inst()).removeRecursively();
    layOutInstallation();
    placeMade(".rar", 1000, "rar4win");
    ASSERT_EQ(PendingInstall::run(inst()).outcome, Outcome::Installed);
    EXPECT_EQ(readFile(inst(QStringLiteral("pkg/说明.txt"))), "更新说明\n");
}

// Two packages in a row: the first holds a link (however its reader would
// make it), the second an ordinary file below the link's name. The first is
// refused, the second installs a folder there: nothing reaches outside.
TEST_F(PendingInstallTest, TwoPackagesInARowLinkThenThroughWriteNothingOutside)
{
    struct Link {
        const char* kind;
        const char* form;
    };
    const QList<Link> links = {{".tar.gz", "symlink"},   {".tar.xz", "symlink"},  {".zip", "symlink"},
                               {".zip", "hostlink=2"},   {".zip", "hostlink=30"}, {".zip", "asilink=3"},
                               {".zip", "asilink=16"},   {".zip", "asiupdate"},   {".rar", "symlink"},
                               {".tar.gz", "nulsize"},   {".tar.gz", "paxblanks"}};
    const InstallTrees::Tree outsideBefore = snapshot(outside());
    for (const Link& l : links) {
        for (const char* through : {".zip", ".tar.gz"}) {
            SCOPED_TRACE(QStringLiteral("%1 %2, then %3 through").arg(QLatin1String(l.kind), QLatin1String(l.form),
                                                                       QLatin1String(through)).toStdString());
            QDir(inst()).removeRecursively();
            layOutInstallation();
            placeMade(l.kind, 1000, l.form);
            EXPECT_EQ(PendingInstall::run(inst()).outcome, Outcome::Refused);
            placeMade(through, 1000, "through");
            const PendingInstall::Result r = PendingInstall::run(inst());
            EXPECT_EQ(r.outcome, Outcome::Installed) << r.why.toStdString();
            EXPECT_EQ(snapshot(inst()).value(QStringLiteral("pkg/lnk")), QStringLiteral("folder 0755"));
            EXPECT_EQ(readFile(inst(QStringLiteral("pkg/lnk/passwd"))), "root\n");
            EXPECT_EQ(differences(outsideBefore, snapshot(outside())), QString());
        }
    }
}

// A link already in the installation (as an unpacker of before would have
// left it) is never followed: a package that writes below it, or below a
// link to a folder at the top, is refused with the installation untouched;
// a file that lands on a link's name replaces the link, its target unchanged.
TEST_F(PendingInstallTest, ALinkInTheInstallationIsNeverFollowed)
{
    ASSERT_TRUE(writeFile(outside(QStringLiteral("script")), "#!/bin/sh\necho outside\n"));
    const InstallTrees::Tree outsideBefore = snapshot(outside());
    struct Case {
        const char* name;
        const char* link;    // in the installation, to the folder outside or its script
        const char* target;
        const char* kind;
        const char* form;
        Outcome outcome;
        const char* reason;
    };
    const QList<Case> cases = {
        {"below a link", "pkg/lnk", "../../outside", ".zip", "through", Outcome::Refused, "pkg/lnk is a symbolic link"},
        {"below a link, tar", "pkg/lnk", "../../outside", ".tar.gz", "through", Outcome::Refused, "never followed"},
        {"a link for a folder at the top", "pkg", "../outside", ".tar.gz", "ordinary", Outcome::Refused, "pkg is a symbolic link"},
        {"a link for a folder entry", "pkg", "../outside", ".tar.gz", "dotslash", Outcome::Refused, "never followed"},
        {"a file on a link's name", "update.sh", "../outside/script", ".tar.gz", "name=update.sh", Outcome::Installed, ""},
        {"a file on a dangling link's name", "pkg/b.bin", "../../outside/nothing", ".zip", "ordinary", Outcome::Installed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(inst()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(inst(QStringLiteral("pkg"))));
        if (QLatin1String(c.link) == QLatin1String("pkg"))
            QDir(inst(QStringLiteral("pkg"))).removeRecursively();
        ASSERT_TRUE(QFile::link(QLatin1String(c.target), inst(QLatin1String(c.link))));
        const InstallTrees::Tree before = snapshot(inst());
        const QString name = placeMade(c.kind, 1000, c.form);
        const PendingInstall::Result r = PendingInstall::run(inst());
        EXPECT_EQ(r.outcome, c.outcome) << r.why.toStdString();
        EXPECT_TRUE(r.why.contains(QLatin1String(c.reason))) << r.why.toStdString();
        if (c.outcome == Outcome::Refused) {
            QFile::remove(inst(name + QStringLiteral(".refused")));
            EXPECT_EQ(differences(before, snapshot(inst())), QString());
        } else {
            EXPECT_FALSE(QFileInfo(inst(QLatin1String(c.link))).isSymLink());
            EXPECT_TRUE(QFileInfo(inst(QLatin1String(c.link))).isFile());
        }
        EXPECT_EQ(differences(outsideBefore, snapshot(outside())), QString());
    }
}

// What a cut installation left is removed by the next run, by its exact
// name shape: a staging folder and the numbered files in it. Names of other
// shapes, and an operator's file inside a folder of the shape, stay.
TEST_F(PendingInstallTest, WhatACutLeftGoesAtTheNextRunAndNothingElse)
{
    ASSERT_TRUE(writeFile(inst(QStringLiteral("newupdate.~mm-tmp-Ab12Cd/0")), "staged"));
    ASSERT_TRUE(writeFile(inst(QStringLiteral("newupdate.~mm-tmp-Ab12Cd/17")), "staged"));
    ASSERT_TRUE(writeFile(inst(QStringLiteral("newupdate.~mm-tmp-zz99YY/3")), "staged"));
    ASSERT_TRUE(writeFile(inst(QStringLiteral("newupdate.~mm-tmp-Op12Cd/notes.txt")), "the operator's"));
    ASSERT_TRUE(writeFile(inst(QStringLiteral("newupdate.~mm-tmp-abc/0")), "not of the shape"));
    ASSERT_TRUE(writeFile(inst(QStringLiteral("newupdate.~mm-tmp-Ab12Cd7/0")), "not of the shape"));
    ASSERT_TRUE(writeFile(inst(QStringLiteral("update.~mm-tmp-Ab12Cd/0")), "not of the shape"));
    ASSERT_TRUE(writeFile(inst(QStringLiteral("pkg/newupdate.~mm-tmp-Ab12Cd/0")), "not at the top"));
    const PendingInstall::Result r = PendingInstall::run(inst());
    EXPECT_EQ(r.outcome, Outcome::NothingPending) << r.why.toStdString();
    const InstallTrees::Tree after = snapshot(inst());
    EXPECT_FALSE(after.contains(QStringLiteral("newupdate.~mm-tmp-Ab12Cd")));
    EXPECT_FALSE(after.contains(QStringLiteral("newupdate.~mm-tmp-zz99YY")));
    EXPECT_EQ(readFile(inst(QStringLiteral("newupdate.~mm-tmp-Op12Cd/notes.txt"))), "the operator's");
    for (const char* kept : {"newupdate.~mm-tmp-abc/0", "newupdate.~mm-tmp-Ab12Cd7/0", "update.~mm-tmp-Ab12Cd/0",
                             "pkg/newupdate.~mm-tmp-Ab12Cd/0"})
        EXPECT_TRUE(QFileInfo::exists(inst(QLatin1String(kept)))) << kept;
}

// A package cut short as it was placed waits whole under its ready name:
// the run places it and installs it. Packages of other kinds pending beside
// each other (a placing whose removal of the others failed): the newest
// placed is installed, whatever its kind, and the others are set aside,
// told in the outcome, not installed at a later start.
TEST_F(PendingInstallTest, AReadyPackageIsInstalledAndOfTwoPendingTheNewestPlaced)
{
    const QByteArray tar = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QStringLiteral("unicode"));
    ASSERT_TRUE(writeFile(inst(QStringLiteral("newupdate.tar.gz.ready")), tar));
    PendingInstall::Result r = PendingInstall::run(inst());
    EXPECT_EQ(r.outcome, Outcome::Installed) << r.why.toStdString();
    EXPECT_TRUE(QFileInfo::exists(inst(QStringLiteral("pkg/说明.txt"))));
    EXPECT_EQ(updateNames(), QStringList());

    // Placed as the placing does, by a rename last: the zip after the tar.gz,
    // then the other way round.
    const auto placeByRename = [&](const char* kind, const char* form) {
        const QString name = placeMade(kind, 1000, form);
        EXPECT_TRUE(QFile::rename(inst(name), inst(name + QStringLiteral(".part"))));
        QThread::msleep(20);
        EXPECT_TRUE(QFile::rename(inst(name + QStringLiteral(".part")), inst(name)));
        return name;
    };
    for (const bool zipLast : {true, false}) {
        SCOPED_TRACE(zipLast ? "the zip placed last" : "the tar.gz placed last");
        QFile::remove(inst(QStringLiteral("pkg/lnk/passwd")));
        QFile::remove(inst(QStringLiteral("pkg/lnk")));
        for (const char* refused : {"newupdate.tar.gz.refused", "newupdate.zip.refused"})
            QFile::remove(inst(QLatin1String(refused)));
        const QString older = zipLast ? placeByRename(".tar.gz", "ordinary") : placeByRename(".zip", "through");
        const QString newer = zipLast ? placeByRename(".zip", "through") : placeByRename(".tar.gz", "ordinary");
        r = PendingInstall::run(inst());
        EXPECT_EQ(r.outcome, Outcome::Installed) << r.why.toStdString();
        EXPECT_EQ(r.package, newer);
        EXPECT_EQ(r.setAsideBeside, QStringList{older});
        EXPECT_EQ(updateNames(), QStringList{older + QStringLiteral(".refused")});
        EXPECT_EQ(QFileInfo::exists(inst(QStringLiteral("pkg/lnk/passwd"))), zipLast);
        const QString told = PendingInstall::summary(r, inst());
        EXPECT_TRUE(told.contains(QStringLiteral("set aside as <name>.refused: %1").arg(older))) << told.toStdString();
        EXPECT_EQ(PendingInstall::run(inst()).outcome, Outcome::NothingPending);
    }
}

// ---- what keeps an installation from finishing ---------------------------------

// A file's or folder's flag (chattr +i, +a) set for one scope, taken off
// again whatever happens; isSet() false where the file system or the
// process cannot set it.
class ScopedFileFlag {
public:
    ScopedFileFlag(const QString& path, int flag) : flag_(flag)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int flags = 0;
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= flag_;
            set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~ScopedFileFlag()
    {
        int flags = 0;
        if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~flag_;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0)
            ::close(fd_);
    }
    ScopedFileFlag(const ScopedFileFlag&) = delete;
    ScopedFileFlag& operator=(const ScopedFileFlag&) = delete;
    bool isSet() const { return set_; }

private:
    int flag_;
    int fd_ = -1;
    bool set_ = false;
};

// A file or folder that no rename passes (immutable, append-only) where the
// package lands: refused before anything moves, set aside, the
// installation as it was.
TEST_F(PendingInstallTest, AnImmutableOrAppendOnlyFileInTheWayRefusesThePackageBeforeAnythingMoves)
{
    struct Case {
        const char* what;
        const char* path;
        int flag;
        const char* reason;
    };
    const QList<Case> cases = {
        {"an immutable file", "pkg/b.bin", FS_IMMUTABLE_FL, "the file there is immutable"},
        {"an append-only file", "pkg/b.bin", FS_APPEND_FL, "the file there is append-only"},
        {"an immutable folder", "pkg", FS_IMMUTABLE_FL, "the folder pkg is immutable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(inst()).removeRecursively();
        layOutEarlier(inst());
        const QString name = placeMade(".tar.gz", 1000, kScriptForm);
        const ScopedFileFlag flag(inst(QLatin1String(c.path)), c.flag);
        if (!flag.isSet())
            GTEST_SKIP() << "this file system or process sets no immutable or append-only flag (root on ext4, xfs or "
                            "btrfs does): "
                         << c.what << " cannot be laid out";
        InstallTrees::Tree before = snapshot(inst());
        before.remove(name);
        const PendingInstall::Result r = PendingInstall::run(inst());
        EXPECT_EQ(r.outcome, Outcome::Refused) << r.why.toStdString();
        EXPECT_TRUE(r.why.contains(QLatin1String(c.reason))) << r.why.toStdString();
        EXPECT_TRUE(r.setAside);
        InstallTrees::Tree after = snapshot(inst());
        after.remove(name + QStringLiteral(".refused"));
        EXPECT_EQ(differences(before, after).toStdString(), "");
    }
}

// A mount point inside the installation where the package puts files (a
// data partition, a bind mount of another folder or of a file), across
// which no file moves by a rename: refused before anything moves, set
// aside, the earlier update.sh and every file as they were. Run again in a
// mount namespace of the test's own.
TEST_F(PendingInstallTest, AMountPointInTheWayRefusesThePackageBeforeAnythingMoves)
{
    const QStringList rows = {QStringLiteral("disk"), QStringLiteral("folder"), QStringLiteral("file")};
    const QString inside = InstallTrees::privateScratch();
    if (inside.isEmpty()) {
        for (const QString& row : rows) {
            layOutEarlier(scratch.filePath(row));
            ASSERT_TRUE(QDir().mkpath(scratch.filePath(row + QStringLiteral("/pkg/uuu"))));
        }
        ASSERT_TRUE(writeFile(scratch.filePath(QStringLiteral("other/b.bin")), "another folder's b\n"));
        ASSERT_TRUE(writeFile(scratch.filePath(QStringLiteral("otherfile")), "another file\n"));
        const InstallTrees::Tree othersBefore = snapshot(scratch.filePath(QStringLiteral("other")));
        againInPrivateMounts(QStringLiteral("mount -t tmpfs -o size=4m none \"$1/disk/pkg\" && mount --bind \"$1/other\" "
                                            "\"$1/folder/pkg\" && mount --bind \"$1/otherfile\" \"$1/file/pkg/b.bin\""));
        if (IsSkipped())
            return;
        EXPECT_EQ(differences(othersBefore, snapshot(scratch.filePath(QStringLiteral("other")))).toStdString(), "");
        EXPECT_EQ(readFile(scratch.filePath(QStringLiteral("otherfile"))), "another file\n");
        return;
    }
    // In the mount namespace: each installation has its mount point at pkg/
    // or pkg/b.bin.
    for (const QString& row : rows) {
        SCOPED_TRACE(row.toStdString());
        const QString root = QDir(inside).filePath(row);
        if (row == QLatin1String("disk"))
            layOutEarlier(root);
        const InstallTrees::Tree before = snapshot(root);
        const QByteArray package = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QLatin1String(kScriptForm));
        ASSERT_TRUE(writeFile(QDir(root).filePath(QStringLiteral("newupdate.tar.gz")), package));
        const PendingInstall::Result r = PendingInstall::run(root);
        EXPECT_EQ(r.outcome, Outcome::Refused) << r.why.toStdString();
        EXPECT_TRUE(r.why.contains(row == QLatin1String("file") ? QLatin1String("the file there is a mount point")
                                                                : QLatin1String("lies on another mount")))
            << r.why.toStdString();
        EXPECT_TRUE(QFile::remove(QDir(root).filePath(QStringLiteral("newupdate.tar.gz.refused"))));
        EXPECT_EQ(differences(before, snapshot(root)).toStdString(), "");
    }
}

// A disk without room for the package (its blocks, or its inodes) is no
// verdict on the package: the check at the USB copy or download leaves it
// unfinished (no space, nothing placed), and the installer ends with 1, the
// package pending, nothing staged left, the installation as it was. Run
// again in a mount namespace of the test's own, on small disks.
TEST_F(PendingInstallTest, ADiskWithoutRoomLeavesThePackagePendingAndUnjudged)
{
    const QStringList rows = {QStringLiteral("blocks"), QStringLiteral("inodes")};
    const QString inside = InstallTrees::privateScratch();
    if (inside.isEmpty()) {
        for (const QString& row : rows)
            ASSERT_TRUE(QDir().mkpath(scratch.filePath(row)));
        againInPrivateMounts(QStringLiteral("mount -t tmpfs -o size=1m none \"$1/blocks\" && mount -t tmpfs -o "
                                            "size=8m,nr_inodes=64 none \"$1/inodes\""));
        return;
    }
    // 300 files of one byte: 300 blocks and inodes; the disks have 256
    // blocks, or 64 inodes.
    const QByteArray package = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QStringLiteral("many=300"));
    ASSERT_FALSE(package.isEmpty());
    const QString source = scratch.filePath(QStringLiteral("update.tar.gz"));
    ASSERT_TRUE(writeFile(source, package));
    for (const QString& row : rows) {
        SCOPED_TRACE(row.toStdString());
        const QString root = QDir(inside).filePath(row);
        layOutEarlier(root);
        const InstallTrees::Tree before = snapshot(root);

        const UpdatePackage::Result copied = UpdatePackage::copyChecked(source, root);
        EXPECT_FALSE(copied.ok);
        EXPECT_EQ(copied.refusal, Refusal::None) << copied.error.toStdString();
        EXPECT_EQ(copied.failure.reason, WriteFailure::Reason::NoSpace) << copied.error.toStdString();
        EXPECT_TRUE(copied.error.contains(QLatin1String("does not fit the disk"))) << copied.error.toStdString();
        EXPECT_EQ(differences(before, snapshot(root)).toStdString(), "");

        ASSERT_TRUE(writeFile(QDir(root).filePath(QStringLiteral("newupdate.tar.gz")), package));
        const PendingInstall::Result r = PendingInstall::run(root);
        EXPECT_EQ(r.outcome, Outcome::Failed) << r.why.toStdString();
        EXPECT_EQ(PendingInstall::exitStatus(r.outcome), 1);
        EXPECT_TRUE(r.why.contains(row == QLatin1String("blocks") ? QLatin1String("blocks of") : QLatin1String("inodes")))
            << r.why.toStdString();
        EXPECT_TRUE(PendingInstall::summary(r, root).contains(QLatin1String("stays pending")));
        EXPECT_TRUE(InstallTrees::removeWaiting(root, QStringLiteral("newupdate.tar.gz")));
        EXPECT_EQ(differences(before, snapshot(root)).toStdString(), "");
    }
}

// A read of the package that the disk fails is no verdict on the package
// either: the check leaves it unfinished, the installer ends with 1 and
// keeps it pending, the installation as it was.
TEST_F(PendingInstallTest, APackageThatCannotBeReadStaysPendingAndUnjudged)
{
    struct Case {
        const char* kind;
        int failingRead;  // the n-th read of the package by offset
    };
    for (const Case& c : {Case{".tar.gz", 3}, Case{".zip", 2}, Case{".rar", 1}}) {
        SCOPED_TRACE(c.kind);
        QDir(inst()).removeRecursively();
        layOutInstallation();
        const InstallTrees::Tree before = snapshot(inst());
        const QString name = placeMade(c.kind, 300000, "ordinary");

        failReadArm(c.failingRead);
        const PackageCheck::Verdict v = PackageCheck::check(inst(name), QLatin1String(c.kind), inst());
        failReadDisarm();
        EXPECT_EQ(v.refusal, Refusal::None) << v.why.toStdString();
        EXPECT_EQ(v.unfinished, PackageCheck::Unfinished::Unreadable) << v.why.toStdString();
        EXPECT_TRUE(v.why.contains(QLatin1String("Input/output error"))) << v.why.toStdString();

        failReadArm(c.failingRead);
        const PendingInstall::Result r = PendingInstall::run(inst());
        failReadDisarm();
        EXPECT_EQ(r.outcome, Outcome::Failed) << r.why.toStdString();
        EXPECT_TRUE(r.pending);
        EXPECT_EQ(InstallTrees::waitingPackages(inst()), QStringList{name});
        EXPECT_EQ(updateNames().size(), 1);
        InstallTrees::removeWaiting(inst(), name);
        EXPECT_EQ(differences(before, snapshot(inst())).toStdString(), "");
    }
}

// A commit that fails part-way (a flush the disk fails, at each flush in
// turn): every file is its earlier or its new version, update.sh is new
// only once every other file is, and the package stays pending until all
// is in place; the next run installs it whole. A flush that fails after the
// package went is told as such, not as a package pending.
TEST_F(PendingInstallTest, ACommitCutPartWayNeverLeavesTheNewUpdateScriptBesideEarlierFiles)
{
    const QByteArray package = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QLatin1String(kScriptForm));
    ASSERT_FALSE(package.isEmpty());
    QDir(inst()).removeRecursively();
    layOutEarlier(inst());
    const InstallTrees::Tree before = snapshot(inst());
    place(QStringLiteral(".tar.gz"), package);
    failSyncArm(0);
    ASSERT_EQ(PendingInstall::run(inst()).outcome, Outcome::Installed);
    const int flushes = failSyncDisarm();
    const InstallTrees::Tree after = snapshot(inst());
    ASSERT_GE(flushes, 4);
    int pendingAfterFailure = 0;
    for (int n = 1; n <= flushes; ++n) {
        SCOPED_TRACE(QStringLiteral("flush %1 of %2 fails").arg(n).arg(flushes).toStdString());
        QDir(inst()).removeRecursively();
        layOutEarlier(inst());
        place(QStringLiteral(".tar.gz"), package);
        failSyncArm(n);
        const PendingInstall::Result r = PendingInstall::run(inst());
        failSyncDisarm();
        EXPECT_EQ(r.outcome, Outcome::Failed) << r.why.toStdString();
        EXPECT_TRUE(r.why.contains(QLatin1String("Input/output error"))) << r.why.toStdString();
        // The room held for finishing the installation and the kept staging
        // folder are the installer's own.
        InstallTrees::Tree now = snapshot(inst(), {QStringLiteral("newupdate.~mm-reserve"), QStringLiteral("newupdate.~mm-staged")});
        EXPECT_EQ(InstallTrees::takeWaiting(&now, QStringLiteral("newupdate.tar.gz")), r.pending);
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            EXPECT_TRUE(it.value() == before.value(it.key()) || it.value() == after.value(it.key()))
                << it.key().toStdString() << ": " << it.value().toStdString();
        }
        if (now.value(QStringLiteral("update.sh")) == after.value(QStringLiteral("update.sh"))) {
            EXPECT_EQ(differences(after, now).toStdString(), "") << "update.sh is new beside earlier files";
        }
        // The package's claim, the staged files (in one flush) and the mark
        // that the commit begins reach the disk before anything moves.
        if (n <= 3) {
            EXPECT_EQ(differences(before, now).toStdString(), "") << "a file moved before the staged files were flushed";
        }
        const QString told = PendingInstall::summary(r, inst());
        if (r.pending) {
            ++pendingAfterFailure;
            EXPECT_TRUE(told.contains(QLatin1String("stays pending"))) << told.toStdString();
        } else {
            EXPECT_TRUE(r.installed);
            EXPECT_EQ(differences(after, now).toStdString(), "");
            EXPECT_TRUE(told.contains(QLatin1String("is installed and removed"))) << told.toStdString();
            EXPECT_FALSE(told.contains(QLatin1String("pending"))) << told.toStdString();
        }
        const PendingInstall::Result rerun = PendingInstall::run(inst());
        EXPECT_NE(rerun.outcome, Outcome::Failed) << rerun.why.toStdString();
        EXPECT_EQ(differences(after, snapshot(inst())).toStdString(), "");
    }
    EXPECT_GE(pendingAfterFailure, flushes - 1);
}

// Another installer (a second start run at the same time) that removed
// this one's staging folder and installed the package: this one cannot
// finish, and says that the package is no longer pending rather than that
// it stays.
TEST_F(PendingInstallTest, AnInstallerWhoseStagingFolderAnotherRemovedSaysThePackageIsNoLongerPending)
{
    static QString folder;
    static bool inside = false;
    static PendingInstall::Result other;
    folder = inst();
    layOutInstallation();
    placeMade(".tar.gz", 1000, "ordinary");
    FileSteps::setHook([](const char* step) {
        if (inside || std::strcmp(step, "install: file staged") != 0)
            return;
        inside = true;
        other = PendingInstall::run(folder);
    });
    const PendingInstall::Result r = PendingInstall::run(inst());
    FileSteps::setHook(nullptr);
    ASSERT_TRUE(inside);
    EXPECT_EQ(other.outcome, Outcome::Installed) << other.why.toStdString();
    EXPECT_EQ(r.outcome, Outcome::Failed) << r.why.toStdString();
    EXPECT_FALSE(r.pending);
    const QString told = PendingInstall::summary(r, inst());
    EXPECT_TRUE(told.contains(QLatin1String("is no longer pending"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QLatin1String("stays pending"))) << told.toStdString();
    EXPECT_EQ(updateNames(), QStringList());
    EXPECT_EQ(readFile(inst(QStringLiteral("pkg/keep.txt"))), "kept\n");
}

// A package made by copying a live installation: its PARAM.db with the
// write-ahead log of committed rows and its index beside it. Its database is
// not whole by itself, and landed, a cut between the log and the file would
// leave PARAM.db without the log's rows: the check the download takes and
// the USB copy's (and the factory reset's) refuse it, nothing placed, and so
// does the installer, which sets it aside with the live store and its own
// log untouched.
TEST_F(PendingInstallTest, APackageMadeFromALiveInstallationWithItsDatabasesLogIsRefused)
{
    const QString src = scratch.filePath(QStringLiteral("src"));
    const QString rows = QStringLiteral("SELECT x FROM t ORDER BY rowid");
    const auto store = [](const QString& path, const QString& word) {
        return StoreFiles::writeFile(path, QByteArray()) &&
               StoreFiles::giveCommittedLog(path, {QStringLiteral("CREATE TABLE t(x, padding)"),
                                                   QStringLiteral("INSERT INTO t VALUES('%1 1', randomblob(3000))").arg(word),
                                                   QStringLiteral("INSERT INTO t VALUES('%1 2', randomblob(3000))").arg(word)});
    };
    ASSERT_TRUE(QDir().mkpath(src));
    ASSERT_TRUE(store(QDir(src).filePath(QStringLiteral("PARAM.db")), QStringLiteral("package")));
    ASSERT_TRUE(QFileInfo(QDir(src).filePath(QStringLiteral("PARAM.db-wal"))).size() > 0);
    layOutEarlier(inst());
    ASSERT_TRUE(store(inst(QStringLiteral("PARAM.db")), QStringLiteral("live")));
    const Tree before = snapshot(inst());
    for (const QStringList& entries : {QStringList{"PARAM.db", "PARAM.db-wal", "PARAM.db-shm"},
                                       QStringList{"PARAM.db-wal", "PARAM.db-shm", "PARAM.db"}}) {
        SCOPED_TRACE(entries.join(QLatin1Char(' ')).toStdString());
        const QString package = scratch.filePath(QStringLiteral("package.tar.gz"));
        QFile::remove(package);
        ASSERT_EQ(InstallTrees::run(QStringLiteral("tar"), QStringList{QStringLiteral("czf"), package} + entries, src), 0);

        const PackageCheck::Verdict downloaded = PackageCheck::check(package, QStringLiteral(".tar.gz"), inst());
        EXPECT_EQ(downloaded.refusal, Refusal::DatabaseCompanion) << downloaded.why.toStdString();
        EXPECT_TRUE(downloaded.why.contains(QLatin1String("PARAM.db-wal"))) << downloaded.why.toStdString();
        const UpdatePackage::Result copied = UpdatePackage::copyChecked(package, inst());
        EXPECT_FALSE(copied.ok);
        EXPECT_EQ(copied.refusal, Refusal::DatabaseCompanion) << copied.error.toStdString();
        EXPECT_EQ(differences(before, snapshot(inst())).toStdString(), "");

        ASSERT_TRUE(QFile::copy(package, inst(QStringLiteral("newupdate.tar.gz"))));
        const PendingInstall::Result r = PendingInstall::run(inst());
        EXPECT_EQ(r.outcome, Outcome::Refused) << r.why.toStdString();
        EXPECT_EQ(r.refusal, Refusal::DatabaseCompanion);
        EXPECT_TRUE(r.setAside);
        ASSERT_TRUE(QFile::remove(inst(QStringLiteral("newupdate.tar.gz.refused"))));
        EXPECT_EQ(differences(before, snapshot(inst())).toStdString(), "");
    }
    EXPECT_EQ(StoreFiles::columnAsOpened(inst(QStringLiteral("PARAM.db")), rows).join(QLatin1Char(',')).toStdString(),
              "live 1,live 2");
}

// A database's journal or log that a package brings, without the database
// or with it, in either order, or a folder of such a name: the check the
// download, the USB copy and the factory reset take refuses it, and so does
// the installer, which sets it aside with the live store and what lies
// beside it untouched. A name that merely ends so is no companion.
TEST_F(PendingInstallTest, ADatabasesJournalOrLogIsRefusedWithItsDatabaseOrWithout)
{
    struct Case {
        const char* what;
        QStringList entries;  // files of the package, in its order
        bool refused;
    };
    const QList<Case> cases{
        {"a journal alone", {"PARAM.db-journal", "pkg/b.bin"}, true},
        {"a log alone", {"PARAM.db-wal"}, true},
        {"an index alone", {"RECORD.db-shm", "update.sh"}, true},
        {"a journal beside a database of another folder", {"PARAM.db", "pkg/PARAM.db-journal"}, true},
        {"a journal of a folder", {"pkg/x/y", "pkg/x-journal"}, true},
        {"a journal after its database", {"PARAM.db", "PARAM.db-journal"}, true},
        {"a log and index before their database", {"pkg/SN.db-wal", "pkg/SN.db-shm", "pkg/SN.db"}, true},
        {"a folder named as a log", {"PARAM.db", "PARAM.db-wal/x"}, true},
        {"a name that merely ends so", {"./-journal", "pkg/notes-wal.txt", "pkg/x-shm.d/y"}, false},
    };
    const QString live = inst(QStringLiteral("PARAM.db"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString src = scratch.filePath(QStringLiteral("src"));
        QDir(src).removeRecursively();
        QDir(inst()).removeRecursively();
        layOutEarlier(inst());
        ASSERT_TRUE(writeFile(live, "the live store\n"));
        ASSERT_TRUE(writeFile(live + QStringLiteral("-journal"), "the live journal\n"));
        for (const QString& entry : c.entries)
            ASSERT_TRUE(writeFile(QDir(src).filePath(entry), "package's " + entry.toUtf8() + '\n'));
        const QString package = scratch.filePath(QStringLiteral("package.tar.gz"));
        QFile::remove(package);
        ASSERT_EQ(InstallTrees::run(QStringLiteral("tar"), QStringList{QStringLiteral("czf"), package} + c.entries, src), 0);
        const PackageCheck::Verdict v = PackageCheck::checkBounded(package, QStringLiteral(".tar.gz"), 1 << 20);
        EXPECT_EQ(v.refusal, c.refused ? Refusal::DatabaseCompanion : Refusal::None) << v.why.toStdString();
        if (c.refused) {
            EXPECT_TRUE(v.why.contains(QLatin1String("a database's journal or log"))) << v.why.toStdString();
        }
        const Tree before = snapshot(inst());
        ASSERT_TRUE(QFile::copy(package, inst(QStringLiteral("newupdate.tar.gz"))));
        const PendingInstall::Result r = PendingInstall::run(inst());
        if (c.refused) {
            EXPECT_EQ(r.outcome, Outcome::Refused) << r.why.toStdString();
            EXPECT_TRUE(r.setAside);
            Tree now = snapshot(inst());
            now.remove(QStringLiteral("newupdate.tar.gz.refused"));
            EXPECT_EQ(differences(before, now).toStdString(), "");
        } else {
            EXPECT_EQ(r.outcome, Outcome::Installed) << r.why.toStdString();
            for (const QString& entry : c.entries)
                EXPECT_EQ(readFile(inst(entry)), "package's " + entry.toUtf8() + '\n') << entry.toStdString();
        }
        if (HasFailure())
            return;
    }
}

// Names the program keeps for its own files, each a file or a folder of the
// package: the shared check refuses them, and the installer sets the
// package aside with the installation untouched (a folder .update-outcome
// would keep every later outcome from being kept for the screen). The same
// names elsewhere, or of another shape, are the package's.
TEST_F(PendingInstallTest, NamesTheProgramKeepsForItselfAreRefused)
{
    struct Case {
        const char* entry;  // a file of the package
        bool refused;
    };
    const QList<Case> cases{
        {".update-outcome", true},
        {".update-outcome/x", true},
        {"restore_reboot.txt", true},
        {"PARAM.db.damaged", true},
        {"RECORD.db.damaged-2", true},
        {"SN.db.damaged/x", true},
        {".paraGroup-swap", true},
        {".paraGroup-restore/PARAM.db", true},
        {".paraGroup-previous/PARAM.db", true},
        {"paraGroup/.default.old/PARAM.db", true},
        {"paraGroup/.mould-7.deleted", true},
        {"pkg/a.bin.~mm-tmp-Ab12Cd", true},
        {"PARAM.db.~mm-tmp-Ab12Cd", true},
        {"pkg/x.~mm-stalled/y", true},
        {"newupdate.zip", true},
        {"pkg/.update-outcome", false},
        {"pkg/restore_reboot.txt", false},
        {"PARAM.db.damaged.txt", false},
        {"PARAM.db.damaged-x", false},
        {"pkg/PARAM.db.damaged", false},
        {"paraGroup/default/PARAM.db", false},
        {"paraGroup/.notes", false},
        {"pkg/.default.old", false},
        {"pkg/a.~mm", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const QString src = scratch.filePath(QStringLiteral("src"));
        QDir(src).removeRecursively();
        QDir(inst()).removeRecursively();
        layOutInstallation();
        ASSERT_TRUE(writeFile(QDir(src).filePath(QLatin1String(c.entry)), "the package's\n"));
        const QString package = scratch.filePath(QStringLiteral("package.tar.gz"));
        QFile::remove(package);
        ASSERT_EQ(InstallTrees::run(QStringLiteral("tar"), {QStringLiteral("czf"), package, QLatin1String(c.entry)}, src), 0);
        const PackageCheck::Verdict v = PackageCheck::check(package, QStringLiteral(".tar.gz"), inst());
        EXPECT_EQ(v.refusal, c.refused ? Refusal::KeptName : Refusal::None) << v.why.toStdString();
        if (c.refused) {
            EXPECT_TRUE(v.why.contains(QLatin1String("keeps for itself"))) << v.why.toStdString();
        }
        const Tree before = snapshot(inst());
        ASSERT_TRUE(QFile::copy(package, inst(QStringLiteral("newupdate.tar.gz"))));
        const PendingInstall::Result r = PendingInstall::run(inst());
        if (c.refused) {
            EXPECT_EQ(r.outcome, Outcome::Refused) << r.why.toStdString();
            EXPECT_EQ(r.refusal, Refusal::KeptName);
            EXPECT_TRUE(r.setAside);
            Tree now = snapshot(inst());
            now.remove(QStringLiteral("newupdate.tar.gz.refused"));
            EXPECT_EQ(differences(before, now).toStdString(), "");
        } else {
            EXPECT_EQ(r.outcome, Outcome::Installed) << r.why.toStdString();
            EXPECT_EQ(readFile(inst(QLatin1String(c.entry))), "the package's\n");
        }
        if (HasFailure())
            return;
    }
}

// ---- the program itself --------------------------------------------------------

struct Command {
    int status = -1;
    QString errors;
};

Command installCommand(const QStringList& args, const QString& folder)
{
    QByteArray errors;
    Command c;
    c.status = InstallTrees::run(QStringLiteral(MONITOR_PROGRAM), args, folder, &errors);
    c.errors = QString::fromLocal8Bit(errors);
    return c;
}

// Every line the installation's log folder holds.
QString logged(const QString& folder)
{
    QString all;
    QDirIterator it(QDir(folder).filePath(QStringLiteral("cnt_net/workspace/log")), QDir::Files);
    while (it.hasNext())
        all += QString::fromUtf8(readFile(it.next()));
    return all;
}

// `mouldmon --install-update FOLDER` without a window, a port or a device:
// 0 when nothing is pending or the package is installed and gone; 2 when it
// is refused (set aside, the reason on the standard error output and in the
// log); 1 when it cannot finish (a disk that fills, played by the file size
// limit: the package stays pending, the installation as it was, no staging
// folder left), or when the command is given wrongly.
TEST_F(PendingInstallTest, TheProgramEndsWithZeroTwoOrOne)
{
    Command c = installCommand({QStringLiteral("--install-update"), inst()}, scratch.path());
    EXPECT_EQ(c.status, 0) << c.errors.toStdString();

    placeMade(".tar.gz", 300000, "ordinary");
    c = installCommand({QStringLiteral("--install-update"), inst()}, scratch.path());
    EXPECT_EQ(c.status, 0) << c.errors.toStdString();
    EXPECT_TRUE(c.errors.contains(QLatin1String("newupdate.tar.gz is installed"))) << c.errors.toStdString();
    EXPECT_EQ(QFileInfo(inst(QStringLiteral("pkg/a.bin"))).size(), 300000);
    EXPECT_EQ(updateNames(), QStringList());

    placeMade(".zip", 1000, "asilink=3");
    c = installCommand({QStringLiteral("--install-update"), inst()}, scratch.path());
    EXPECT_EQ(c.status, 2) << c.errors.toStdString();
    EXPECT_TRUE(c.errors.contains(QLatin1String("newupdate.zip is refused"))) << c.errors.toStdString();
    EXPECT_TRUE(c.errors.contains(QLatin1String("0x756e"))) << c.errors.toStdString();
    EXPECT_EQ(c.errors.count(QLatin1Char('\n')), 1) << c.errors.toStdString();
    EXPECT_TRUE(logged(inst()).contains(QLatin1String("extra field 0x756e")));
    EXPECT_EQ(updateNames(), QStringList{"newupdate.zip.refused"});
    QFile::remove(inst(QStringLiteral("newupdate.zip.refused")));

    // A refused package that cannot be set aside (a folder holds its
    // name): it stays pending, and the program says so.
    ASSERT_TRUE(writeFile(inst(QStringLiteral("newupdate.zip.refused/kept")), "in the way\n"));
    placeMade(".zip", 1000, "asilink=3");
    c = installCommand({QStringLiteral("--install-update"), inst()}, scratch.path());
    EXPECT_EQ(c.status, 2) << c.errors.toStdString();
    EXPECT_TRUE(c.errors.contains(QLatin1String("it stays pending and the next run judges it again"))) << c.errors.toStdString();
    EXPECT_FALSE(c.errors.contains(QLatin1String("set aside as"))) << c.errors.toStdString();
    EXPECT_EQ(updateNames().size(), 2);
    EXPECT_EQ(InstallTrees::waitingPackages(inst()), QStringList{"newupdate.zip"});
    ASSERT_TRUE(InstallTrees::removeWaiting(inst(), QStringLiteral("newupdate.zip")));
    ASSERT_TRUE(QDir(inst(QStringLiteral("newupdate.zip.refused"))).removeRecursively());

    // The log, and the outcome the program leaves for the monitor's screen.
    const QStringList besides = {QStringLiteral("cnt_net"), QStringLiteral(".update-outcome")};
    const InstallTrees::Tree before = snapshot(inst(), besides);
    const QString pending = placeMade(".tar.gz", 300000, "ordinary");
    {
        ScopedFileSizeLimit fills(100 * 1024);
        ASSERT_TRUE(fills.active());
        c = installCommand({QStringLiteral("--install-update"), inst()}, scratch.path());
    }
    EXPECT_EQ(c.status, 1) << c.errors.toStdString();
    EXPECT_TRUE(c.errors.contains(QLatin1String("stays pending"))) << c.errors.toStdString();
    EXPECT_TRUE(c.errors.contains(QLatin1String("File too large"))) << c.errors.toStdString();
    EXPECT_EQ(updateNames().size(), 1);
    EXPECT_EQ(InstallTrees::waitingPackages(inst()), QStringList{pending});
    InstallTrees::removeWaiting(inst(), pending);
    EXPECT_EQ(differences(before, snapshot(inst(), besides)), QString());

    for (const QStringList& wrong : {QStringList{QStringLiteral("--install-update")},
                                     QStringList{QStringLiteral("--install-update"), scratch.filePath(QStringLiteral("none"))}}) {
        c = installCommand(wrong, scratch.path());
        EXPECT_EQ(c.status, 1) << c.errors.toStdString();
        EXPECT_FALSE(c.errors.isEmpty());
    }
}

} // namespace
