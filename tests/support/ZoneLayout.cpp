/*
 * Builds a scratch folder of two small zone files and a symbolic link to one of them, and can
 * point the platform settings there. The constructor makes the tree and keeps the outcome in ok_;
 * pointTo later replaces only the link.
 */
#include "tests/support/ZoneLayout.h"

#include "platform/PlatformPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}
} // namespace

ZoneLayout::ZoneLayout(const QString& root) : root_(QDir::cleanPath(QDir(root).absolutePath()))
{
    // The first failure ends the chain. The link's folder is made before pointTo, which does not
    // create it.
    ok_ = writeFile(zoneFile(QStringLiteral("Europe/Berlin")), contentOf(QStringLiteral("Europe/Berlin")))
        && writeFile(zoneFile(QStringLiteral("Asia/Shanghai")), contentOf(QStringLiteral("Asia/Shanghai")))
        && QDir().mkpath(QFileInfo(localtime()).absolutePath()) && pointTo(QStringLiteral("Europe/Berlin"));
}

QString ZoneLayout::zoneinfoDir() const { return root_ + QStringLiteral("/zoneinfo"); }

QString ZoneLayout::localtime() const { return root_ + QStringLiteral("/etc/localtime"); }

QString ZoneLayout::zoneFile(const QString& zone) const { return zoneinfoDir() + QLatin1Char('/') + zone; }

QByteArray ZoneLayout::contentOf(const QString& zone)
{
    return "TZif2 scratch rules of " + zone.toUtf8() + '\n';
}

bool ZoneLayout::pointTo(const QString& zone) const
{
    // QFile::link does not overwrite an existing name, so the old link goes first; in the
    // constructor's call there may be none.
    QFile::remove(localtime());
    return QFile::link(zoneFile(zone), localtime());
}

void ZoneLayout::useInSettings() const
{
    PlatformPaths::instance().set(QStringLiteral("zoneinfoDir"), zoneinfoDir());
    PlatformPaths::instance().set(QStringLiteral("localtimeFile"), localtime());
}

QString ZoneLayout::linkTarget(const QString& path)
{
    QByteArray target(4096, '\0');
    // readlink writes no terminating zero: the count it returns sets the length.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
    return n < 0 ? QString() : QFile::decodeName(target.left(int(n)));
}
