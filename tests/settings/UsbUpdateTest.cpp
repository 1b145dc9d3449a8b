// The USB drive operations of the settings screen: the update package taken
// from the drive, and the export of the installation onto it, with a folder
// standing in for the drive.

#include "tests/settings/SettingsWindowTest.h"

#include "platform/FileSteps.h"
#include "platform/NetPolicy.h"
#include "platform/PendingPackage.h"
#include "records/StatisticsExport.h"
#include "settings/InstallExport.h"
#include "settings/UpdatePackage.h"
#include "settings/UpdateTexts.h"
#include "startup/Globals.h"
#include "startup/WriteFailureTexts.h"
#include "tests/inspection/ScopedFileSizeLimit.h"
#include "tests/settings/CraftedPackages.h"
#include "tests/support/KillAtCall.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedValue.h"
#include "tests/support/StoreFiles.h"
#include "widgets/ColorButton.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

QString en(int id) { return gaLanStr[id][1]; }

using StoreFiles::readFile;
using StoreFiles::writeFile;

TEST(UpdatePackageName, KindTable)
{
    struct Case {
        const char* file;
        const char* target;
    };
    const Case cases[] = {
        {"V17.tar.gz", "newupdate.tar.gz"},
        {"x.tar.gz.bak", "newupdate.tar.gz"},
        {"a.tar.xz", "newupdate.tar.xz"},
        {"b.rar", "newupdate.rar"},
        {"c.zip", "newupdate.zip"},
        {"both.rar.zip", "newupdate.rar"},
        {"both.zip.rar", "newupdate.rar"},
        {"gz.tar.xz.tar.gz", "newupdate.tar.gz"},
        {"upper.TAR.GZ", ""},
        {"plain.tar", ""},
        {"notes.txt", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdatePackage::targetName(QString::fromLatin1(c.file)), QString::fromLatin1(c.target)) << c.file;
    EXPECT_EQ(UpdatePackage::fileNameOf(QStringLiteral("/mnt/dir//V17.zip/")), QStringLiteral("V17.zip"));
}

TEST(UpdatePackageCopy, HostileNameIsCopiedAsDataAndAFailedCopyLeavesNoPackage)
{
    QTemporaryDir drive;
    QTemporaryDir install;
    const QString hostile = drive.filePath(QStringLiteral("a;touch pwned;$(id) `x`.tar.gz"));
    const QByteArray body(3 * 1024 * 1024 + 7, 'p');
    ASSERT_TRUE(writeFile(hostile, body));
    const UpdatePackage::Result r = UpdatePackage::copyInto(hostile, install.path());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(readFile(install.filePath(QStringLiteral("newupdate.tar.gz"))), body);
    EXPECT_EQ(QDir(install.path()).entryList(QDir::Files), QStringList({"newupdate.tar.gz"}));

    // A package that cannot be written (the target is a full disk) leaves
    // neither a package nor its part behind.
    QTemporaryDir full;
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full.filePath(QStringLiteral("newupdate.tar.gz.part"))));
    const UpdatePackage::Result f = UpdatePackage::copyInto(hostile, full.path());
    EXPECT_FALSE(f.ok);
    EXPECT_FALSE(QFileInfo::exists(full.filePath(QStringLiteral("newupdate.tar.gz"))));
    EXPECT_FALSE(QFileInfo(full.filePath(QStringLiteral("newupdate.tar.gz.part"))).exists());
}

class UsbUpdateTest : public SettingsWindowTest {
protected:
    void SetUp() override
    {
        SettingsWindowTest::SetUp();
        drivePath = drive.path();
        WizardParaWidget::findDrive = [this]() { return drivePath; };
        WizardParaWidget::choosePackage = [this](QWidget*, const QString&) { return chosen; };
    }
    void TearDown() override
    {
        WizardParaWidget::findDrive = savedFind_;
        WizardParaWidget::choosePackage = savedChoose_;
        SettingsWindowTest::TearDown();
    }
    void answer(int textId, bool yes = true)
    {
        boxes().expect(QStringLiteral("ChooseBox"), yes ? 1 : 0, en(textId).left(15));
    }
    int restarts() { return port().count(QStringLiteral("exec: reboot")); }

    QTemporaryDir drive;
    QString drivePath;
    QString chosen;
    ScopedValue<int> lan_{gLan, 1};

private:
    std::function<QString()> savedFind_ = WizardParaWidget::findDrive;
    std::function<QString(QWidget*, const QString&)> savedChoose_ = WizardParaWidget::choosePackage;
};

TEST_F(UsbUpdateTest, UpdateCopiesThePackageAndLetsTheWatchdogGoOnlyForTheRestart)
{
    ASSERT_TRUE(open());
    const QByteArray body = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000);
    ASSERT_FALSE(body.isEmpty());
    chosen = drive.filePath(QStringLiteral("V17.tar.gz"));
    ASSERT_TRUE(writeFile(chosen, body));
    // Left-overs in the installation are no system files to install.
    ASSERT_TRUE(writeFile(QStringLiteral("passwd"), "root::0:0::/root:/bin/sh\n"));
    ASSERT_TRUE(writeFile(QStringLiteral("user@example.com"), "unit"));
    // A package of another kind was pending: the one copied last replaces it.
    ASSERT_TRUE(writeFile(QStringLiteral("newupdate.zip"), "pending before"));
    answer(323);
    port().expect(QStringLiteral("exec: sync"));
    port().expect(QStringLiteral("exec: reboot"));
    screen->button(325)->click();
    EXPECT_TRUE(port().unmetExpectations().isEmpty()) << port().calls().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(readFile(QStringLiteral("newupdate.tar.gz")), body);
    EXPECT_EQ(QDir().entryList({QStringLiteral("newupdate*")}, QDir::AllEntries | QDir::Hidden),
              QStringList{"newupdate.tar.gz"});
    EXPECT_FALSE(gisRunWTD);
    const QStringList calls = port().calls();
    EXPECT_EQ(calls.indexOf(QStringLiteral("exec: reboot")), calls.size() - 1);
}

TEST_F(UsbUpdateTest, CancelNoUnknownKindOrFailedCopyKeepTheWatchdogAndRunning)
{
    ASSERT_TRUE(open());
    const QString package = drive.filePath(QStringLiteral("V17.zip"));
    ASSERT_TRUE(writeFile(package, "zip"));
    ASSERT_TRUE(writeFile(drive.filePath(QStringLiteral("notes.txt")), "txt"));
    struct Case {
        const char* name;
        QString chosen;
        int question;     // -1 none, else the answer to text 323
        int message;      // the text of the message shown, 0 none
    };
    // A file of no package kind is told before the question, whatever the
    // drive holds: the kinds are looked for in the name as it is written.
    const QList<Case> cases = {
        {"file dialog cancelled", QString(), -1, 0},
        {"too short a path", QStringLiteral("/a"), -1, 0},
        {"no to the question", package, 0, 0},
        {"no package kind", drive.filePath(QStringLiteral("notes.txt")), -1, kTextUpdateNotAPackage},
        {"a kind in capitals", drive.filePath(QStringLiteral("V17.TAR.GZ")), -1, kTextUpdateNotAPackage},
        {"a plain tar", drive.filePath(QStringLiteral("x.tar")), -1, kTextUpdateNotAPackage},
        {"copy fails", drive.filePath(QStringLiteral("gone.rar")), 1, kTextUpdateCopyFailed},
    };
    installUpdateTexts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chosen = c.chosen;
        if (c.question >= 0)
            answer(323, c.question == 1);
        if (c.message)
            boxes().expect(QStringLiteral("WarnBox"), 1, en(c.message));
        screen->button(325)->click();
        EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(gisRunWTD);
        EXPECT_EQ(restarts(), 0);
        EXPECT_EQ(QDir::current().entryList({QStringLiteral("newupdate*")}, QDir::Files), QStringList());
    }
}

// A package from the drive is read as the unpacker will read it before it
// replaces the one pending: a crafted one is refused with its reason in the
// message, and the program goes on without a restart.
TEST_F(UsbUpdateTest, CraftedPackageIsRefusedWithItsReasonAndThePendingPackageKept)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(writeFile(QStringLiteral("newupdate.tar.gz"), "pending"));
    const QList<CraftedPackages::Package>& refused = CraftedPackages::refused();
    for (int i = 0; i < refused.size(); ++i) {
        const CraftedPackages::Package& p = refused[i];
        SCOPED_TRACE(p.name().toStdString());
        chosen = drive.filePath(QStringLiteral("V17crafted%1").arg(i) + QLatin1String(p.kind));
        ASSERT_TRUE(writeFile(chosen, CraftedPackages::make(QLatin1String(p.kind), p.bytes, QString::fromUtf8(p.form))));
        answer(323);
        boxes().expect(QStringLiteral("WarnBox"), 1, failureText(kTextUpdateCopyFailed, p.refusal));
        screen->button(325)->click();
        EXPECT_EQ(boxes().remaining(), 0);
        EXPECT_TRUE(gisRunWTD);
        EXPECT_EQ(restarts(), 0);
        EXPECT_EQ(QDir::current().entryList({QStringLiteral("newupdate*")}, QDir::Files | QDir::Hidden),
                  QStringList({"newupdate.tar.gz"}));
        EXPECT_EQ(readFile(QStringLiteral("newupdate.tar.gz")), "pending");
        QFile::remove(chosen);
    }
}

// Ordinary packages of every form are copied and the machine restarts.
TEST_F(UsbUpdateTest, OrdinaryPackagesOfEveryFormAreCopied)
{
    ASSERT_TRUE(open());
    for (const CraftedPackages::Package& p : CraftedPackages::accepted()) {
        SCOPED_TRACE(p.name().toStdString());
        chosen = drive.filePath(QStringLiteral("V17ordinary") + QLatin1String(p.kind));
        const QByteArray body = CraftedPackages::make(QLatin1String(p.kind), p.bytes, QString::fromUtf8(p.form));
        ASSERT_TRUE(writeFile(chosen, body));
        answer(323);
        port().expect(QStringLiteral("exec: sync"));
        port().expect(QStringLiteral("exec: reboot"));
        screen->button(325)->click();
        EXPECT_EQ(boxes().remaining(), 0);
        EXPECT_TRUE(port().unmetExpectations().isEmpty());
        EXPECT_EQ(readFile(QStringLiteral("newupdate") + QLatin1String(p.kind)), body);
        QFile::remove(chosen);
    }
}

// A package holding a link that unzip makes from the entry's mode, whatever
// host made it, is refused; the package after it that writes below the
// link's name finds no link there.
TEST_F(UsbUpdateTest, ALinkPackageIsRefusedWhateverHostMadeItAndThePackageAfterItFindsNoLink)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(writeFile(QStringLiteral("newupdate.tar.gz"), "pending"));
    for (const char* host : {"2", "5", "16", "30"}) {
        SCOPED_TRACE(host);
        chosen = drive.filePath(QStringLiteral("V17link%1.zip").arg(QLatin1String(host)));
        ASSERT_TRUE(writeFile(chosen, CraftedPackages::make(QStringLiteral(".zip"), 1000,
                                                            QStringLiteral("hostlink=") + QLatin1String(host))));
        answer(323);
        boxes().expect(QStringLiteral("WarnBox"), 1, failureText(kTextUpdateCopyFailed, PackageCheck::Refusal::Link));
        screen->button(325)->click();
        EXPECT_EQ(boxes().remaining(), 0);
        EXPECT_EQ(restarts(), 0);
        EXPECT_EQ(QDir::current().entryList({QStringLiteral("newupdate*")}, QDir::Files | QDir::Hidden),
                  QStringList({"newupdate.tar.gz"}));
        EXPECT_EQ(readFile(QStringLiteral("newupdate.tar.gz")), "pending");
    }
    chosen = drive.filePath(QStringLiteral("V17through.zip"));
    const QByteArray through = CraftedPackages::make(QStringLiteral(".zip"), 1000, QStringLiteral("through"));
    ASSERT_TRUE(writeFile(chosen, through));
    answer(323);
    port().expect(QStringLiteral("exec: sync"));
    port().expect(QStringLiteral("exec: reboot"));
    screen->button(325)->click();
    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
    EXPECT_EQ(QDir::current().entryList({QStringLiteral("newupdate*")}, QDir::Files | QDir::Hidden),
              QStringList({"newupdate.zip"}));
    EXPECT_EQ(readFile(QStringLiteral("newupdate.zip")), through);
}

// A disk that fills part-way through the copy (played by the file size
// limit: the system takes the first part of a write and refuses the rest)
// names why in the log and in the message, in the screen's language; no
// package and no part of one is left, and the program goes on.
TEST_F(UsbUpdateTest, CopyOntoADiskThatFillsPartWayNamesTheReason)
{
    ASSERT_TRUE(open());
    chosen = drive.filePath(QStringLiteral("V17.tar.gz"));
    struct Case {
        int bytes;      // of the package
        rlim_t fits;    // on the disk
    };
    // The disk fills within a large block written straight through, or
    // within the last few kilobytes, which wait in the file's buffer.
    const Case cases[] = {{3 * 1024 * 1024 + 7, 1536 * 1024}, {1024 * 1024 + 12000, 1024 * 1024 + 6000}};
    for (int lan = 0; lan < 4; ++lan) {
        const Case& c = cases[lan % 2];
        SCOPED_TRACE(lan);
        ASSERT_TRUE(writeFile(chosen, QByteArray(c.bytes, 'p')));
        gLan = lan;
        const QString told = withWriteFailure(failureText(kTextUpdateCopyFailed, PackageCheck::Refusal::None),
                                              WriteFailure{WriteFailure::Reason::FileTooLarge, QString()});
        ASSERT_TRUE(told.contains(tr_id(kTextFileTooLarge)));
        boxes().expect(QStringLiteral("ChooseBox"), 1, tr_id(323));
        boxes().expect(QStringLiteral("WarnBox"), 1, told);
        LogCapture log;
        {
            ScopedFileSizeLimit fills(c.fits);
            ASSERT_TRUE(fills.active());
            screen->button(325)->click();
        }
        EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(log.count(QStringLiteral("File too large")), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(log.count(QStringLiteral("Unknown error")), 0);
        EXPECT_TRUE(gisRunWTD);
        EXPECT_EQ(restarts(), 0);
        EXPECT_EQ(QDir::current().entryList({QStringLiteral("newupdate*")}, QDir::Files | QDir::Hidden), QStringList());
    }
}

TEST_F(UsbUpdateTest, NoDriveAskedAgainUntilTheOperatorGivesUp)
{
    ASSERT_TRUE(open());
    int asked = 0;
    WizardParaWidget::findDrive = [&]() {
        ++asked;
        return QString();
    };
    answer(320);
    answer(320, false);
    screen->button(325)->click();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(gisRunWTD);
    EXPECT_EQ(restarts(), 0);
}

TEST_F(UsbUpdateTest, VersionButtonWithoutUpdateServerSaysTheNetworkCannotBeReached)
{
    ASSERT_TRUE(open());
    ScopedValue<QString> host(NetPolicy::instance().updateServerHost, QString());
    installUpdateTexts();
    ASSERT_FALSE(tr_id(kTextUpdateUnreachable).isEmpty());
    boxes().expect(QStringLiteral("WarnBox"), 1, tr_id(kTextUpdateUnreachable));
    screen->button(615)->click();
    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_TRUE(screen->button(615)->isEnabled());
}

class UsbExportTest : public UsbUpdateTest {
protected:
    // Two pictures in every camera's and detection's folder, and a file in a
    // sub-folder of the installation.
    void layOutPictures()
    {
        for (int c = 1; c <= numCamera; ++c)
            for (int d = 1; d <= gDNum; ++d)
                for (int n = 0; n < 2; ++n)
                    ASSERT_TRUE(writeFile(picture(c, d, n), QByteArray(1000 + n, char('a' + c))));
        ASSERT_TRUE(writeFile(QStringLiteral("paraGroup/g1/notes.txt"), "group"));
    }
    static QString picture(int c, int d, int n)
    {
        return QStringLiteral("originalimage/cammer%1%2/%3.bmp").arg(c).arg(d).arg(n);
    }
    int pictures() const
    {
        int n = 0;
        QDirIterator it(QStringLiteral("originalimage"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++n;
        }
        return n;
    }
    QString stamp() { return clock().now().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss")); }
    QString exported(const QString& rel)
    {
        return drive.filePath(stamp() + QLatin1Char('/') + QDir::current().dirName() + QLatin1Char('/') + rel);
    }
};

TEST_F(UsbExportTest, ExportCopiesTheInstallationThenEmptiesThePictureFolders)
{
    ASSERT_TRUE(open());
    layOutPictures();
    const int before = pictures();
    ASSERT_GT(before, 0);
    const QByteArray param = readFile(QStringLiteral("PARAM.db"));
    answer(324);
    port().expect(QStringLiteral("exec: sync"));
    port().expect(QStringLiteral("exec: umount ") + drivePath);
    boxes().expect(QStringLiteral("WarnBox"), 1, en(147));
    screen->button(326)->click();
    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
    EXPECT_EQ(readFile(exported(picture(1, 1, 1))), QByteArray(1001, 'b'));
    EXPECT_EQ(readFile(exported(QStringLiteral("paraGroup/g1/notes.txt"))), "group");
    EXPECT_EQ(pictures(), 0);
    for (int c = 1; c <= numCamera; ++c)
        for (int d = 1; d <= gDNum; ++d)
            EXPECT_TRUE(QFileInfo(QStringLiteral("originalimage/cammer%1%2").arg(c).arg(d)).isDir());
    EXPECT_TRUE(gisRunWTD);
    EXPECT_EQ(restarts(), 0);
    EXPECT_EQ(readFile(exported(QStringLiteral("PARAM.db"))), param);
}

// The cycle goes on under the progress box while the copy runs (played by a
// hook on the copy's steps): a raw picture stored meanwhile, one stored anew
// at the name of a picture already copied (a new file renamed over it) and
// one rewritten in place after its copy are not on the drive as they are now,
// so they stay for the next export; every other picture goes.
class PicturesDuringTheCopy {
public:
    // Each path with the path of its copy on the drive.
    static void arm(const QString& late, const QString& replaced, const QString& replacedCopy,
                    const QString& rewritten, const QString& rewrittenCopy)
    {
        late_ = late;
        replaced_ = replaced;
        replacedCopy_ = replacedCopy;
        rewritten_ = rewritten;
        rewrittenCopy_ = rewrittenCopy;
        replacedDone_ = rewrittenDone_ = false;
        FileSteps::setHook(step);
    }
    static void disarm() { FileSteps::setHook(nullptr); }
    static QByteArray fresh(const QString& path) { return "stored during the export: " + path.toUtf8(); }

private:
    static void step(const char* name)
    {
        if (std::strcmp(name, "export: file copied") != 0)
            return;
        if (!QFileInfo::exists(late_))
            writeFile(late_, fresh(late_));
        if (!replacedDone_ && QFileInfo::exists(replacedCopy_)) {
            writeFile(replaced_ + QStringLiteral(".new"), fresh(replaced_));
            replacedDone_ = QFile::remove(replaced_) && QFile::rename(replaced_ + QStringLiteral(".new"), replaced_);
        }
        if (!rewrittenDone_ && QFileInfo::exists(rewrittenCopy_)) {
            QFile f(rewritten_);
            rewrittenDone_ = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(fresh(rewritten_)) > 0;
        }
    }
    static inline QString late_, replaced_, replacedCopy_, rewritten_, rewrittenCopy_;
    static inline bool replacedDone_ = false, rewrittenDone_ = false;
};

TEST_F(UsbExportTest, PicturesStoredWhileTheCopyRunsStay)
{
    ASSERT_TRUE(open());
    layOutPictures();
    const QString late = QStringLiteral("originalimage/cammer12/late.bmp");
    const QString replaced = picture(1, 1, 0);
    const QString rewritten = picture(2, 1, 1);
    const QByteArray replacedBefore = readFile(replaced);
    answer(324);
    port().expect(QStringLiteral("exec: sync"));
    port().expect(QStringLiteral("exec: umount ") + drivePath);
    boxes().expect(QStringLiteral("WarnBox"), 1, en(147));
    const auto here = [](const QString& rel) { return QDir::current().absoluteFilePath(rel); };
    PicturesDuringTheCopy::arm(here(late), here(replaced), exported(replaced), here(rewritten), exported(rewritten));
    screen->button(326)->click();
    PicturesDuringTheCopy::disarm();
    EXPECT_EQ(boxes().remaining(), 0);
    for (const QString& kept : {late, replaced, rewritten})
        EXPECT_EQ(readFile(kept), PicturesDuringTheCopy::fresh(here(kept))) << kept.toStdString();
    EXPECT_EQ(pictures(), 3) << "the pictures copied are removed";
    EXPECT_FALSE(QFileInfo::exists(exported(late)));
    EXPECT_EQ(readFile(exported(replaced)), replacedBefore);
}

// The picture writer keeps the newest pictures of a folder only, and
// stores each under a temporary name that it renames: a file listed for the
// copy that is gone when its turn comes (pruned, or renamed to its picture's
// name) is no failure of the export; it is not on the drive, and every
// picture copied goes.
class PicturesGoneDuringTheCopy {
public:
    static void arm(const QStringList& gone)
    {
        gone_ = gone;
        FileSteps::setHook(step);
    }
    static void disarm() { FileSteps::setHook(nullptr); }

private:
    static void step(const char* name)
    {
        if (std::strcmp(name, "export: file copied") != 0)
            return;
        for (const QString& path : gone_)
            QFile::remove(path);
    }
    static inline QStringList gone_;
};

TEST_F(UsbExportTest, PicturesGoneBeforeTheirCopyAreNoFailure)
{
    ASSERT_TRUE(open());
    layOutPictures();
    // Every picture but one goes at the first file copied: most of them are
    // listed and not yet copied then.
    const QString stays = picture(2, 2, 1);
    QStringList gone;
    for (int c = 1; c <= numCamera; ++c)
        for (int d = 1; d <= gDNum; ++d)
            for (int n = 0; n < 2; ++n)
                if (picture(c, d, n) != stays)
                    gone << QDir::current().absoluteFilePath(picture(c, d, n));
    const QByteArray kept = readFile(stays);
    const QString temporary = QStringLiteral("originalimage/cammer12/3.bmp.~tmp");
    ASSERT_TRUE(writeFile(temporary, "being written"));
    gone << QDir::current().absoluteFilePath(temporary);
    answer(324);
    port().expect(QStringLiteral("exec: sync"));
    port().expect(QStringLiteral("exec: umount ") + drivePath);
    boxes().expect(QStringLiteral("WarnBox"), 1, en(147));
    PicturesGoneDuringTheCopy::arm(gone);
    screen->button(326)->click();
    PicturesGoneDuringTheCopy::disarm();
    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(pictures(), 0) << "the picture copied is removed";
    EXPECT_EQ(readFile(exported(stays)), kept);
    EXPECT_EQ(readFile(exported(QStringLiteral("paraGroup/g1/notes.txt"))), "group");
}

// A file the monitor writes on while the copy runs (its log, a store's
// write-ahead log) grows after its copy was read to the end: the copy holds
// what was read, and that is no failure.
TEST(InstallExportCopy, AFileGrowingAfterItsCopyIsNoFailure)
{
    QTemporaryDir install;
    const QString log = install.filePath(QStringLiteral("cnt_net/workspace/log/monitor.txt"));
    ASSERT_TRUE(writeFile(log, "a line\n"));
    QTemporaryDir drive;
    static QString growing;
    growing = log;
    FileSteps::setHook([](const char* step) {
        QFile f(growing);
        if (std::strcmp(step, "export: copy flushed") == 0 && f.open(QIODevice::Append))
            f.write("a line written meanwhile\n");
    });
    const InstallExport::Result r = InstallExport::copyToDrive(install.path(), drive.path(), QStringLiteral("s"));
    FileSteps::setHook(nullptr);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(readFile(QDir(r.folder).filePath(QStringLiteral("cnt_net/workspace/log/monitor.txt"))), "a line\n");
}

// A copy that fails at one file keeps every picture and reports the failure
// with its reason: a drive that is full there, one that fills part-way
// through a large picture (played by the file size limit), or one that does
// not take the file onto itself (it refuses to sync it; the picture is
// empty, so its length alone would pass).
TEST_F(UsbExportTest, CopyThatFailsHalfWayKeepsThePicturesAndReportsFailure)
{
    struct Case {
        const char* name;
        const char* device;  // in place of the picture's copy; null: none
        int pictureBytes;    // -1: as laid out
        WriteFailure::Reason reason;
        const char* logged;  // the system's words in the log
    };
    const Case cases[] = {
        {"drive full", "/dev/full", -1, WriteFailure::Reason::NoSpace, "No space left on device"},
        {"drive fills part-way", nullptr, 3 * 1024 * 1024, WriteFailure::Reason::FileTooLarge, "File too large"},
        {"sync refused", "/dev/null", 0, WriteFailure::Reason::Other, "Invalid argument"},
    };
    ASSERT_TRUE(open());
    StatisticsExport::installTexts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layOutPictures();
        if (c.pictureBytes >= 0) {
            ASSERT_TRUE(writeFile(picture(1, 1, 0), QByteArray(c.pictureBytes, 'q')));
        }
        const QByteArray first = readFile(picture(1, 1, 0));
        const int before = pictures();
        const QString failing = exported(picture(1, 1, 0));
        QDir().mkpath(QFileInfo(failing).absolutePath());
        QFile::remove(failing);
        if (c.device) {
            ASSERT_TRUE(QFile::link(QString::fromLatin1(c.device), failing));
        }
        answer(324);
        port().expect(QStringLiteral("exec: sync"));
        port().expect(QStringLiteral("exec: umount ") + drivePath);
        const QString told = withWriteFailure(en(kTextStatisticsExportFailed), WriteFailure{c.reason, QString()});
        ASSERT_NE(told, en(kTextStatisticsExportFailed));
        boxes().expect(QStringLiteral("WarnBox"), 1, told);
        LogCapture log;
        {
            ScopedFileSizeLimit fills(1536 * 1024);
            ASSERT_TRUE(fills.active());
            screen->button(326)->click();
        }
        EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(log.count(QLatin1String(c.logged)), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(log.count(QStringLiteral("Unknown error")), 0);
        EXPECT_EQ(pictures(), before);
        EXPECT_EQ(readFile(picture(1, 1, 0)), first);
        QDir(drive.filePath(stamp())).removeRecursively();
    }
}

TEST(InstallExportCopy, FolderOfTheDriveInsideTheInstallationIsNotCopiedIntoItself)
{
    QTemporaryDir install;
    ASSERT_TRUE(writeFile(install.filePath(QStringLiteral("a.txt")), "a"));
    const QString drive = install.filePath(QStringLiteral("usb"));
    QDir().mkpath(drive);
    const InstallExport::Result r = InstallExport::copyToDrive(install.path(), drive, QStringLiteral("s"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.files, 1);
}

// ---- the disk failing a flush or a removal under the copy ------------------------------

// An installation with a package of another kind pending, and a zip package
// on the drive, each run laid out afresh.
class PlacingFault : public ::testing::Test {
protected:
    void SetUp() override
    {
        zip = CraftedPackages::make(QStringLiteral(".zip"), 1000);
        ASSERT_FALSE(zip.isEmpty());
        source = drive.filePath(QStringLiteral("V17.zip"));
        ASSERT_TRUE(writeFile(source, zip));
        installWriteFailureTexts();
        installUpdateTexts();
    }
    void layOut()
    {
        for (const QString& e : packages())
            QFile::remove(install.filePath(e));
        ASSERT_TRUE(writeFile(install.filePath(QStringLiteral("newupdate.tar.gz")), kEarlier));
    }
    // Every "newupdate" entry of the installation.
    QStringList packages() const
    {
        return QDir(install.path())
            .entryList({QStringLiteral("newupdate*")}, QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
    }
    // The package pending before is the only one, as it was.
    void earlierOnly()
    {
        EXPECT_EQ(packages(), QStringList{"newupdate.tar.gz"});
        EXPECT_EQ(readFile(install.filePath(QStringLiteral("newupdate.tar.gz"))), kEarlier);
    }
    // What the USB update's message says of a failed copy.
    static QString told(const UpdatePackage::Result& r)
    {
        return withWriteFailure(failureText(kTextUpdateCopyFailed, r.refusal), r.failure);
    }

    const QByteArray kEarlier = "the package pending before";
    QTemporaryDir drive;
    QTemporaryDir install;
    QString source;
    QByteArray zip;
};

// A flush the disk fails (EIO) at any flush of the copy, those of the folder
// after each rename too: the copy fails, the message names a file that
// cannot be written, as a group's backup does, and the package pending
// before stays the only one; only the flush after the last rename, once the
// earlier package made way, leaves none (the new one is taken back).
TEST_F(PlacingFault, AFlushTheDiskFailsFailsTheCopyAndLeavesNoSecondPackage)
{
    layOut();
    failSyncArm(0);
    const UpdatePackage::Result whole = UpdatePackage::copyChecked(source, install.path());
    const int flushes = failSyncDisarm();
    ASSERT_TRUE(whole.ok) << whole.error.toStdString();
    ASSERT_EQ(packages(), QStringList{"newupdate.zip"});
    EXPECT_GE(flushes, 3) << "the package's data, and its folder after each of its two renames";
    for (int n = 1; n <= flushes; ++n) {
        SCOPED_TRACE(QStringLiteral("flush %1 of %2 fails").arg(n).arg(flushes).toStdString());
        layOut();
        LogCapture log(LogCapture::PassOn::Nothing);
        failSyncArm(n);
        const UpdatePackage::Result r = UpdatePackage::copyChecked(source, install.path());
        failSyncDisarm();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure.reason, WriteFailure::Reason::Other);
        EXPECT_TRUE(told(r).endsWith(QLatin1Char('\n') + tr_id(kTextCannotWrite))) << told(r).toStdString();
        EXPECT_TRUE(r.error.contains(QStringLiteral("Input/output error"))) << r.error.toStdString();
        if (n < flushes)
            earlierOnly();
        else
            EXPECT_EQ(packages(), QStringList());
    }
}

// A package of another kind pending that the disk refuses to remove (EIO at
// its removal): the copy fails with the reason and takes its own package
// back, so the earlier one stays the only one pending, not a second beside
// it.
TEST_F(PlacingFault, AnEarlierPackageThatCannotBeRemovedFailsTheCopyAndStaysTheOnlyOne)
{
    layOut();
    LogCapture log(LogCapture::PassOn::Nothing);
    failCallArm("unlink", 1, EIO, 0);
    const UpdatePackage::Result r = UpdatePackage::copyChecked(source, install.path());
    failCallDisarm();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(install.filePath(QStringLiteral("newupdate.tar.gz")) +
                                 QStringLiteral(" cannot be removed: Input/output error")))
        << r.error.toStdString();
    EXPECT_EQ(r.failure.reason, WriteFailure::Reason::Other);
    EXPECT_TRUE(told(r).endsWith(QLatin1Char('\n') + tr_id(kTextCannotWrite))) << told(r).toStdString();
    earlierOnly();
}

// A package a cut left whole under its ready name, at the start, beside a
// pending one the disk refuses to remove: it goes, logged, and the earlier
// one stays the only one pending.
TEST_F(PlacingFault, AReadyPackageThatCannotTakeTheEarlierOnesPlaceGoesAtTheStart)
{
    layOut();
    ASSERT_TRUE(writeFile(install.filePath(QStringLiteral("newupdate.zip.ready")), zip));
    LogCapture log(LogCapture::PassOn::Nothing);
    failCallArm("unlink", 1, EIO, 0);
    PendingPackage::recover(install.path());
    failCallDisarm();
    earlierOnly();
    EXPECT_EQ(log.count(QStringLiteral("does not become pending")), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
}

} // namespace
