// libFuzzer target of the update package check: the input is a package as
// the update server or a USB drive hands it over, checked as each of the
// three archive kinds the check reads (".tar.gz", ".tar.xz", ".zip") with a
// small inflation bound. Whatever the bytes: no read out of bounds, no hang,
// and a verdict that names its reason when it refuses.

#include "fuzz/QuietLog.h"
#include "settings/PackageCheck.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {
constexpr qint64 kBound = qint64(4) << 20;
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
    for (const char* kind : {".tar.gz", ".tar.xz", ".zip"}) {
        const PackageCheck::Verdict v = PackageCheck::checkBounded(file, QLatin1String(kind), kBound);
        if (v.ok() != v.why.isEmpty())
            __builtin_trap();
    }
    return 0;
}
