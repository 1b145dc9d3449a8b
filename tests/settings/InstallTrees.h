#pragma once
// Folders of the installer's tests: every entry of a tree as it stands
// (folders, files with their mode and bytes, links with their target),
// never following a link, and the differences between two such trees; and
// a test run again in a mount namespace of its own, where it may mount a
// small disk or a mount point into its scratch folder.

#include <QMap>
#include <QString>
#include <QStringList>

namespace InstallTrees {

// Relative path -> "folder 0755", "file 0644 <SHA-256 of the bytes>",
// "link -> <target>" or "other <mode>".
using Tree = QMap<QString, QString>;

// Every entry below `root`, hidden ones too; paths whose first part is in
// `leaveOut` are left out.
Tree snapshot(const QString& root, const QStringList& leaveOut = {});

// One line for every path where `want` and `got` differ, "" when none.
QString differences(const Tree& want, const Tree& got);

// The names under which the update package placed as `name`
// ("newupdate<kind>") waits for an installation: `name` while pending, and
// the installer's own names once it took it up ("<name>.~mm-claimed",
// "<name>.~mm-committing").
QStringList waitingNames(const QString& name);
// The packages of `folder` waiting for an installation, by the names they
// were placed under.
QStringList waitingPackages(const QString& folder);
// Removes the package placed as `name` from `tree` under whichever of its
// waiting names it has; whether it was there.
bool takeWaiting(Tree* tree, const QString& name);
// Removes that package's file from `folder`; whether it was there.
bool removeWaiting(const QString& folder, const QString& name);

// Fills the disk of `folder` with the file `filler` until `blocks` blocks
// of it are free (to an ordinary user).
void leaveFree(const QString& folder, const QString& filler, qint64 blocks);
// Fills it with empty files in the folder `filler` until `inodes` inodes
// are free.
void leaveFreeInodes(const QString& folder, const QString& filler, qint64 inodes);

// Runs `program` with `args` in `folder`; its exit status, -1 when it did
// not start or end. Its standard error output goes to `errors` when given.
int run(const QString& program, const QStringList& args, const QString& folder, QByteArray* errors = nullptr);

// How a test run again in a mount namespace of its own went.
struct PrivateRun {
    QString skipped;  // why no such namespace can be made here, "" when it ran
    bool passed = false;
    QString output;   // the test's own output
};

// Runs the test `test` ("Suite.Name") of this test program again, in a
// child process in a mount namespace of its own (`unshare`, as root or in a
// user namespace), after the shell commands `mounts` have run there with
// the scratch folder `scratch` as "$1"; the child finds privateScratch()
// set to it. Mounts are private to that namespace: nothing outside sees
// them, and they go with the child.
PrivateRun inPrivateMounts(const QString& test, const QString& scratch, const QString& mounts);

// In such a child: the scratch folder; "" in any other run.
QString privateScratch();

// The shell commands for inPrivateMounts that mount an ext4 file system
// without reserved blocks (mkfs.ext4 -m 0, blocks of 4 KiB) of `megabytes`
// and `inodes` on a loop device at "$1/disk"; where none can be made, they
// print gtest's line of a skipped test with the reason and end the child.
QString ext4WithoutReserve(int megabytes, int inodes);

} // namespace InstallTrees
