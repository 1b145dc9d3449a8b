// A parameter group end to end on the real main window: back up, change the
// regions, the templates and the parameters, restore, restart. The window
// comes back with the backup's state. The start after a cut-short restore,
// delete or package copy, and the factory reset after a Confirm that left
// template work queued.

#include "tests/settings/SettingsWindowTest.h"

#include "mainwindow/IOStatusWidget.h"
#include "mainwindow/StartupDatabases.h"
#include "platform/FileSteps.h"
#include "platform/PlatformPaths.h"
#include "settings/ParaGroupStore.h"
#include "startup/Globals.h"
#include "startup/ParaGroupList.h"
#include "startup/ParaGroupSwap.h"
#include "startup/WizardPara.h"
#include "tests/settings/CraftedPackages.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedValue.h"
#include "tests/support/StoreFiles.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/Edit.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <cstring>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

namespace {

QString en(int id) { return gaLanStr[id][1]; }

// Every file of the items a group holds, with its bytes.
QMap<QString, QByteArray> files(const QString& root, const QStringList& items)
{
    QMap<QString, QByteArray> out;
    for (const QString& item : items) {
        const QString path = root + QLatin1Char('/') + item;
        QStringList found;
        if (QFileInfo(path).isFile())
            found << path;
        QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        for (const QString& f : found) {
            QFile file(f);
            file.open(QIODevice::ReadOnly);
            out[f.mid(root.size() + 1)] = file.readAll(); // relative to root
        }
    }
    return out;
}

void execSql(const QString& sql)
{
    {
        QSqlDatabase db = StartupDatabases::open(QStringLiteral("change"), QStringLiteral("PARAM.db"));
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("change"));
}

TEST_F(SettingsCycleTest, RestoredGroupIsWhatTheWindowRestartsWith)
{
    startWindow({}, false);
    ASSERT_NE(window, nullptr);
    window->show();
    WizardParaWidget* screen = openSettings(window.get());
    ASSERT_NE(screen, nullptr);
    const QStringList items = ParaGroupStore::items(numCamera, gDNum);
    const int exposure = gpWPara->p(0);
    const QStringList regions = regionRows();
    ASSERT_FALSE(regions.isEmpty());

    // Back up.
    screen->groupName->setText(QStringLiteral("mouldA"));
    boxes().expect(QStringLiteral("ChooseBox"), 1, en(283).left(15));
    screen->button(182)->click();
    ASSERT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
    const QMap<QString, QByteArray> group = files(QStringLiteral("paraGroup/mouldA"), items);
    ASSERT_TRUE(group.contains(QStringLiteral("PARAM.db")));
    ASSERT_GT(group.size(), 1) << "templates were saved";

    // Change the parameters, the regions and the templates.
    setStoredParameter(0, exposure + 7);
    execSql(QStringLiteral("DELETE FROM cammer1"));
    for (const QString& f : files(QStringLiteral("."), items).keys())
        if (f != QLatin1String("PARAM.db")) {
            QFile file(f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("changed");
        }
    ASSERT_NE(files(QStringLiteral("."), items), group);

    // Restore and restart.
    *gpWParaBak = *gpWPara;
    screen->show();
    screen->groupSelector->setCurrentIndex(screen->groupSelector->findText(QStringLiteral("mouldA")));
    boxes().expect(QStringLiteral("ChooseBox"), 1, en(285).left(15));
    port().expect(QStringLiteral("exec: reboot"));
    screen->button(183)->click();
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
    EXPECT_EQ(files(QStringLiteral("."), items), group) << "byte for byte";

    stop();
    launchWindow({}, false);
    EXPECT_EQ(gpWPara->p(0), exposure);
    EXPECT_EQ(regionRows(), regions);
    EXPECT_EQ(gpWPara->p(307), 1) << "the restored group is current";
    QMap<QString, QByteArray> templates = files(QStringLiteral("."), items);
    QMap<QString, QByteArray> saved = group;
    templates.remove(QStringLiteral("PARAM.db"));
    saved.remove(QStringLiteral("PARAM.db"));
    EXPECT_EQ(templates, saved);
}

// A restore cut short in the middle of its swap (the first staged item has
// just taken its name): the next start completes it before it reads
// PARAM.db, and the operation record says so.
TEST_F(SettingsCycleTest, RestoreCutShortWhileSwappingIsCompletedByTheNextStart)
{
    startWindow({}, false);
    ASSERT_NE(window, nullptr);
    const QStringList items = ParaGroupStore::items(numCamera, gDNum);
    const int exposure = gpWPara->p(0);
    ASSERT_EQ(ParaGroupStore().backup(QStringLiteral("mouldA"), numCamera, gDNum), ParaGroupStore::Result::Ok);
    const QMap<QString, QByteArray> group = files(QStringLiteral("paraGroup/mouldA"), items);
    setStoredParameter(0, exposure + 7);
    for (const QString& f : files(QStringLiteral("."), items).keys())
        if (f != QLatin1String("PARAM.db")) {
            QFile file(f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("changed");
        }

    struct CutShort {};
    FileSteps::setHook([](const char* step) {
        if (std::strcmp(step, "group swap: staged item in") == 0)
            throw CutShort{};
    });
    bool cut = false;
    try {
        ParaGroupStore().restore(QStringLiteral("mouldA"), numCamera, gDNum);
    } catch (const CutShort&) {
        cut = true;
    }
    FileSteps::setHook(nullptr);
    ASSERT_TRUE(cut);
    ASSERT_NE(files(QStringLiteral("."), items), group) << "the swap is half done";

    stop();
    launchWindow({}, false);
    EXPECT_EQ(gpWPara->p(0), exposure);
    EXPECT_EQ(files(QStringLiteral("."), items), group);
    EXPECT_FALSE(QFileInfo::exists(ParaGroupSwap::journalFile(QStringLiteral("."))));
    const QStringList remarks = StoreFiles::column(QStringLiteral("RECORD.db"), QStringLiteral("SELECT remarks FROM RECORD"));
    QString line = gaLanStr[ParaGroupSwap::kTextSwapFinished][gLan];
    EXPECT_TRUE(remarks.contains(line.replace(QStringLiteral("%1"), QStringLiteral("mouldA"))))
        << remarks.join(QLatin1Char('|')).toStdString();
}

// What the factory reset's first package rename finds (from it on the
// package is whole under a name the start puts in place): the template work
// still queued and the region tables on disk at that instant.
struct AtPackageRename {
    static WizardParaWidget* screen;
    static int renames;
    static int pending;
    static QStringList rows;
    static void hook(const char* step)
    {
        if (std::strcmp(step, "part file: renamed over its name") != 0 || renames++ > 0)
            return;
        pending = screen->pendingRetrainSteps();
        rows = regionRows();
    }
};
WizardParaWidget* AtPackageRename::screen = nullptr;
int AtPackageRename::renames = 0;
int AtPackageRename::pending = -1;
QStringList AtPackageRename::rows;

// A factory reset right after a Confirm that left template work queued: the
// work is on the disk before the factory package takes its name, so that
// nothing writes the old installation's regions after the package that
// replaces it is in place.
TEST_F(SettingsCycleTest, FactoryResetFinishesTheQueuedTemplateWorkBeforeItsPackageIsInPlace)
{
    QStringList before;
    WizardParaWidget* screen = confirmWithQueuedRetrain(&before);
    ASSERT_NE(screen, nullptr);
    const QByteArray factoryPackage = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000);
    ASSERT_FALSE(factoryPackage.isEmpty());
    ASSERT_TRUE(StoreFiles::writeFile(QStringLiteral("paraGroup/default/20clearsh.tar.gz"), factoryPackage));
    openSettings(window.get());
    AtPackageRename::screen = screen;
    AtPackageRename::renames = 0;
    FileSteps::setHook(AtPackageRename::hook);
    boxes().expect(QStringLiteral("ChooseBox"), 1, en(551) + QLatin1Char('?'));
    port().expect(QStringLiteral("exec: sync"));
    port().expect(QStringLiteral("exec: reboot"));
    screen->button(551)->click();
    FileSteps::setHook(nullptr);
    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
    EXPECT_EQ(StoreFiles::readFile(QStringLiteral("newupdate.tar.gz")), factoryPackage);
    ASSERT_GE(AtPackageRename::renames, 1);
    EXPECT_EQ(AtPackageRename::pending, 0) << "template work was still queued when the package took its name";
    EXPECT_EQ(screen->pendingRetrainSteps(), 0);
    const QStringList after = regionRows();
    EXPECT_NE(after, before);
    EXPECT_EQ(AtPackageRename::rows, after);
}

// What a delete or a package copy cut short left is gone after the next
// start, and no group is listed that was not whole. A package that a cut
// left whole but not yet in place becomes the one pending package; an
// earlier back-up that a cut left set aside takes its name back.
TEST_F(SettingsCycleTest, StartRemovesWhatACutDeleteAndACutPackageCopyLeft)
{
    startWindow({}, false);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(ParaGroupStore().backup(QStringLiteral("mouldA"), numCamera, gDNum), ParaGroupStore::Result::Ok);
    QStringList kept = ParaGroupStore().groups();
    ASSERT_EQ(kept.removeAll(QStringLiteral("mouldA")), 1);
    ASSERT_TRUE(QDir().rename(QStringLiteral("paraGroup/mouldA"), QStringLiteral("paraGroup/.mouldA.deleted")));
    ASSERT_TRUE(StoreFiles::writeFile(QStringLiteral("newupdate.tar.gz"), "pending"));
    ASSERT_TRUE(StoreFiles::writeFile(QStringLiteral("newupdate.tar.gz.part"), "half a pack"));
    ASSERT_TRUE(StoreFiles::writeFile(QStringLiteral("newupdate.zip.part"), "half"));
    // A back-up of the installation cut short, beside it.
    const QFileInfo install(PlatformPaths::instance().absoluteInstallDir());
    const QString backupPart =
        install.absolutePath() + QLatin1Char('/') + install.fileName() + QStringLiteral("-2026-01-01-08:00:00.tar.gz.part");
    ASSERT_TRUE(StoreFiles::writeFile(backupPart, "half a back-up"));
    const QString backup =
        install.absolutePath() + QLatin1Char('/') + install.fileName() + QStringLiteral("-2025-12-01-08:00:00.tar.gz");
    ASSERT_TRUE(StoreFiles::writeFile(backup + QStringLiteral(".old"), "earlier back-up"));
    ASSERT_TRUE(StoreFiles::writeFile(QStringLiteral("newupdate.zip.ready"), "asked for last"));
    // Small files whose write was cut between the temporary's name and the
    // rename; beside them files of the same look that the program does not own.
    const QStringList temporaries{"sysadd.txt.~mm-tmp-aB3dE9", "alarmstate.json.~mm-tmp-Zq81Kx",
                                  "cnt_net/config.json.~mm-tmp-k2J9aa", "restime.txt.~mm-tmp-QQ12zz"};
    const QStringList foreign{"sysadd.txt.bak", "sysadd.txt.~mm-tmp-aB3dE", "notes.txt.~mm-tmp-aB3dE9",
                              "cnt_net/other.json.~mm-tmp-k2J9aa", "sysadd.txt.aB3dE9", "PARAM.db.backup"};
    for (const QString& f : temporaries + foreign)
        ASSERT_TRUE(StoreFiles::writeFile(f, "cut"));
    // A folder and links of a temporary's name: the folder and whatever a
    // link points to stay.
    ASSERT_TRUE(StoreFiles::writeFile(QStringLiteral("restime.txt.~mm-tmp-Dir123/inside.txt"), "kept"));
    ASSERT_TRUE(StoreFiles::writeFile(QStringLiteral("linked/target.txt"), "kept"));
    ASSERT_TRUE(QFile::link(QStringLiteral("linked/target.txt"), QStringLiteral("sysadd.txt.~mm-tmp-Link12")));
    ASSERT_TRUE(QFile::link(QStringLiteral("linked"), QStringLiteral("alarmstate.json.~mm-tmp-Link34")));

    stop();
    launchWindow({}, false);
    for (const QString& f : temporaries)
        EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
    for (const QString& f : foreign)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    EXPECT_EQ(StoreFiles::readFile(QStringLiteral("restime.txt.~mm-tmp-Dir123/inside.txt")), QByteArray("kept"));
    EXPECT_EQ(StoreFiles::readFile(QStringLiteral("linked/target.txt")), QByteArray("kept"));
    EXPECT_FALSE(QFileInfo(QStringLiteral("sysadd.txt.~mm-tmp-Link12")).isSymLink()) << "the link alone goes";
    EXPECT_FALSE(QFileInfo::exists(backupPart));
    EXPECT_FALSE(QFileInfo::exists(backup + QStringLiteral(".old")));
    EXPECT_EQ(StoreFiles::readFile(backup), QByteArray("earlier back-up"));
    QFile::remove(backup);
    EXPECT_EQ(QDir(QStringLiteral("paraGroup")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              kept);
    EXPECT_EQ(QDir(QStringLiteral(".")).entryList({QStringLiteral("newupdate*")}, QDir::Files | QDir::Hidden),
              QStringList{"newupdate.zip"});
    EXPECT_EQ(StoreFiles::readFile(QStringLiteral("newupdate.zip")), QByteArray("asked for last"));
}

// The group the status strip names, "default" included, and what sysadd.txt
// and the screen's copy of the record hold agree with it.
QString groupInUse()
{
    const int position = gpWPara->p(307);
    EXPECT_EQ(StoreFiles::readFile(QStringLiteral("sysadd.txt")).trimmed().toInt(), position) << "stored";
    EXPECT_EQ(gpWParaBak->p(307), position) << "a Confirm would bring another position back";
    const QString name = ParaGroupList::at(position);
    EXPECT_EQ(IOStatusWidget::groupName(position), name == QLatin1String("default") ? QString() : name);
    return name;
}

void pick(WizardParaWidget* screen, const QString& group)
{
    const int index = screen->groupSelector->findText(group);
    ASSERT_GE(index, 0) << group.toStdString();
    screen->groupSelector->setCurrentIndex(index);
}

// Parameter 307 is a position in the group list: whatever changes the list,
// it keeps naming the group whose parameters are loaded.
TEST_F(SettingsCycleTest, GroupInUseKeepsItsNameWhenTheListChanges)
{
    startWindow({}, false);
    ASSERT_NE(window, nullptr);
    for (const char* name : {"a", "b", "c"})
        ASSERT_EQ(ParaGroupStore().backup(QLatin1String(name), numCamera, gDNum), ParaGroupStore::Result::Ok);
    ASSERT_EQ(ParaGroupList::names(), (QStringList{"a", "b", "c", "default"}));
    gpWPara->p(307) = 1;
    ASSERT_TRUE(gpWPara->SaveAddFile());
    window->show();
    WizardParaWidget* screen = openSettings(window.get());
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(groupInUse(), QStringLiteral("b"));

    // A group listed before it is deleted.
    pick(screen, QStringLiteral("a"));
    boxes().expect(QStringLiteral("ChooseBox"), 1, en(287).left(15));
    screen->button(184)->click();
    ASSERT_EQ(ParaGroupList::names(), (QStringList{"b", "c", "default"}));
    EXPECT_EQ(groupInUse(), QStringLiteral("b"));

    // A backup refused (a link took its name meanwhile), its name listed
    // now: the group in use stays.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), QStringLiteral("paraGroup/zlinked")));
    screen->groupName->setText(QStringLiteral("zlinked"));
    boxes().expect(QStringLiteral("ChooseBox"), 1, en(283).left(15));
    boxes().expect(QStringLiteral("WarnBox"), 1, QStringLiteral("zlinked"));
    screen->button(182)->click();
    ASSERT_EQ(ParaGroupList::names(), (QStringList{"b", "c", "default", "zlinked"}));
    EXPECT_EQ(groupInUse(), QStringLiteral("b"));
    ASSERT_TRUE(QFile::remove(QStringLiteral("paraGroup/zlinked")));

    // A backup under a name that sorts first: the saved group is in use.
    openSettings(window.get());
    screen->groupName->setText(QStringLiteral("0first"));
    boxes().expect(QStringLiteral("ChooseBox"), 1, en(283).left(15));
    screen->button(182)->click();
    ASSERT_EQ(ParaGroupList::names(), (QStringList{"0first", "b", "c", "default"}));
    EXPECT_EQ(groupInUse(), QStringLiteral("0first"));

    // The group in use is deleted: the factory group is named, which the
    // strip does not show.
    openSettings(window.get());
    pick(screen, QStringLiteral("0first"));
    boxes().expect(QStringLiteral("ChooseBox"), 1, en(287).left(15));
    screen->button(184)->click();
    EXPECT_EQ(groupInUse(), QStringLiteral("default"));
    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();

    // The next start reads the same group.
    stop();
    launchWindow({}, false);
    EXPECT_EQ(ParaGroupList::at(gpWPara->p(307)), QStringLiteral("default"));
}

// The strip reads the group list the group operations read: a groups folder
// that is a link names no group.
TEST_F(SettingsCycleTest, StripNamesNoGroupOfALinkedGroupsFolder)
{
    startWindow({}, false);
    ASSERT_NE(window, nullptr);
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(elsewhere.path()).mkpath(QStringLiteral("mouldX")));
    ASSERT_TRUE(QDir(QStringLiteral("paraGroup")).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), QStringLiteral("paraGroup")));
    EXPECT_EQ(IOStatusWidget::groupName(0), QString()) << "a group the operations refuse";
    EXPECT_TRUE(ParaGroupStore().groups().isEmpty());
}

// A backup that runs out of space says so on the screen, in the screen's
// language, and in the log; the list and the group in use stay as they were.
// The full disk is the process's file-size limit: a write past it fails
// with EFBIG (SIGXFSZ ignored), the way a write on a full disk fails.
TEST_F(SettingsCycleTest, BackupOutOfSpaceNamesTheReason)
{
    startWindow({}, false);
    ASSERT_NE(window, nullptr);
    const QString folder = ParaGroupStore::templateFolder(1, 1);
    ASSERT_TRUE(StoreFiles::writeFile(folder + QStringLiteral("/template9.bmp"), StoreFiles::picture(QByteArray(4 << 20, 'x'))));
    const QStringList before = ParaGroupList::names();
    window->show();
    WizardParaWidget* screen = openSettings(window.get());
    ASSERT_NE(screen, nullptr);
    ParaGroupSwap::installTexts();
    for (const int language : {1, 0}) {
        const ScopedValue<int> lan(gLan, language);
        const QString reason = gaLanStr[ParaGroupSwap::kTextNoSpace][language];
        ASSERT_FALSE(reason.isEmpty());
        openSettings(window.get());
        screen->groupName->setText(QStringLiteral("full"));
        boxes().expect(QStringLiteral("ChooseBox"), 1);
        boxes().expect(QStringLiteral("WarnBox"), 1, reason);
        LogCapture log(LogCapture::PassOn::Nothing);
        {
            struct rlimit saved {};
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = saved;
            small.rlim_cur = 1 << 20;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
            screen->button(182)->click();
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
        }
        EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("no space left on the disk"))) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << "the system's reason";
        EXPECT_EQ(ParaGroupList::names(), before);
    }
}

} // namespace
