// A parameter group end to end on the real main window: back up, change the
// regions, the templates and the parameters, restore, restart. The window
// comes back with the backup's state. The start after a cut-short restore,
// delete or package copy, and the factory reset after a Confirm that left
// template work queued.

#include "tests/settings/SettingsWindowTest.h"

#include "mainwindow/StartupDatabases.h"
#include "platform/FileSteps.h"
#include "platform/PlatformPaths.h"
#include "settings/ParaGroupStore.h"
#include "startup/Globals.h"
#include "startup/ParaGroupSwap.h"
#include "startup/WizardPara.h"
#include "tests/support/StoreFiles.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/Edit.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <cstring>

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
    ASSERT_TRUE(StoreFiles::writeFile(QStringLiteral("paraGroup/default/20clearsh.tar.gz"), "factory package"));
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
    EXPECT_EQ(StoreFiles::readFile(QStringLiteral("newupdate.tar.gz")), QByteArray("factory package"));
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

    stop();
    launchWindow({}, false);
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

} // namespace
