// The check of update packages on real archives made by Python's tarfile,
// gzip, lzma and zipfile, and rar archives written field by field: a whole
// archive passes, one cut anywhere or damaged inside does not; crafted
// packages (zip headers that disagree, overlapping entries, extra fields,
// second directories, unsafe names, links, bombs, empty packages) are
// refused with their reason, within the bound of the installation's disk;
// the names of a package judged alone and together.

#include "mainwindow/RecordFiles.h"
#include "mainwindow/StartupDatabases.h"
#include "platform/TemporaryName.h"
#include "settings/PackageCheck.h"
#include "settings/PackageNames.h"
#include "startup/ParaGroupSwap.h"
#include "startup/UpdateOutcomeRecord.h"
#include "tests/settings/CraftedPackages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using PackageCheck::Refusal;

class PackageCheckTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        kind = QLatin1String(GetParam());
        file = dir.filePath(QStringLiteral("package") + kind);
        whole = CraftedPackages::make(kind, 200000);
        ASSERT_FALSE(whole.isEmpty());
    }
    PackageCheck::Verdict check(const QByteArray& data)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        f.close();
        return PackageCheck::check(file, kind, dir.path());
    }

    QTemporaryDir dir;
    QString kind;
    QString file;
    QByteArray whole;
};

TEST_P(PackageCheckTest, WholeArchivePassesAndEveryCutFails)
{
    const PackageCheck::Verdict v = check(whole);
    EXPECT_TRUE(v.ok()) << v.why.toStdString();
    const int n = whole.size();
    for (int length : {0, 8, 100, n / 4, n / 2, n - 1024, n - 22, n - 8, n - 1}) {
        SCOPED_TRACE(length);
        const PackageCheck::Verdict cut = check(whole.left(length));
        EXPECT_EQ(cut.refusal, Refusal::Damaged) << cut.why.toStdString();
        EXPECT_FALSE(cut.why.isEmpty());
    }
}

// The compressed tar streams carry a checksum over their content, a zip
// and a rar one per entry (libarchive verifies a zip's, the rar's are
// verified by the package's reader).
class CompressedPackageCheckTest : public PackageCheckTest {};

TEST_P(CompressedPackageCheckTest, DamageInsideTheStreamFails)
{
    QByteArray damaged = whole;
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    const PackageCheck::Verdict v = check(damaged);
    EXPECT_FALSE(v.ok());
    EXPECT_FALSE(v.why.isEmpty());
    // Something after the stream's end is no whole archive either.
    EXPECT_FALSE(check(whole + "garbage").ok());
}

std::string kindName(const ::testing::TestParamInfo<const char*>& info)
{
    return QString::fromLatin1(info.param).remove(QLatin1Char('.')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, PackageCheckTest, ::testing::Values(".tar.gz", ".tar.xz", ".zip", ".rar"), kindName);
INSTANTIATE_TEST_SUITE_P(Kinds, CompressedPackageCheckTest, ::testing::Values(".tar.gz", ".tar.xz", ".zip", ".rar"), kindName);

// Each package of the tables, checked with the bound of the disk the test
// folder lies on.
TEST(PackageCheckCrafted, OrdinaryPackagesPassAndCraftedOnesAreRefusedWithTheirReason)
{
    QTemporaryDir dir;
    QList<CraftedPackages::Package> all = CraftedPackages::accepted();
    all += CraftedPackages::refused();
    for (const CraftedPackages::Package& p : all) {
        SCOPED_TRACE(p.name().toStdString());
        const QString file = dir.filePath(QStringLiteral("package") + QLatin1String(p.kind));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray body = CraftedPackages::make(QLatin1String(p.kind), p.bytes, QString::fromUtf8(p.form));
        ASSERT_FALSE(body.isEmpty());
        f.write(body);
        f.close();
        const PackageCheck::Verdict v = PackageCheck::check(file, QLatin1String(p.kind), dir.path());
        EXPECT_EQ(v.refusal, p.refusal) << v.why.toStdString();
        EXPECT_TRUE(v.why.contains(QString::fromUtf8(p.reason))) << v.why.toStdString();
    }
}

// The bound is a ratio to the package's size (the disk's room is no
// bound on the package but measured beside it); a smaller bound refuses
// what fits a larger one.
TEST(PackageCheckBound, RatioToThePackage)
{
    QTemporaryDir dir;
    EXPECT_EQ(PackageCheck::inflateBound(1000), 1000 * PackageCheck::kInflateRatio + PackageCheck::kInflateFloor);
    EXPECT_EQ(PackageCheck::inflateBound(qint64(1) << 40), (qint64(1) << 40) * PackageCheck::kInflateRatio + PackageCheck::kInflateFloor);

    for (const char* kind : {".tar.gz", ".tar.xz", ".zip"}) {
        SCOPED_TRACE(kind);
        const QString file = dir.filePath(QStringLiteral("package") + QLatin1String(kind));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(CraftedPackages::make(QLatin1String(kind), 300000));
        f.close();
        EXPECT_TRUE(PackageCheck::checkBounded(file, QLatin1String(kind), 400000).ok());
        EXPECT_EQ(PackageCheck::checkBounded(file, QLatin1String(kind), 200000).refusal, Refusal::TooLarge);
    }
}

TEST(PackageCheckNames, SafeAndUnsafeNames)
{
    for (const char* safe : {"pkg/a.bin", "./pkg/a", "a..b/c", "pkg/", ".", "说明.txt", "ab:c"})
        EXPECT_TRUE(PackageCheck::unsafeName(safe).isEmpty()) << safe;
    for (const char* unsafe : {"", "..", "../x", "a/../../x", "a/..", "/abs", "a\\b", "C:x", "c:", "//x"})
        EXPECT_FALSE(PackageCheck::unsafeName(unsafe).isEmpty()) << unsafe;
}

// A name as the file system takes it: a part of 255 bytes and a name of
// 4,095 bytes fit, one byte more does not; no control character.
TEST(PackageNamesAlone, LimitsOfTheFileSystemAndControlCharacters)
{
    const QString what = QStringLiteral("entry");
    const auto refusal = [&](const QByteArray& name) { return PackageNames::alone(name, what).refusal; };
    EXPECT_EQ(refusal("pkg/" + QByteArray(255, 'p')), Refusal::None);
    EXPECT_EQ(refusal("pkg/" + QByteArray(256, 'p')), Refusal::BadName);
    QByteArray whole;
    while (whole.size() < PackageNames::kMaxName)
        whole += QByteArray(qMin(200, PackageNames::kMaxName - whole.size()), 'd') + '/';
    whole.truncate(PackageNames::kMaxName);
    ASSERT_EQ(whole.size(), 4095);
    EXPECT_EQ(refusal(whole), Refusal::None);
    EXPECT_EQ(refusal(whole + 'x'), Refusal::BadName);
    for (const char c : {'\x01', '\t', '\n', '\r', '\x1f', '\x7f'})
        EXPECT_EQ(refusal(QByteArray("pkg/a") + c + "b"), Refusal::BadName) << int(c);
    EXPECT_EQ(refusal("pkg/a b~"), Refusal::None);
    EXPECT_EQ(refusal("pkg/\xe8\xaf\xb4\xe6\x98\x8e.txt"), Refusal::None);
    // Bytes that are no UTF-8 (CP437, Latin-1, a cut character, an overlong
    // form) are no name the installation writes as it is judged.
    for (const char* bytes : {"pkg/\x82t\x82.txt", "pkg/caf\xe9", "pkg/\xe8\xaf", "pkg/\xc0\xaf"})
        EXPECT_EQ(refusal(bytes), Refusal::BadName) << bytes;
    EXPECT_EQ(refusal("../x"), Refusal::UnsafeName);
}

// Names judged together, in the order the package holds them: the index of
// the entry refused, -1 when all pass.
TEST(PackageNamesTogether, TwiceAndFileAndFolderOfOneNameInEitherOrder)
{
    struct Entry {
        const char* name;
        bool folder;
    };
    struct Case {
        const char* what;
        QList<Entry> entries;
        int refusedAt;
        Refusal refusal;
    };
    const QList<Case> cases = {
        {"./ entries", {{"./", true}, {"./pkg/", true}, {"./pkg/a", false}, {"pkg/b", false}}, -1, Refusal::None},
        {"a folder after the files below it", {{"pkg/x/y", false}, {"pkg/x/", true}}, -1, Refusal::None},
        {"case", {{"pkg/A.txt", false}, {"pkg/a.txt", false}}, -1, Refusal::None},
        {"NFC and NFD", {{"pkg/\xc3\xa9", false}, {"pkg/e\xcc\x81", false}}, -1, Refusal::None},
        {"a file twice", {{"pkg/a", false}, {"./pkg/./a", false}}, 1, Refusal::NameClash},
        {"a file twice by an empty part", {{"pkg/a", false}, {"pkg//a", false}}, 1, Refusal::NameClash},
        {"a folder twice", {{"pkg/d/", true}, {"pkg/d", true}}, 1, Refusal::NameClash},
        {"the root twice", {{"./", true}, {".", true}}, 1, Refusal::NameClash},
        {"file then folder", {{"pkg/x", false}, {"pkg/x/", true}}, 1, Refusal::NameClash},
        {"folder then file", {{"pkg/x/", true}, {"pkg/x", false}}, 1, Refusal::NameClash},
        {"file then below it", {{"pkg/x", false}, {"pkg/x/y/z", false}}, 1, Refusal::NameClash},
        {"below it then file", {{"pkg/x/y/z", false}, {"pkg/x", false}}, 1, Refusal::NameClash},
        {"a file named as the root", {{"pkg/a", false}, {"./", false}}, 1, Refusal::UnsafeName},
        {"update.sh as a folder", {{"pkg/", true}, {"update.sh/", true}}, 1, Refusal::NameClash},
        {"update.sh below", {{"pkg/update.sh", false}, {"update.sh", false}}, -1, Refusal::None},
        // The installation's own names for its packages, at the top only.
        {"a package at the top", {{"pkg/", true}, {"./newupdate.zip", false}}, 1, Refusal::KeptName},
        {"a staging folder at the top", {{"newupdate.~mm-tmp-Ab12Cd/0", false}}, 0, Refusal::KeptName},
        {"the kept staging folder at the top", {{"newupdate.~mm-staged/manifest", false}}, 0, Refusal::KeptName},
        {"the stem alone", {{"newupdate/", true}}, 0, Refusal::KeptName},
        {"below the top, or another stem", {{"pkg/newupdate.zip", false}, {"newupdates.txt", false}}, -1, Refusal::None},
        // A database's journal or log, a file or a folder, with its database.
        {"a log after its database", {{"PARAM.db", false}, {"PARAM.db-wal", false}}, 1, Refusal::DatabaseCompanion},
        {"a journal folder", {{"pkg/", true}, {"pkg/a-journal/", true}}, 1, Refusal::DatabaseCompanion},
        {"below an index folder", {{"pkg/a-shm/b", false}}, 0, Refusal::DatabaseCompanion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackageNames names;
        int refusedAt = -1;
        PackageCheck::Verdict v;
        for (int i = 0; i < c.entries.size() && refusedAt < 0; ++i) {
            v = names.add(c.entries[i].name, c.entries[i].folder, QStringLiteral("entry %1").arg(i));
            if (!v.ok())
                refusedAt = i;
        }
        EXPECT_EQ(refusedAt, c.refusedAt) << v.why.toStdString();
        EXPECT_EQ(v.refusal, c.refusal) << v.why.toStdString();
    }
}

// The names the program keeps for its own files, as their owners name them:
// refused as a file and as a folder (or a folder above a file); the same
// names elsewhere, or of another shape, pass.
TEST(PackageNamesKept, TheProgramsOwnNamesAsTheirOwnersNameThem)
{
    const QByteArray store = QByteArray(StartupDatabases::kParam.file);
    const QList<QByteArray> kept = {
        QFile::encodeName(UpdateOutcomeRecord::fileName()),
        QByteArray(StartupDatabases::kRebootMarker),
        QFile::encodeName(QFileInfo(RecordFiles::freeName(QLatin1String(StartupDatabases::kRecord.file) +
                                                          QStringLiteral(".damaged"), QString())).fileName()),
        store + ".damaged-2",
        QByteArray(StartupDatabases::kSerial.file) + ".damaged-17",
        QFile::encodeName(QFileInfo(ParaGroupSwap::journalFile(QStringLiteral("."))).fileName()),
        QFile::encodeName(QFileInfo(ParaGroupSwap::stagingFolder(QStringLiteral("."))).fileName()),
        QFile::encodeName(QFileInfo(ParaGroupSwap::previousFolder(QStringLiteral("."))).fileName()),
        "paraGroup/.mould-7.old",
        "paraGroup/.mould-7.new",
        "paraGroup/.mould-7.deleted",
        TemporaryName::beside("pkg/b.bin"),
        TemporaryName::beside(store),
        "pkg/.~mm-x/y",
    };
    for (const QByteArray& name : kept) {
        for (const bool folder : {false, true}) {
            SCOPED_TRACE((name + (folder ? " as a folder" : "")).toStdString());
            PackageNames names;
            const PackageCheck::Verdict v =
                folder ? names.add(name + "/inside", false, QStringLiteral("entry")) : names.add(name, false, QStringLiteral("entry"));
            EXPECT_EQ(v.refusal, Refusal::KeptName) << v.why.toStdString();
        }
    }
    for (const QByteArray& name : QList<QByteArray>{"pkg/.update-outcome", "pkg/restore_reboot.txt", store + ".damaged.txt",
                                                     store + ".damaged-", "pkg/" + store + ".damaged", "paraGroup/default/.a.old",
                                                     "paraGroup/..old", ".mould-7.old", "pkg/a.~mm"}) {
        SCOPED_TRACE(name.toStdString());
        PackageNames names;
        EXPECT_EQ(names.add(name, false, QStringLiteral("entry")).refusal, Refusal::None);
    }
}

} // namespace
