// The check of an update package that came without a checksum: a 64 MB
// package (one member of random bytes, as compressed binaries are) of each
// kind, made by the tests' archive writer, read through to its end. And the
// installation of a package of many small files (10,000 of one byte, the
// most a package may hold), staged, flushed, moved into a folder of their
// own and the package removed, on the disk of the temporary folder.

#include "settings/PackageCheck.h"
#include "settings/PendingInstall.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kMemberBytes = 64 << 20;

void BM_PackageCheck(benchmark::State& state, const char* kind)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("package") + QLatin1String(kind));
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MAKE_ARCHIVE_SCRIPT), QLatin1String(kind),
                                                               file, QString::number(kMemberBytes)}) != 0) {
        state.SkipWithError("the archive cannot be made");
        return;
    }
    for (auto _ : state) {
        const PackageCheck::Verdict v = PackageCheck::check(file, QLatin1String(kind), dir.path());
        if (!v.ok()) {
            state.SkipWithError(v.why.toStdString().c_str());
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kMemberBytes);
}
BENCHMARK_CAPTURE(BM_PackageCheck, tar_gz, ".tar.gz")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_PackageCheck, tar_xz, ".tar.xz")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_PackageCheck, zip, ".zip")->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PackageInstallManyFiles(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("many.tar.gz"));
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MAKE_ARCHIVE_SCRIPT), QStringLiteral(".tar.gz"),
                                                               package, QStringLiteral("0"), QStringLiteral("many=10000")}) != 0) {
        state.SkipWithError("the archive cannot be made");
        return;
    }
    const QString inst = dir.filePath(QStringLiteral("inst"));
    for (auto _ : state) {
        state.PauseTiming();
        QDir(inst).removeRecursively();
        QDir().mkpath(inst);
        QFile::copy(package, QDir(inst).filePath(QStringLiteral("newupdate.tar.gz")));
        state.ResumeTiming();
        const PendingInstall::Result r = PendingInstall::run(inst);
        if (r.outcome != PendingInstall::Outcome::Installed) {
            state.SkipWithError(r.why.toStdString().c_str());
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_PackageInstallManyFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
