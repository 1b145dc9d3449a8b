/*
 * Builds on disk what the installer's tests start from. Each test gets two sibling folders in its
 * own scratch folder: `inst`, to be updated, and `outside`, whose file `secret` lets a test notice
 * a write that strays. Tests lay out old files, then place a package under its pending name. The
 * void helpers stop at their first failed ASSERT, but their caller runs on unless it checks for a
 * fatal failure.
 */
#include "tests/settings/InstallFixture.h"

#include "tests/settings/CraftedPackages.h"
#include "tests/settings/InstallTrees.h"
#include "tests/support/StoreFiles.h"

#include <QDir>

using StoreFiles::writeFile;

namespace InstallLayouts {

bool writeWithMode(const QString& path, const QByteArray& data, QFile::Permissions mode)
{
    // The mode is set after the write, so the umask cannot trim it.
    return writeFile(path, data) && QFile::setPermissions(path, mode);
}

void layOutEarlier(const QString& root)
{
    ASSERT_TRUE(writeWithMode(QDir(root).filePath(QStringLiteral("update.sh")), "#!/bin/sh\necho earlier\n", kRun));
    ASSERT_TRUE(writeFile(QDir(root).filePath(QStringLiteral("pkg/b.bin")), "earlier b\n"));
    ASSERT_TRUE(writeFile(QDir(root).filePath(QStringLiteral("pkg/keep.txt")), "kept\n"));
}

} // namespace InstallLayouts

void InstallFixture::SetUp()
{
    ASSERT_TRUE(QDir().mkpath(inst()));
    ASSERT_TRUE(writeFile(outside(QStringLiteral("secret")), "outside the installation\n"));
}

QString InstallFixture::inst(const QString& rel) const
{
    // An empty `rel` gives the folder itself; an absolute one comes back unchanged.
    return QDir(scratch.filePath(QStringLiteral("inst"))).filePath(rel);
}

QString InstallFixture::outside(const QString& rel) const
{
    return QDir(scratch.filePath(QStringLiteral("outside"))).filePath(rel);
}

void InstallFixture::layOutInstallation()
{
    ASSERT_TRUE(InstallLayouts::writeWithMode(inst(QStringLiteral("update.sh")), "#!/bin/sh\necho old\n", InstallLayouts::kRun));
    ASSERT_TRUE(writeFile(inst(QStringLiteral("pkg/b.bin")), "old b\n"));
    ASSERT_TRUE(writeFile(inst(QStringLiteral("pkg/keep.txt")), "kept\n"));
    ASSERT_TRUE(writeFile(inst(QStringLiteral("PARAM.db")), "parameters\n"));
}

QString InstallFixture::place(const QString& kind, const QByteArray& package) const
{
    // `kind` brings its own dot: ".zip" gives "newupdate.zip".
    const QString name = QStringLiteral("newupdate") + kind;
    EXPECT_TRUE(writeFile(inst(name), package));
    return name;
}

QString InstallFixture::placeMade(const char* kind, int bytes, const char* form) const
{
    const QByteArray body = CraftedPackages::make(QLatin1String(kind), bytes, QString::fromUtf8(form));
    // EXPECT, since ASSERT needs a void function; an empty body is reported and still placed.
    EXPECT_FALSE(body.isEmpty()) << kind << " " << form;
    return place(QLatin1String(kind), body);
}

QStringList InstallFixture::updateNames() const
{
    // System also lists dangling links.
    return QDir(inst()).entryList({QStringLiteral("newupdate*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

void InstallFixture::againInPrivateMounts(const QString& mounts)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const InstallTrees::PrivateRun run = InstallTrees::inPrivateMounts(
        QStringLiteral("%1.%2").arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name())), scratch.path(),
        mounts);
    // The skip leaves only this function, so the calling test must return right after it.
    if (!run.skipped.isEmpty())
        GTEST_SKIP() << run.skipped.toStdString();
    EXPECT_TRUE(run.passed) << run.output.toStdString();
}
