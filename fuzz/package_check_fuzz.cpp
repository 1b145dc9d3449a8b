// libFuzzer target of the update package check: the input is a package as
// the update server or a USB drive hands it over, checked as each of the
// three archive kinds the check reads (".tar.gz", ".tar.xz", ".zip") with a
// small inflation bound, and, gzip-compressed, as the tar stream of a
// ".tar.gz" (so that the tar headers themselves are what varies). Whatever
// the bytes: no read out of bounds, no hang, and a verdict that names its
// reason when it refuses.

#include "fuzz/QuietLog.h"
#include "settings/PackageCheck.h"

#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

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
    const PackageCheck::Verdict v = PackageCheck::checkBounded(file, QStringLiteral(".tar.gz"), kBound);
    if (v.ok() != v.why.isEmpty())
        __builtin_trap();
    return 0;
}
