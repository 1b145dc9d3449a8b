#pragma once
// What the installer's tests share: a scratch installation folder beside a
// folder outside it, the installations they start from, packages placed as
// pending, and a test run again in a mount namespace of its own.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace InstallLayouts {

// rwxr-xr-x.
constexpr QFile::Permissions kRun = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// The package many tests install: a program and update.sh at the top,
// three files in pkg/ and one in a new folder below it.
constexpr const char* kScriptForm = "script";

// Writes `data` as `path` (its folders made) with the mode `mode`.
bool writeWithMode(const QString& path, const QByteArray& data, QFile::Permissions mode);

// An installation in `root` before the update: the script and a file the
// package replaces, and one it leaves.
void layOutEarlier(const QString& root);

} // namespace InstallLayouts

class InstallFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // A path in the installation, and outside it.
    QString inst(const QString& rel = QString()) const;
    QString outside(const QString& rel = QString()) const;
    // An installation as it stands before an update: a script, a file the
    // ordinary packages replace, one they leave.
    void layOutInstallation();
    // Writes `package` as the pending package of `kind`; its name.
    QString place(const QString& kind, const QByteArray& package) const;
    // The same with a package of make_archive.py.
    QString placeMade(const char* kind, int bytes, const char* form) const;
    // What the installation holds of the update's names.
    QStringList updateNames() const;

    // Runs this test again in a mount namespace of its own, after the shell
    // commands `mounts` (the scratch folder is "$1" to them); there it finds
    // InstallTrees::privateScratch() set. Skips where no such namespace can
    // be made.
    void againInPrivateMounts(const QString& mounts);

    QTemporaryDir scratch;
};
