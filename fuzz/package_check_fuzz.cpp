// libFuzzer target of the update package check and its installer: the input
// is a package as the update server or a USB drive hands it over, checked
// as each of the four archive kinds (".tar.gz", ".tar.xz", ".zip", ".rar")
// with a small inflation bound, and, gzip-compressed, as the tar stream of a
// ".tar.gz" (so that the tar headers themselves are what varies). Whatever
// the bytes: no read out of bounds, no hang, and a verdict that names its
// reason when it refuses. What the check accepts is installed by the
// installer into a scratch installation that holds a link to a folder
// beside it: the installation must finish or refuse, and nothing may appear
// or change outside the installation, nor any link but the one laid there.

#include "fuzz/QuietLog.h"
#include "platform/PendingPackage.h"
#include "settings/InstallClaim.h"
#include "settings/InstallTree.h"
#include "settings/PackageCheck.h"
#include "settings/PackageFile.h"
#include "settings/PackageInstall.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kBound = qint64(4) << 20;
const QByteArray kSentinel = "outside the installation\n";

// The scratch folder: "inst", the installation with the link "inst/pkg/lnk"
// to "../../outside" (where the seeds' packages put their files), and
// "outside" with one file.
void layOut(const QString& run)
{
    QDir(run).removeRecursively();
    QDir().mkpath(run + QStringLiteral("/inst/pkg"));
    QDir().mkpath(run + QStringLiteral("/outside"));
    QFile sentinel(run + QStringLiteral("/outside/sentinel"));
    if (sentinel.open(QIODevice::WriteOnly))
        sentinel.write(kSentinel);
    sentinel.close();
    if (::symlink("../../outside", QFile::encodeName(run + QStringLiteral("/inst/pkg/lnk")).constData()) != 0)
        __builtin_trap();
}

// Traps on anything outside the installation but its one file, and on any
// link but the one laid out.
void checkScratch(const QString& run)
{
    QDirIterator it(run, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(run).relativeFilePath(path);
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            __builtin_trap();
        if (S_ISLNK(st.st_mode)) {
            char target[64] = {};
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
            if (rel != QLatin1String("inst/pkg/lnk") || n < 0 || QByteArray(target, int(n)) != "../../outside")
                __builtin_trap();
            continue;
        }
        if (!rel.startsWith(QLatin1String("inst")) && rel != QLatin1String("outside") &&
            rel != QLatin1String("outside/sentinel"))
            __builtin_trap();
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            __builtin_trap();
        if ((st.st_mode & 07000) != 0)
            __builtin_trap();
    }
    QFile sentinel(run + QStringLiteral("/outside/sentinel"));
    if (!sentinel.open(QIODevice::ReadOnly) || sentinel.readAll() != kSentinel)
        __builtin_trap();
}

void checkAndInstall(const QString& file, const QString& kind)
{
    const PackageCheck::Verdict v = PackageCheck::checkBounded(file, kind, kBound);
    if (v.ok() != v.why.isEmpty())
        __builtin_trap();
    if (!v.ok())
        return;
    static QTemporaryDir scratch;
    const QString run = scratch.filePath(QStringLiteral("run"));
    layOut(run);
    // Placed as the pending package, and taken up as the installer takes it.
    if (!QFile::copy(file, run + QStringLiteral("/inst/") + PendingPackage::prefix() + kind))
        return;
    const InstallTree tree(run + QStringLiteral("/inst"));
    InstallClaim claim(tree);
    if (claim.state() == InstallClaim::State::None)
        __builtin_trap();
    const PackageFile package(tree.fd(), claim.fileName());
    if (!package.isOpen())
        __builtin_trap();
    const PackageInstall::Result r = PackageInstall::install(tree, package, claim, kBound);
    // What the check accepted, the installer reads alike: it installs it,
    // or refuses only where it would land on the link.
    if (r.outcome == PackageInstall::Outcome::Failed ||
        (r.outcome == PackageInstall::Outcome::Refused && r.refusal != PackageCheck::Refusal::Link))
        __builtin_trap();
    checkScratch(run);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("package"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    for (const char* kind : {".tar.gz", ".tar.xz", ".zip", ".rar"})
        checkAndInstall(file, QLatin1String(kind));
    // The input as a tar stream, in one gzip member.
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    QByteArray packed(int(deflateBound(&z, uLong(size))), Qt::Uninitialized);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = uInt(packed.size());
    const int r = deflate(&z, Z_FINISH);
    packed.resize(int(z.total_out));
    deflateEnd(&z);
    if (r != Z_STREAM_END)
        return 0;
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(packed);
    }
    checkAndInstall(file, QStringLiteral(".tar.gz"));
    return 0;
}
