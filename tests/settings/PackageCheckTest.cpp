// The whole-archive check of update packages on real archives made by
// Python's tarfile and zipfile: a whole archive passes, one cut anywhere or
// damaged inside does not.

#include "settings/PackageCheck.h"
#include "tests/support/ScopedInstallDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PackageCheckTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        kind = QLatin1String(GetParam());
        file = dir.filePath(QStringLiteral("package") + kind);
        const QString script = QDir(ScopedInstallDir::sourceDir()).filePath(QStringLiteral("tests/settings/make_archive.py"));
        ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"), {script, kind, file, QStringLiteral("200000")}), 0);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        whole = f.readAll();
    }
    bool check(const QByteArray& data, QString* why)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        f.close();
        return PackageCheck::isWhole(file, kind, why);
    }

    QTemporaryDir dir;
    QString kind;
    QString file;
    QByteArray whole;
};

TEST_P(PackageCheckTest, WholeArchivePassesAndEveryCutFails)
{
    QString why;
    EXPECT_TRUE(check(whole, &why)) << why.toStdString();
    const int n = whole.size();
    for (int length : {0, 8, 100, n / 4, n / 2, n - 1024, n - 22, n - 8, n - 1}) {
        SCOPED_TRACE(length);
        why.clear();
        EXPECT_FALSE(check(whole.left(length), &why));
        EXPECT_FALSE(why.isEmpty());
    }
}

// The compressed tar streams carry a checksum over their content, a zip
// one per entry.
class CompressedPackageCheckTest : public PackageCheckTest {};

TEST_P(CompressedPackageCheckTest, DamageInsideTheStreamFails)
{
    QByteArray damaged = whole;
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    QString why;
    EXPECT_FALSE(check(damaged, &why));
    EXPECT_FALSE(why.isEmpty());
    // Something after the stream's end is no whole archive either.
    EXPECT_FALSE(check(whole + "garbage", &why));
}

std::string kindName(const ::testing::TestParamInfo<const char*>& info)
{
    return QString::fromLatin1(info.param).remove(QLatin1Char('.')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, PackageCheckTest, ::testing::Values(".tar.gz", ".tar.xz", ".zip", ".rar"), kindName);
INSTANTIATE_TEST_SUITE_P(Kinds, CompressedPackageCheckTest, ::testing::Values(".tar.gz", ".tar.xz", ".zip"), kindName);

} // namespace
