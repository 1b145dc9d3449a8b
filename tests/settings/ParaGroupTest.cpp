// Parameter groups: the store's copies, swaps and refusals on a real
// installation folder, and the screen's backup, restore, delete and factory
// reset with the shared boxes answered by a script and the machine seam
// recording.

#include "platform/PlatformPaths.h"
#include "settings/ParaGroupStore.h"
#include "settings/UpdateTexts.h"
#include "startup/ParaGroupSwap.h"
#include "startup/WriteFailureTexts.h"
#include "tests/settings/CraftedPackages.h"
#include "tests/settings/ScreenFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/StoreFiles.h"

#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/Edit.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QTemporaryDir>

#include <functional>

namespace {

using Result = ParaGroupStore::Result;

QString en(int id) { return gaLanStr[id][1]; }

// Every file below a folder with its bytes, by relative path.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        const QString rel = QDir(root).relativeFilePath(path);
        out[rel] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<dir>");
    }
    return out;
}

// An installation with PARAM.db and template folders for `cameras` x `detections`.
void fillInstallation(const ScopedInstallDir& dir, int cameras, int detections, const QByteArray& tag)
{
    dir.write(QStringLiteral("PARAM.db"), StoreFiles::parameters("param " + tag));
    for (int c = 1; c <= cameras; ++c)
        for (int d = 1; d <= detections; ++d) {
            const QString f = ParaGroupStore::templateFolder(c, d);
            dir.write(f + QStringLiteral("/template0.bmp"), StoreFiles::picture("template " + f.toLatin1() + ' ' + tag));
            dir.write(f + QStringLiteral("/mask/Mask.bmp"), "mask " + tag);
        }
}

class ParaGroupStoreTest : public ::testing::Test {
protected:
    ScopedInstallDir dir;
    ParaGroupStore store{dir.path()};
};

TEST_F(ParaGroupStoreTest, BackupOfOneCameraWithTwoDetectionsCopiesItsTemplatesAndTheDatabase)
{
    fillInstallation(dir, 2, 4, "A");
    ASSERT_EQ(store.backup(QStringLiteral("mould-1"), 1, 2), Result::Ok);
    const QMap<QString, QByteArray> group = snapshot(dir.file(QStringLiteral("paraGroup/mould-1")));
    EXPECT_EQ(group.keys(), (QStringList{"PARAM.db", "cammer11", "cammer11/mask", "cammer11/mask/Mask.bmp",
                                         "cammer11/template0.bmp", "cammer12", "cammer12/mask",
                                         "cammer12/mask/Mask.bmp", "cammer12/template0.bmp"}));
    EXPECT_EQ(group["cammer12/template0.bmp"], StoreFiles::picture("template cammer12 A"));
    EXPECT_EQ(group["PARAM.db"], StoreFiles::parameters("param A"));
    // No staging folder is left beside the groups.
    EXPECT_EQ(store.groups(), QStringList{"mould-1"});
    EXPECT_EQ(QDir(store.groupsPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"mould-1"});
}

TEST_F(ParaGroupStoreTest, BackupOverAnExistingGroupReplacesItWhole)
{
    fillInstallation(dir, 1, 2, "A");
    ASSERT_EQ(store.backup(QStringLiteral("m"), 1, 2), Result::Ok);
    dir.write(QStringLiteral("paraGroup/m/stray.txt"), "x");
    fillInstallation(dir, 1, 2, "B");
    ASSERT_EQ(store.backup(QStringLiteral("m"), 1, 2), Result::Ok);
    const auto group = snapshot(dir.file(QStringLiteral("paraGroup/m")));
    EXPECT_FALSE(group.contains("stray.txt"));
    EXPECT_EQ(group["PARAM.db"], StoreFiles::parameters("param B"));
}

TEST_F(ParaGroupStoreTest, HostileAndProtectedNamesTouchNothing)
{
    fillInstallation(dir, 1, 2, "A");
    ASSERT_EQ(store.backup(QStringLiteral("good"), 1, 2), Result::Ok);
    dir.write(QStringLiteral("paraGroup/default/PARAM.db"), "factory");
    const auto before = snapshot(dir.path());
    const QStringList hostile{"..", ".", "a/b", " ", "*", "x;reboot", "", ".hidden", "a\\b", "$(reboot)",
                              "a b", QString(33, QLatin1Char('a')), QStringLiteral("a\nb"), QString(QChar(0))};
    for (const QString& name : hostile) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(ParaGroupStore::validName(name));
        EXPECT_EQ(store.backup(name, 1, 2), Result::BadName);
        EXPECT_EQ(store.restore(name, 1, 2), Result::BadName);
        EXPECT_EQ(store.remove(name), Result::BadName);
    }
    EXPECT_EQ(store.backup(QStringLiteral("default"), 1, 2), Result::Protected);
    EXPECT_EQ(store.remove(QStringLiteral("default")), Result::Protected);
    EXPECT_EQ(snapshot(dir.path()), before);

    for (const QString& name : {QStringLiteral("mould-A_1"), QStringLiteral("模具一"), QString(32, QLatin1Char('z'))})
        EXPECT_TRUE(ParaGroupStore::validName(name)) << name.toStdString();
}

// A group folder that is a link, or a group holding a link (a template
// folder or PARAM.db pointing elsewhere), is refused by every operation, and
// nothing on either side of the link is touched.
TEST_F(ParaGroupStoreTest, LinkedGroupsAreRefusedByEveryOperationAndNothingIsTouched)
{
    fillInstallation(dir, 1, 2, "A");
    ASSERT_EQ(store.backup(QStringLiteral("real"), 1, 2), Result::Ok);
    QTemporaryDir outside;
    const QDir out(outside.path());
    ASSERT_TRUE(QDir().mkpath(out.filePath(QStringLiteral("cammer11"))));
    ASSERT_TRUE(QDir().mkpath(out.filePath(QStringLiteral("cammer12"))));
    for (const char* f : {"PARAM.db", "cammer11/template0.bmp", "cammer12/template0.bmp"}) {
        QFile file(out.filePath(QLatin1String(f)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("outside");
    }
    const QDir groups(store.groupsPath());
    ASSERT_TRUE(QFile::link(outside.path(), groups.filePath(QStringLiteral("linked"))));
    for (const char* item : {"cammer12", "PARAM.db"}) {
        const QString name = QStringLiteral("holds-%1").arg(QLatin1String(item).left(5));
        ASSERT_TRUE(ParaGroupStore::copyTree(groups.filePath(QStringLiteral("real")), groups.filePath(name)));
        ASSERT_TRUE(ParaGroupStore::removeTree(groups.filePath(name + QLatin1Char('/') + QLatin1String(item))));
        ASSERT_TRUE(QFile::link(out.filePath(QLatin1String(item)), groups.filePath(name + QLatin1Char('/') + QLatin1String(item))));
    }
    const auto before = snapshot(dir.path());
    const auto outsideBefore = snapshot(outside.path());
    for (const QString& name : {QStringLiteral("linked"), QStringLiteral("holds-camme"), QStringLiteral("holds-PARAM")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(store.remove(name), Result::Unsafe);
        EXPECT_EQ(store.restore(name, 1, 2), Result::Unsafe);
        EXPECT_EQ(store.backup(name, 1, 2), Result::Unsafe);
        EXPECT_EQ(snapshot(dir.path()), before);
        EXPECT_EQ(snapshot(outside.path()), outsideBefore);
    }
    // The factory group as a link: no factory reset from it.
    ASSERT_TRUE(QFile::link(outside.path(), groups.filePath(QStringLiteral("default"))));
    EXPECT_EQ(store.factoryReset(dir.path()), Result::Unsafe);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("newupdate.tar.gz"))));
}

// A group that lacks a part is refused whole: no template folder of the
// installation is replaced by an empty one, no detection runs on a stand-in.
TEST_F(ParaGroupStoreTest, RestoreOfAnIncompleteGroupChangesNothing)
{
    struct Case {
        const char* name;
        std::function<void()> damage;
        Result expected;
    };
    const auto remove = [&](const char* rel) { ParaGroupStore::removeTree(dir.file(QLatin1String(rel))); };
    const QList<Case> cases = {
        {"no PARAM.db", [&] { remove("paraGroup/g/PARAM.db"); }, Result::Incomplete},
        {"no template folder", [&] { remove("paraGroup/g/cammer12"); }, Result::Incomplete},
        {"an empty template folder",
         [&] {
             remove("paraGroup/g/cammer12");
             QDir().mkpath(dir.file(QStringLiteral("paraGroup/g/cammer12")));
         },
         Result::Incomplete},
        {"a template folder without its reference template",
         [&] {
             remove("paraGroup/g/cammer12/template0.bmp");
             dir.write(QStringLiteral("paraGroup/g/cammer12/template1.bmp"), StoreFiles::picture("second"));
         },
         Result::Incomplete},
        {"an empty reference template", [&] { dir.write(QStringLiteral("paraGroup/g/cammer11/template0.bmp"), ""); },
         Result::Incomplete},
        {"no group", [&] { remove("paraGroup/g"); }, Result::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remove("paraGroup/g");
        fillInstallation(dir, 1, 2, "A");
        ASSERT_EQ(store.backup(QStringLiteral("g"), 1, 2), Result::Ok);
        fillInstallation(dir, 1, 2, "B");
        c.damage();
        const auto before = snapshot(dir.path());
        EXPECT_EQ(store.restore(QStringLiteral("g"), 1, 2), c.expected);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// A parameter database as a cut copy, an emptied file or a write over part
// of it leaves it: the bytes of StoreFiles::parameters(tag) cut to half,
// emptied, and with the page of its region table overwritten.
struct DamagedParameters {
    const char* name;
    QByteArray bytes;
};

QList<DamagedParameters> damagedParameters(const QByteArray& tag)
{
    const QByteArray whole = StoreFiles::parameters(tag);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("PARAM.db"));
    StoreFiles::writeFile(file, whole);
    const int page = StoreFiles::column(file, QStringLiteral("PRAGMA page_size")).value(0).toInt();
    const int root = StoreFiles::column(file, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'cammer1'"))
                         .value(0)
                         .toInt();
    QByteArray overwritten = whole;
    if (page > 0 && root > 1 && root * page <= whole.size())
        overwritten.replace((root - 1) * page, page, QByteArray(page, 'x'));
    return {{"cut short", whole.left(whole.size() / 2)},
            {"emptied", QByteArray()},
            {"a table overwritten", overwritten}};
}

// The rows of the installation's PARAM.db, read after SQLite's integrity check.
QStringList parameterRows(const ScopedInstallDir& dir)
{
    return StoreFiles::column(dir.file(QStringLiteral("PARAM.db")), QStringLiteral("SELECT value FROM sysparam"));
}

// A group whose PARAM.db is damaged is never restored: the restore is
// refused before anything moves, the installation's PARAM.db keeps its rows
// and the next start has nothing to finish. Whole again, the group restores.
// A backup of an installation whose PARAM.db is damaged makes no group,
// neither over one nor a new one.
TEST_F(ParaGroupStoreTest, ADamagedParameterDatabaseIsNeitherRestoredNorBackedUp)
{
    const QList<DamagedParameters> cases = damagedParameters("param A");
    ASSERT_NE(cases.last().bytes, StoreFiles::parameters("param A")) << "no region table to overwrite";
    for (const DamagedParameters& c : cases) {
        SCOPED_TRACE(c.name);
        ParaGroupStore::removeTree(store.groupsPath());
        fillInstallation(dir, 1, 2, "A");
        ASSERT_EQ(store.backup(QStringLiteral("g"), 1, 2), Result::Ok);
        fillInstallation(dir, 1, 2, "B");

        dir.write(QStringLiteral("paraGroup/g/PARAM.db"), c.bytes);
        auto before = snapshot(dir.path());
        EXPECT_EQ(store.restore(QStringLiteral("g"), 1, 2), Result::Damaged);
        EXPECT_EQ(snapshot(dir.path()), before);
        EXPECT_EQ(ParaGroupSwap::recover(dir.path()).kind, ParaGroupSwap::Outcome::Nothing);
        EXPECT_EQ(parameterRows(dir), QStringList{"param B"});

        dir.write(QStringLiteral("paraGroup/g/PARAM.db"), StoreFiles::parameters("param A"));
        dir.write(QStringLiteral("PARAM.db"), c.bytes);
        before = snapshot(dir.path());
        EXPECT_EQ(store.backup(QStringLiteral("g"), 1, 2), Result::Damaged);
        EXPECT_EQ(store.backup(QStringLiteral("h"), 1, 2), Result::Damaged);
        EXPECT_EQ(snapshot(dir.path()), before);

        // The group whole restores, over the damaged PARAM.db too.
        EXPECT_EQ(store.restore(QStringLiteral("g"), 1, 2), Result::Ok);
        EXPECT_EQ(parameterRows(dir), QStringList{"param A"});
    }
}

// A template or mask picture cut short (a copy or a write cut by a power
// loss) is no picture: a backup of an installation holding one and a
// restore of a group holding one are refused, and nothing is touched.
TEST_F(ParaGroupStoreTest, BackupAndRestoreRefuseACutShortPicture)
{
    const QByteArray whole = StoreFiles::picture(QByteArray(200, 'p'));
    struct Case {
        const char* name;
        const char* file;
        QByteArray bytes;
    };
    const QList<Case> cases = {
        {"a reference template cut short", "cammer11/template0.bmp", whole.left(whole.size() - 7)},
        {"another template cut short", "cammer12/template1.bmp", whole.left(whole.size() / 2)},
        {"an ignore mask cut to its header", "cammer12/ignorepoint.bmp", whole.left(54)},
        {"an empty ignore mask", "cammer11/ignorepoint.bmp", QByteArray()},
        {"a template that is no picture", "cammer12/template2.bmp", QByteArray("template")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* rel : {"paraGroup", "cammer11", "cammer12"})
            ParaGroupStore::removeTree(dir.file(QLatin1String(rel)));
        fillInstallation(dir, 1, 2, "A");
        ASSERT_EQ(store.backup(QStringLiteral("g"), 1, 2), Result::Ok);
        fillInstallation(dir, 1, 2, "B");

        // Restore: the damaged picture in the group.
        dir.write(QStringLiteral("paraGroup/g/") + QLatin1String(c.file), c.bytes);
        auto before = snapshot(dir.path());
        EXPECT_EQ(store.restore(QStringLiteral("g"), 1, 2), Result::Incomplete);
        EXPECT_EQ(snapshot(dir.path()), before);

        // Backup: the damaged picture in the installation, over the group
        // and as a new group.
        dir.write(QLatin1String(c.file), c.bytes);
        before = snapshot(dir.path());
        EXPECT_EQ(store.backup(QStringLiteral("g"), 1, 2), Result::Incomplete);
        EXPECT_EQ(store.backup(QStringLiteral("h"), 1, 2), Result::Incomplete);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
    // The same pictures whole pass both ways.
    for (const char* rel : {"cammer11", "cammer12"})
        ParaGroupStore::removeTree(dir.file(QLatin1String(rel)));
    fillInstallation(dir, 1, 2, "C");
    dir.write(QStringLiteral("cammer12/template1.bmp"), whole);
    dir.write(QStringLiteral("cammer12/ignorepoint.bmp"), whole);
    ASSERT_EQ(store.backup(QStringLiteral("h"), 1, 2), Result::Ok);
    EXPECT_EQ(store.restore(QStringLiteral("h"), 1, 2), Result::Ok);
}

// A delete takes the group out of the list in one rename; what a cut left
// under the hidden name is never listed and goes at the next start.
TEST_F(ParaGroupStoreTest, DeleteLeavesNothingBehindAndTheStartRemovesACutDeletesRemains)
{
    fillInstallation(dir, 1, 2, "A");
    ASSERT_EQ(store.backup(QStringLiteral("g"), 1, 2), Result::Ok);
    ASSERT_EQ(store.backup(QStringLiteral("h"), 1, 2), Result::Ok);
    ASSERT_EQ(store.remove(QStringLiteral("g")), Result::Ok);
    const QDir groups(store.groupsPath());
    EXPECT_EQ(groups.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"h"});

    // A delete cut short while removing: part of the group left aside.
    ASSERT_TRUE(QDir().rename(groups.filePath(QStringLiteral("h")), groups.filePath(QStringLiteral(".h.deleted"))));
    ParaGroupStore::removeTree(groups.filePath(QStringLiteral(".h.deleted/cammer11")));
    EXPECT_EQ(store.groups(), QStringList());
    EXPECT_FALSE(store.exists(QStringLiteral("h")));
    EXPECT_EQ(store.restore(QStringLiteral("h"), 1, 2), Result::Missing);
    ParaGroupSwap::recover(dir.path());
    EXPECT_EQ(groups.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// "./paraGroup" itself a link, to a folder outside the installation or
// inside it, or to nothing: no operation lists, writes, empties or installs
// from it, and the start-up leaves what lies behind it alone.
TEST_F(ParaGroupStoreTest, LinkedGroupsFolderIsRefusedByEveryOperationAndNothingIsTouched)
{
    QTemporaryDir outside;
    struct Case {
        const char* name;
        QString target;
    };
    const QList<Case> cases = {
        {"a folder outside", outside.path() + QStringLiteral("/groups")},
        {"a folder inside the installation", dir.file(QStringLiteral("elsewhere"))},
        {"nothing", outside.path() + QStringLiteral("/missing")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParaGroupStore::removeTree(store.groupsPath());
        ParaGroupStore::removeTree(c.target);
        fillInstallation(dir, 1, 2, "A");
        if (!c.target.endsWith(QLatin1String("missing"))) {
            // A whole group "g" with the remains of cut operations beside it.
            ASSERT_EQ(store.backup(QStringLiteral("g"), 1, 2), Result::Ok);
            ASSERT_EQ(store.backup(QStringLiteral("gone"), 1, 2), Result::Ok);
            ASSERT_TRUE(QDir().rename(dir.file(QStringLiteral("paraGroup/gone")), dir.file(QStringLiteral("paraGroup/.gone.deleted"))));
            ASSERT_TRUE(ParaGroupStore::copyTree(dir.file(QStringLiteral("paraGroup/g")), dir.file(QStringLiteral("paraGroup/.old.old"))));
            ASSERT_TRUE(QDir().rename(store.groupsPath(), c.target));
        }
        ASSERT_TRUE(QFile::link(c.target, store.groupsPath()));
        fillInstallation(dir, 1, 2, "B");
        const auto installation = snapshot(dir.path());
        const auto behind = snapshot(QFileInfo(c.target).absolutePath());

        EXPECT_FALSE(store.groupsFolderSafe());
        EXPECT_EQ(store.groups(), QStringList());
        EXPECT_FALSE(store.exists(QStringLiteral("g")));
        EXPECT_EQ(store.backup(QStringLiteral("g"), 1, 2), Result::Unsafe);
        EXPECT_EQ(store.backup(QStringLiteral("new"), 1, 2), Result::Unsafe);
        EXPECT_EQ(store.restore(QStringLiteral("g"), 1, 2), Result::Unsafe);
        EXPECT_EQ(store.remove(QStringLiteral("g")), Result::Unsafe);
        EXPECT_EQ(store.factoryReset(dir.path()), Result::Unsafe);
        EXPECT_EQ(ParaGroupSwap::recover(dir.path()).kind, ParaGroupSwap::Outcome::Nothing);

        EXPECT_EQ(snapshot(dir.path()), installation);
        EXPECT_EQ(snapshot(QFileInfo(c.target).absolutePath()), behind);
        EXPECT_FALSE(QFileInfo::exists(outside.path() + QStringLiteral("/missing")));
        QFile::remove(store.groupsPath());
    }
}

TEST_F(ParaGroupStoreTest, RestoreSwapsInOnlyTheGroupsDatabaseAndTemplates)
{
    fillInstallation(dir, 1, 2, "A");
    ASSERT_EQ(store.backup(QStringLiteral("g"), 1, 2), Result::Ok);
    const auto saved = snapshot(dir.path());
    dir.write(QStringLiteral("paraGroup/g/update.sh"), "reboot");
    fillInstallation(dir, 1, 2, "B");
    dir.write(QStringLiteral("cammer12/extra.bmp"), "new");
    ASSERT_EQ(store.restore(QStringLiteral("g"), 1, 2), Result::Ok);
    auto after = snapshot(dir.path());
    after.remove(QStringLiteral("paraGroup/g/update.sh"));
    EXPECT_EQ(after, saved);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("update.sh"))));
}

// The settings screen's group operations.
class ParaGroupScreenTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        agreeRecordsWithTheScreen();
        fillInstallation(dir_, 1, 2, "A");
        dir_.write(QStringLiteral("paraGroup/default/PARAM.db"), "factory");
        factoryPackage_ = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000);
        ASSERT_FALSE(factoryPackage_.isEmpty());
        dir_.write(QStringLiteral("paraGroup/default/20clearsh.tar.gz"), factoryPackage_);
        screen->ParaGroupUpdateList();
    }
    void click(int textId) { screen->button(textId)->click(); }
    void select(const QString& name)
    {
        screen->groupSelector->setCurrentIndex(screen->groupSelector->findText(name));
    }
    QStringList listed() const
    {
        QStringList out;
        for (int i = 0; i < screen->groupSelector->count(); ++i)
            out << screen->groupSelector->itemText(i);
        return out;
    }
    QByteArray factoryPackage_;
    ScopedValue<int> cams_{numCamera, 1};
    ScopedValue<int> dets_{gDNum, 2};
    RecordingSystemPort& port = RecordingSystemPort::current();
};

TEST_F(ParaGroupScreenTest, BackupMakesTheGroupCurrentAndStoresItsIndex)
{
    screen->groupName->setText(QStringLiteral("mould"));
    boxes_->expect(QStringLiteral("ChooseBox"), 1, en(283).left(15));
    click(182);
    EXPECT_EQ(listed(), (QStringList{"default", "mould"}));
    EXPECT_EQ(gpWPara->p(307), 1);
    EXPECT_EQ(dir_.read(QStringLiteral("sysadd.txt")).trimmed(), QByteArray("1"));
    EXPECT_EQ(screen->groupName->text(), QStringLiteral("mould"));
    EXPECT_TRUE(QFileInfo(dir_.file(QStringLiteral("paraGroup/mould/cammer12"))).isDir());

    // The same name again asks before it replaces the group (the screen
    // reopened: the editing copy is the live record again).
    edited_ = live_;
    boxes_->expect(QStringLiteral("ChooseBox"), 1, en(283).left(15));
    boxes_->expect(QStringLiteral("ChooseBox"), 0, en(284).left(15));
    dir_.write(QStringLiteral("PARAM.db"), StoreFiles::parameters("changed"));
    click(182);
    EXPECT_EQ(dir_.read(QStringLiteral("paraGroup/mould/PARAM.db")), StoreFiles::parameters("param A"));
    EXPECT_EQ(boxes_->remaining(), 0);
}

TEST_F(ParaGroupScreenTest, HostileOrFactoryNamesAreRefusedBeforeAnyQuestion)
{
    for (const QString& name : {QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral(" "),
                                QStringLiteral("*"), QStringLiteral("x;reboot"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        screen->groupName->setText(name);
        boxes_->expect(QStringLiteral("WarnBox"), 0, en(282).left(15));
        click(182);
        EXPECT_EQ(boxes_->remaining(), 0);
    }
    screen->groupName->setText(QStringLiteral("default"));
    boxes_->expect(QStringLiteral("WarnBox"), 0, QStringLiteral("default"));
    click(182);
    EXPECT_EQ(listed(), QStringList{"default"});
    EXPECT_EQ(dir_.read(QStringLiteral("paraGroup/default/PARAM.db")), QByteArray("factory"));

    // Deleting the factory group is refused too.
    select(QStringLiteral("default"));
    boxes_->expect(QStringLiteral("WarnBox"), 0, QStringLiteral("default"));
    click(184);
    EXPECT_EQ(listed(), QStringList{"default"});
    EXPECT_TRUE(port.calls().isEmpty());
}

TEST_F(ParaGroupScreenTest, RestoreReplacesTheFilesStoresTheIndexAndReboots)
{
    ASSERT_EQ(ParaGroupStore().backup(QStringLiteral("g"), 1, 2), Result::Ok);
    screen->ParaGroupUpdateList();
    fillInstallation(dir_, 1, 2, "B");
    select(QStringLiteral("g"));
    boxes_->expect(QStringLiteral("ChooseBox"), 1, en(285).left(15));
    port.expect(QStringLiteral("exec: reboot"));
    click(183);
    EXPECT_TRUE(port.unmetExpectations().isEmpty());
    EXPECT_EQ(dir_.read(QStringLiteral("PARAM.db")), StoreFiles::parameters("param A"));
    EXPECT_EQ(gpWPara->p(307), 1);
}

TEST_F(ParaGroupScreenTest, RestoreOfAGroupWithoutDatabaseChangesNothingAndStaysUp)
{
    ASSERT_EQ(ParaGroupStore().backup(QStringLiteral("g"), 1, 2), Result::Ok);
    QFile::remove(QStringLiteral("paraGroup/g/PARAM.db"));
    screen->ParaGroupUpdateList();
    fillInstallation(dir_, 1, 2, "B");
    gpWPara->p(307) = 0;
    const auto before = snapshot(dir_.path());
    select(QStringLiteral("g"));
    boxes_->expect(QStringLiteral("ChooseBox"), 1, en(285).left(15));
    boxes_->expect(QStringLiteral("WarnBox"), 0, QStringLiteral("\"g\""));
    click(183);
    EXPECT_EQ(snapshot(dir_.path()), before);
    EXPECT_EQ(gpWPara->p(307), 0);
    EXPECT_TRUE(port.calls().isEmpty()); // no reboot
}

// The screen tells why: a restore of a group whose PARAM.db is damaged and
// a backup of an installation whose PARAM.db is damaged end in their
// refusals with the reason, nothing restarts and the group in use stays.
TEST_F(ParaGroupScreenTest, ADamagedParameterDatabaseIsRefusedWithTheReason)
{
    ASSERT_EQ(ParaGroupStore().backup(QStringLiteral("g"), 1, 2), Result::Ok);
    screen->ParaGroupUpdateList();
    const QByteArray cut = damagedParameters("param A").first().bytes;
    dir_.write(QStringLiteral("paraGroup/g/PARAM.db"), cut);
    fillInstallation(dir_, 1, 2, "B");
    gpWPara->p(307) = 0;
    installWriteFailureTexts();
    ASSERT_FALSE(en(ParaGroupSwap::kTextParametersDamaged).isEmpty());
    select(QStringLiteral("g"));
    boxes_->expect(QStringLiteral("ChooseBox"), 1, en(285).left(15));
    boxes_->expect(QStringLiteral("WarnBox"), 0,
                   en(183).simplified() + QStringLiteral(" \"g\" \u2715\n") + en(ParaGroupSwap::kTextParametersDamaged));
    click(183);
    EXPECT_EQ(boxes_->remaining(), 0) << boxes_->prompts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(port.calls().isEmpty()) << "restarted";
    EXPECT_EQ(parameterRows(dir_), QStringList{"param B"});
    EXPECT_EQ(gpWPara->p(307), 0);

    dir_.write(QStringLiteral("PARAM.db"), cut);
    screen->groupName->setText(QStringLiteral("mould"));
    boxes_->expect(QStringLiteral("ChooseBox"), 1, en(283).left(15));
    boxes_->expect(QStringLiteral("WarnBox"), 0,
                   en(182).simplified() + QStringLiteral(" \"mould\" \u2715\n") + en(ParaGroupSwap::kTextParametersDamaged));
    click(182);
    EXPECT_EQ(boxes_->remaining(), 0) << boxes_->prompts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(listed(), (QStringList{"default", "g"}));
    EXPECT_EQ(gpWPara->p(307), 0);
}

TEST_F(ParaGroupScreenTest, DeleteAsksThenRemovesTheGroupAndItsEntry)
{
    ASSERT_EQ(ParaGroupStore().backup(QStringLiteral("g"), 1, 2), Result::Ok);
    screen->ParaGroupUpdateList();
    select(QStringLiteral("g"));
    boxes_->expect(QStringLiteral("ChooseBox"), 0, en(287).left(15));
    click(184);
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("paraGroup/g")));
    boxes_->expect(QStringLiteral("ChooseBox"), 1, en(287).left(15));
    click(184);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("paraGroup/g")));
    EXPECT_EQ(listed(), QStringList{"default"});
}

// The groups folder turned into a link to a folder outside after the list
// was filled: backup, restore and delete each end in their refusal, and
// nothing on either side of the link changes; the next list is empty.
TEST_F(ParaGroupScreenTest, LinkedGroupsFolderEndsEveryOperationInItsRefusal)
{
    ASSERT_EQ(ParaGroupStore().backup(QStringLiteral("g"), 1, 2), Result::Ok);
    screen->ParaGroupUpdateList();
    QTemporaryDir outside;
    const QString moved = outside.path() + QStringLiteral("/groups");
    ASSERT_TRUE(QDir().rename(dir_.file(QStringLiteral("paraGroup")), moved));
    ASSERT_TRUE(QFile::link(moved, dir_.file(QStringLiteral("paraGroup"))));
    const auto installation = snapshot(dir_.path());
    const auto behind = snapshot(outside.path());

    select(QStringLiteral("g"));
    boxes_->expect(QStringLiteral("ChooseBox"), 1, en(285).left(15));
    boxes_->expect(QStringLiteral("WarnBox"), 0, en(183).simplified() + QStringLiteral(" \"g\""));
    click(183);
    boxes_->expect(QStringLiteral("ChooseBox"), 1, en(287).left(15));
    boxes_->expect(QStringLiteral("WarnBox"), 0, en(184).simplified() + QStringLiteral(" \"g\""));
    click(184);
    EXPECT_EQ(listed(), (QStringList{"default", "g"})) << "a refused delete keeps the entry";
    screen->groupName->setText(QStringLiteral("g"));
    boxes_->expect(QStringLiteral("ChooseBox"), 1, en(283).left(15));
    boxes_->expect(QStringLiteral("ChooseBox"), 1, en(284).left(15));
    boxes_->expect(QStringLiteral("WarnBox"), 0, en(182).simplified() + QStringLiteral(" \"g\""));
    click(182);
    EXPECT_EQ(boxes_->remaining(), 0) << boxes_->prompts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(port.calls().isEmpty()) << "no reboot";
    EXPECT_EQ(snapshot(dir_.path()), installation);
    EXPECT_EQ(snapshot(outside.path()), behind);
    screen->ParaGroupUpdateList();
    EXPECT_EQ(listed(), QStringList());
}

TEST_F(ParaGroupScreenTest, FactoryResetCopiesThePackageThroughATemporaryNameAndReboots)
{
    // The installation folder is the test's own.
    const QString previousInstall = PlatformPaths::instance().absoluteInstallDir();
    PlatformPaths::instance().set(QStringLiteral("absoluteInstallDir"), dir_.path());
    struct Restore {
        QString path;
        ~Restore() { PlatformPaths::instance().set(QStringLiteral("absoluteInstallDir"), path); }
    } restoreInstall{previousInstall};
    const QString installed = dir_.file(QStringLiteral("newupdate.tar.gz"));
    boxes_->expect(QStringLiteral("ChooseBox"), 0, en(551));
    click(551);
    EXPECT_TRUE(port.calls().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(installed));

    // A package of another kind was pending: the factory package replaces it.
    dir_.write(QStringLiteral("newupdate.rar"), "pending before");
    boxes_->expect(QStringLiteral("ChooseBox"), 1, en(551) + QLatin1Char('?'));
    port.expect(QStringLiteral("exec: sync"));
    port.expect(QStringLiteral("exec: reboot"));
    click(551);
    EXPECT_TRUE(port.unmetExpectations().isEmpty());
    QFile copy(installed);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), factoryPackage_);
    EXPECT_EQ(QDir(dir_.path()).entryList({QStringLiteral("newupdate*")}, QDir::AllEntries | QDir::Hidden),
              QStringList{"newupdate.tar.gz"});

    // Without the package nothing is copied and the machine stays up.
    QFile::remove(installed);
    QFile::remove(QStringLiteral("paraGroup/default/20clearsh.tar.gz"));
    port.clear();
    boxes_->expect(QStringLiteral("ChooseBox"), 1, en(551));
    boxes_->expect(QStringLiteral("WarnBox"), 0, QStringLiteral("default"));
    click(551);
    EXPECT_TRUE(port.calls().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(installed));
}

// The factory package is checked as a package from a USB drive: a damaged,
// an unsafe, a plain-text one or one whose names two readers read otherwise
// is refused with its reason on the screen and in the log, the package
// pending before stays, and nothing restarts.
TEST_F(ParaGroupScreenTest, FactoryResetRefusesAPackageThatFailsItsCheckAndKeepsThePendingOne)
{
    const QString previousInstall = PlatformPaths::instance().absoluteInstallDir();
    PlatformPaths::instance().set(QStringLiteral("absoluteInstallDir"), dir_.path());
    struct Restore {
        QString path;
        ~Restore() { PlatformPaths::instance().set(QStringLiteral("absoluteInstallDir"), path); }
    } restoreInstall{previousInstall};
    struct Case {
        const char* name;
        QByteArray package;
        PackageCheck::Refusal refusal;
        const char* logged;
    };
    const Case cases[] = {
        {"damaged", factoryPackage_.left(factoryPackage_.size() / 2), PackageCheck::Refusal::Damaged, "cut short"},
        {"unsafe", CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QStringLiteral("name=../x")),
         PackageCheck::Refusal::UnsafeName, "\"..\""},
        {"plain text", "package", PackageCheck::Refusal::Damaged, "damaged"},
        // A long name GNU tar reads on past its size, into a newline.
        {"long name past its size", CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QStringLiteral("longname=newline")),
         PackageCheck::Refusal::Inconsistent, "does not end within its size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.package.isEmpty());
        dir_.write(QStringLiteral("paraGroup/default/20clearsh.tar.gz"), c.package);
        dir_.write(QStringLiteral("newupdate.zip"), "pending before");
        port.clear();
        LogCapture log;
        boxes_->expect(QStringLiteral("ChooseBox"), 1, en(551) + QLatin1Char('?'));
        boxes_->expect(QStringLiteral("WarnBox"), 0,
                       en(551).simplified() + QStringLiteral(" \"default\" \u2715\n") + en(refusalTextId(c.refusal)));
        click(551);
        EXPECT_EQ(boxes_->remaining(), 0) << boxes_->prompts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(port.calls().isEmpty()) << port.calls().join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(dir_.read(QStringLiteral("newupdate.zip")), QByteArray("pending before"));
        EXPECT_EQ(QDir(dir_.path()).entryList({QStringLiteral("newupdate*")}, QDir::AllEntries | QDir::Hidden),
                  QStringList{"newupdate.zip"});
        EXPECT_EQ(log.count(QStringLiteral("factory reset:")), 1);
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
