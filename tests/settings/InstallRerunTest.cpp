// An installation that one fault left unfinished is finished by the next
// start without undoing what happened since. The device's start runs the
// installer and then the monitor whatever the installer returned: after the
// fault the monitor's start runs update.sh and removes it, the operator
// changes a setting (PARAM.db, rewritten in place as SQLite writes it), and
// the next start's installer finishes the package. The change stays, and the
// package's update.sh has run once in all. Through the program's own command
// (`--install-update`, the kill child) for the faults of one call: the
// package's removal failing (EIO), a kill after the last move, a folder
// flush failing after the first move; and the installer cut at each of its
// calls that change a stored file.

#include "tests/settings/InstallTrees.h"
#include "tests/support/KillChildRun.h"
#include "tests/support/StoreFiles.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

using InstallTrees::differences;
using InstallTrees::snapshot;
using InstallTrees::Tree;
using StoreFiles::readFile;
using StoreFiles::writeFile;

const QString kPackage = QStringLiteral("newupdate.tar.gz");
const QString kParams = QStringLiteral("PARAM.db");
const QString kScriptName = QStringLiteral("update.sh");
const QByteArray kScript = "#!/bin/sh\necho the package's script\n";
const QByteArray kEarlierParams = "the earlier parameters\n";
const QByteArray kPackageParams = "the package's parameters\n";
// What the runs of the command leave beside the installation: their log
// files and the outcome record for the monitor's screen.
const QStringList kRunsOwn = {QStringLiteral("cnt_net"), QStringLiteral(".update-outcome")};

// A package that brings PARAM.db, update.sh, the program, a file in pkg/
// and one in a new folder below it (made by GNU tar).
QByteArray makePackage(const QString& work)
{
    const QDir src(QDir(work).filePath(QStringLiteral("src")));
    const bool written = writeFile(src.filePath(kParams), kPackageParams) && writeFile(src.filePath(kScriptName), kScript) &&
                         QFile::setPermissions(src.filePath(kScriptName), QFile::ReadOwner | QFile::WriteOwner |
                                                                               QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther) &&
                         writeFile(src.filePath(QStringLiteral("mouldmon")), "the new program\n") &&
                         writeFile(src.filePath(QStringLiteral("pkg/b.bin")), "new b\n") &&
                         writeFile(src.filePath(QStringLiteral("pkg/new/c.bin")), "new c\n");
    const QString archive = QDir(work).filePath(kPackage);
    if (!written || InstallTrees::run(QStringLiteral("tar"),
                                      {QStringLiteral("czf"), archive, kParams, kScriptName, QStringLiteral("mouldmon"),
                                       QStringLiteral("pkg")},
                                      src.path()) != 0)
        return QByteArray();
    return readFile(archive);
}

// The installation before the update, the package pending. No update.sh:
// the start removed the last one once it ran it.
void layOut(const QString& root, const QByteArray& package)
{
    QDir(root).removeRecursively();
    const QDir d(root);
    ASSERT_TRUE(writeFile(d.filePath(kParams), kEarlierParams));
    ASSERT_TRUE(writeFile(d.filePath(QStringLiteral("mouldmon")), "the earlier program\n"));
    ASSERT_TRUE(writeFile(d.filePath(QStringLiteral("pkg/b.bin")), "earlier b\n"));
    ASSERT_TRUE(writeFile(d.filePath(QStringLiteral("pkg/keep.txt")), "kept\n"));
    ASSERT_TRUE(writeFile(d.filePath(kPackage), package));
}

// The monitor's start as far as the update goes (its update script step):
// update.sh, when there, runs (its bytes are recorded in `ran`), then it is
// removed and the removal flushed.
void startMonitor(const QString& root, QByteArrayList* ran)
{
    const QString script = QDir(root).filePath(kScriptName);
    if (!QFileInfo::exists(script))
        return;
    ran->append(readFile(script));
    ASSERT_TRUE(QFile::remove(script));
}

// The operator changes a setting while the monitor runs: PARAM.db is
// written in place, whatever it holds. Its bytes now.
QByteArray changeSetting(const QString& root, const QByteArray& change)
{
    QFile params(QDir(root).filePath(kParams));
    EXPECT_TRUE(params.open(QIODevice::ReadWrite | QIODevice::Append));
    EXPECT_EQ(params.write(change), change.size());
    params.close();
    return readFile(QDir(root).filePath(kParams));
}

// The installer's names left in `root` (the package under any of its
// names, a staging folder, the room held), "" when none.
QString installersNamesIn(const QString& root)
{
    return QDir(root).entryList({QStringLiteral("newupdate*")}, QDir::AllEntries | QDir::Hidden | QDir::System).join(QLatin1Char(' '));
}

class InstallRerunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        package = makePackage(work.path());
        ASSERT_FALSE(package.isEmpty());
        root = QDir(work.path()).filePath(QStringLiteral("inst"));
    }

    // The installation once the package is in place, PARAM.db and update.sh
    // left out (what the operator writes there, and whether the start ran
    // the script, are checked by themselves), and the runs' own files.
    Tree installedWithout(const QString& at, const QStringList& leaveOut) const
    {
        Tree tree = snapshot(at, leaveOut);
        tree.remove(kParams);
        tree.remove(kScriptName);
        return tree;
    }

    // After the fault, a start, a change and the next start's installer
    // and monitor: the change is there, update.sh ran once in all, the rest
    // is the package's, and nothing of the installer's is left.
    void expectFinishedWithTheChange(const QByteArrayList& ran, const QByteArray& params, const Tree& after,
                                     const QStringList& leaveOut)
    {
        EXPECT_EQ(ran, QByteArrayList{kScript}) << "update.sh ran " << ran.size() << " times";
        EXPECT_EQ(readFile(QDir(root).filePath(kParams)), params);
        EXPECT_FALSE(QFileInfo::exists(QDir(root).filePath(kScriptName)));
        EXPECT_EQ(differences(after, installedWithout(root, leaveOut)).toStdString(), "");
        EXPECT_EQ(installersNamesIn(root).toStdString(), "");
    }

    QTemporaryDir work;
    QByteArray package;
    QString root;
};

// Each fault, and a control without one, through the program's command:
// the fault's run, the monitor's start (update.sh runs), a change of
// PARAM.db, the next run of the command and the monitor's start.
TEST_F(InstallRerunTest, AFaultThenAStartAndAChangeTheNextRunKeepsTheChangeAndUpdateShRunsOnce)
{
    layOut(root, package);
    const KillChildRun whole = KillChildRun::run(INSTALL_KILL_CHILD, "command", root, 0);
    ASSERT_EQ(whole.exitCode, 0) << whole.lines.join('\n').toStdString();
    const int moves = whole.steps;
    ASSERT_GE(moves, 5) << "the folder, four files and update.sh";
    const Tree after = installedWithout(root, kRunsOwn);
    ASSERT_EQ(readFile(QDir(root).filePath(kScriptName)), kScript);

    const auto failingAfter = [this](const char* step) {
        return [this, step] {
            QByteArray errors;
            return InstallTrees::run(QStringLiteral(INSTALL_KILL_CHILD),
                                     {QStringLiteral("failafter"), root, QString::fromLatin1(step)}, root, &errors);
        };
    };
    struct Fault {
        const char* what;
        std::function<int()> run;
        int status;          // -1: killed
        const char* told;    // the outcome the screen is told, "" none
    };
    const QList<Fault> faults = {
        {"no fault", [this] { return KillChildRun::run(INSTALL_KILL_CHILD, "command", root, 0).exitCode; }, 0, ""},
        {"EIO at the package's removal", failingAfter("install: held room freed|unlink"), 1, "installed-unfinished"},
        {"a kill after the last move",
         [&] { return KillChildRun::run(INSTALL_KILL_CHILD, "command", root, moves).killed ? -1 : 0; }, -1, ""},
        {"a folder flush failing after the first move", failingAfter("install: file in place|fsync"), 1, "unfinished"},
    };
    const QString record = QDir(root).filePath(QStringLiteral(".update-outcome"));
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        layOut(root, package);
        ASSERT_EQ(fault.run(), fault.status);
        EXPECT_EQ(QFileInfo::exists(record), *fault.told != '\0');
        if (*fault.told) {
            EXPECT_TRUE(readFile(record).contains(QByteArray("\"outcome\": \"") + fault.told + '"')) << readFile(record).toStdString();
        }
        // The fault left PARAM.db the package's (every one of them came after
        // its move), and the monitor starts on that.
        EXPECT_EQ(readFile(QDir(root).filePath(kParams)), kPackageParams);
        QByteArrayList ran;
        startMonitor(root, &ran);
        const QByteArray changed = changeSetting(root, "an operator's setting\n");
        const KillChildRun next = KillChildRun::run(INSTALL_KILL_CHILD, "command", root, 0);
        EXPECT_EQ(next.exitCode, 0) << readFile(QDir(root).filePath(QStringLiteral(".update-outcome"))).toStdString();
        startMonitor(root, &ran);
        expectFinishedWithTheChange(ran, changed, after, kRunsOwn);
    }
}

// The installer cut (killed, as a power loss cuts it) at each of its calls
// that change a stored file, then the monitor's start, a change of PARAM.db
// and the next run: a PARAM.db that had moved keeps the change, one that had
// not is the package's (the installation finished over the earlier one),
// update.sh ran once in all, and the rest is the package's.
TEST_F(InstallRerunTest, ACutAtAnyCallThenAStartAndAChangeTheRerunKeepsTheChangeAndUpdateShRunsOnce)
{
    layOut(root, package);
    const KillChildRun whole = KillChildRun::run(INSTALL_KILL_CHILD, "install", root, 0);
    ASSERT_EQ(whole.exitCode, 0) << whole.lines.join('\n').toStdString();
    const int total = whole.steps;
    ASSERT_GT(total, 20);
    const Tree after = installedWithout(root, {});
    int moved = 0;
    int scriptRanAfterCut = 0;
    for (int point = 1; point <= total; ++point) {
        SCOPED_TRACE(QStringLiteral("cut at point %1 of %2").arg(point).arg(total).toStdString());
        layOut(root, package);
        const KillChildRun cut = KillChildRun::run(INSTALL_KILL_CHILD, "install", root, point);
        ASSERT_TRUE(cut.killed) << "exit " << cut.exitCode;
        const bool paramsMoved = readFile(QDir(root).filePath(kParams)) == kPackageParams;
        moved += paramsMoved ? 1 : 0;
        QByteArrayList ran;
        startMonitor(root, &ran);
        scriptRanAfterCut += ran.size();
        const QByteArray changed = changeSetting(root, QByteArray("a setting changed after the cut at ") + QByteArray::number(point));
        const KillChildRun rerun = KillChildRun::run(INSTALL_KILL_CHILD, "install", root, 0);
        EXPECT_EQ(rerun.exitCode, 0) << rerun.lines.join('\n').toStdString();
        startMonitor(root, &ran);
        expectFinishedWithTheChange(ran, paramsMoved ? changed : kPackageParams, after, {});
        if (HasFailure())
            return;
    }
    std::printf("install cut at %d points: PARAM.db moved at %d of them, update.sh in place at %d\n", total, moved,
                scriptRanAfterCut);
    EXPECT_GT(moved, 0);
    EXPECT_GT(scriptRanAfterCut, 0);
}

} // namespace
