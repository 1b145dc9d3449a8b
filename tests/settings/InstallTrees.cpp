/*
 * Describes directory trees as maps that can be compared, finds and removes update packages under
 * their waiting names, fills disks to an exact level, and reruns a gtest case inside a private
 * mount namespace. A caller takes one snapshot before and one after an action and passes both to
 * differences; takeWaiting edits such a map, while removeWaiting works on the disk itself. For the
 * rerun, inPrivateMounts starts this same executable through unshare and hands over the scratch
 * folder in an environment variable, which privateScratch reads back in the child. The filling
 * functions use gtest's fatal assertions, which leave only the function they stand in, so a caller
 * has to check for a fatal failure itself.
 */
#include "tests/settings/InstallTrees.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace InstallTrees {

Tree snapshot(const QString& root, const QStringList& leaveOut)
{
    Tree tree;
    // System is needed to list dangling links and special files. Without FollowSymlinks the
    // iterator does not descend into linked folders.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        // Only the first path part counts: leaving out "logs" drops "logs" and "logs/a" but keeps
        // "data/logs".
        if (leaveOut.contains(rel.section(QLatin1Char('/'), 0, 0)))
            continue;
        struct stat st {};
        // lstat describes a link itself, even a dangling one. An entry that vanished after being
        // listed still gets a line.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            tree[rel] = QStringLiteral("gone");
            continue;
        }
        // The mask keeps setuid, setgid and sticky bits along with the permissions, in four octal
        // digits: 0755 or 4755.
        const QString mode = QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        if (S_ISLNK(st.st_mode)) {
            tree[rel] = QStringLiteral("link -> ") + QFileInfo(path).symLinkTarget();
        } else if (S_ISDIR(st.st_mode)) {
            tree[rel] = QStringLiteral("folder ") + mode;
        } else if (S_ISREG(st.st_mode)) {
            QFile f(path);
            // A file that cannot be opened is hashed as this placeholder, so its entry keeps the
            // usual form.
            const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
            tree[rel] = QStringLiteral("file %1 %2")
                            .arg(mode, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        } else {
            tree[rel] = QStringLiteral("other ") + mode;
        }
    }
    return tree;
}

QString differences(const Tree& want, const Tree& got)
{
    QStringList lines;
    QStringList paths = want.keys() + got.keys();
    paths.removeDuplicates();
    paths.sort();
    for (const QString& p : paths) {
        // A missing path yields an empty value here. snapshot writes no empty descriptions, so a
        // path present on one side only is reported.
        if (want.value(p) != got.value(p))
            lines << QStringLiteral("%1: want \"%2\", got \"%3\"").arg(p, want.value(p, QStringLiteral("nothing")),
                                                                        got.value(p, QStringLiteral("nothing")));
    }
    return lines.join(QLatin1Char('\n'));
}

// The lookups and removals below all go through this list, so a further waiting state has to be
// added here.
QStringList waitingNames(const QString& name)
{
    return {name, name + QStringLiteral(".~mm-claimed"), name + QStringLiteral(".~mm-committing")};
}

QStringList waitingPackages(const QString& folder)
{
    QStringList found;
    for (const char* kind : {".tar.gz", ".tar.xz", ".rar", ".zip"}) {
        const QString name = QStringLiteral("newupdate") + QLatin1String(kind);
        for (const QString& as : waitingNames(name)) {
            // exists() follows links and is false for a dangling one, hence the second test. A
            // package present under two of its names is listed twice.
            if (QFileInfo(QDir(folder).filePath(as)).exists() || QFileInfo(QDir(folder).filePath(as)).isSymLink())
                found << name;
        }
    }
    return found;
}

bool takeWaiting(Tree* tree, const QString& name)
{
    int removed = 0;
    for (const QString& as : waitingNames(name))
        removed += tree->remove(as);
    // True for exactly one hit. With two names present both entries are removed and the result is
    // false.
    return removed == 1;
}

bool removeWaiting(const QString& folder, const QString& name)
{
    int removed = 0;
    for (const QString& as : waitingNames(name))
        removed += QFile::remove(QDir(folder).filePath(as)) ? 1 : 0;
    return removed == 1;
}

// The filler has to lie on the same disk as the folder, or the free count of that disk does not
// change.
void leaveFree(const QString& folder, const QString& filler, qint64 blocks)
{
    // The folder is opened because syncfs and fstatvfs take a descriptor. Syncing first makes
    // delayed allocations show up in the free count.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    ::syncfs(dir);
    struct statvfs s {};
    ASSERT_EQ(::fstatvfs(dir, &s), 0);
    ::close(dir);
    // With 1000 blocks available, 10 to be left and a 4096-byte fragment size, the filler gets 990
    // * 4096 = 4055040 bytes.
    const qint64 fill = (qint64(s.f_bavail) - blocks) * qint64(s.f_frsize);
    ASSERT_GT(fill, 0) << "the disk has " << s.f_bavail << " blocks free";
    const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // posix_fallocate reserves real blocks, where a truncated file would be sparse and take none.
    // It returns the error number itself instead of setting errno.
    ASSERT_EQ(::posix_fallocate(fd, 0, off_t(fill)), 0);
    ::close(fd);
}

void leaveFreeInodes(const QString& folder, const QString& filler, qint64 inodes)
{
    struct statvfs s {};
    ASSERT_EQ(::statvfs(QFile::encodeName(folder).constData(), &s), 0);
    ASSERT_GE(qint64(s.f_favail), inodes + 1) << "the disk has " << s.f_favail << " inodes free";
    ASSERT_TRUE(QDir().mkpath(filler));
    // The extra one is the filler folder's own inode, as the count was taken before mkpath: with
    // 50 free and 3 wanted, 46 files and the folder use 47.
    const qint64 fill = qint64(s.f_favail) - inodes - 1;
    for (qint64 n = 0; n < fill; ++n) {
        const int fd = ::open(QFile::encodeName(QDir(filler).filePath(QString::number(n))).constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_EQ(::statvfs(QFile::encodeName(folder).constData(), &s), 0);
    // Catches a filler folder that already existed or needed parents made, since either upsets the
    // sum.
    ASSERT_EQ(qint64(s.f_favail), inodes);
}

int run(const QString& program, const QStringList& args, const QString& folder, QByteArray* errors)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    // The waits have no time limit. A program that cannot start or that crashes gives -1 and
    // leaves `errors` untouched.
    if (!p.waitForStarted(-1) || !p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (errors)
        *errors = p.readAllStandardError();
    return p.exitCode();
}

namespace {

const QString kScratchVariable = QStringLiteral("MOULDMON_TEST_PRIVATE_SCRATCH");

// The unshare options that make a private mount namespace here: as root,
// or as root of a user namespace of its own; empty when neither works.
QStringList unshareOptions()
{
    for (const QStringList& options : {QStringList{QStringLiteral("-m")}, QStringList{QStringLiteral("-r"), QStringLiteral("-m")}}) {
        // The probe really mounts something, as unshare may succeed where mount is refused. The
        // path after the script becomes the shell's $0.
        const QStringList probe = options + QStringList{QStringLiteral("--propagation"), QStringLiteral("private"),
                                                        QStringLiteral("sh"), QStringLiteral("-c"),
                                                        QStringLiteral("mount -t tmpfs none \"$0\""), QDir::tempPath()};
        QProcess p;
        p.start(QStringLiteral("unshare"), probe);
        if (p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return options;
    }
    return {};
}

} // namespace

PrivateRun inPrivateMounts(const QString& test, const QString& scratch, const QString& mounts)
{
    PrivateRun r;
    // Probed once per process; later calls reuse the answer.
    static const QStringList options = unshareOptions();
    if (options.isEmpty()) {
        r.skipped = QStringLiteral("no mount namespace of its own can be made here (unshare -m as root, or unshare "
                                   "-r -m in a user namespace): the test needs one to mount a disk of its own");
        return r;
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kScratchVariable, scratch);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // exec lets the test program's exit status become the child's. If the mount commands fail, the
    // test does not start and `passed` stays false.
    const QString script = mounts + QStringLiteral(" && exec \"$2\" --gtest_filter=\"$3\"");
    // After the script come $0 ("sh"), $1 (scratch), $2 (this executable) and $3 (the test). The
    // executable's path is resolved here because /proc/self/exe inside the shell would name the
    // shell.
    p.start(QStringLiteral("unshare"), options + QStringList{QStringLiteral("--propagation"), QStringLiteral("private"),
                                                             QStringLiteral("sh"), QStringLiteral("-c"), script,
                                                             QStringLiteral("sh"), scratch,
                                                             QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), test});
    if (!p.waitForStarted(-1) || !p.waitForFinished(-1)) {
        r.output = QStringLiteral("unshare did not run");
        return r;
    }
    r.output = QString::fromLocal8Bit(p.readAll());
    // Matches gtest's own summary as well as the line echoed by ext4WithoutReserve.
    if (r.output.contains(QLatin1String("[  SKIPPED ] 1 test")))
        r.skipped = QStringLiteral("the test skipped itself in its mount namespace:\n") + r.output;
    // The exit code alone is not enough: a skipped test also exits with 0, but its summary counts
    // 0 passed tests.
    r.passed = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && r.output.contains(QLatin1String("[  PASSED  ] 1 test"));
    return r;
}

// A test that reruns itself tells the child from the parent by this value; without that check it
// would start itself again and again.
QString privateScratch() { return QProcessEnvironment::systemEnvironment().value(kScratchVariable); }

QString ext4WithoutReserve(int megabytes, int inodes)
{
    // "$1/disk" must exist beforehand, as nothing here creates it. The braces make the whole one
    // step before the "&& exec" that inPrivateMounts appends, and exit 0 ends the shell before
    // that exec.
    return QStringLiteral("{ truncate -s %1M \"$1/ext4.img\" && mkfs.ext4 -q -F -m 0 -b 4096 -N %2 \"$1/ext4.img\" && "
                          "mount -o loop \"$1/ext4.img\" \"$1/disk\"; } >/dev/null 2>&1 || { echo '[  SKIPPED ] 1 test: "
                          "no ext4 file system on a loop device can be made here (it needs mkfs.ext4, a free loop device "
                          "and root)'; exit 0; }")
        .arg(megabytes)
        .arg(inodes);
}

} // namespace InstallTrees
