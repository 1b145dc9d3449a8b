/*
 * Clears the SQLite companions lying beside a name in an open folder before a package's file lands
 * under that name. clear() looks for them relative to the folder's descriptor and works out a path
 * only when it finds some, since SqliteFile works on paths. What lies under the name itself then
 * decides between settling a database and removing strays.
 */
#include "settings/StoreLanding.h"

#include "platform/SqliteFile.h"
#include "settings/PackageCheck.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray lastPartOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// A link counts as an entry itself and is not followed, so a dangling one is found too and clear()
// does not take it for a regular file.
bool entryThere(int dir, const QByteArray& name, struct stat* st)
{
    return ::fstatat(dir, name.constData(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The path of `name` in the folder open as `dir`, for SQLite, which opens
// files by their path: the folder's own path as the kernel knows it.
QString pathIn(int dir, const QByteArray& name, QString* error)
{
    char folder[PATH_MAX];
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(dir);
    const ssize_t n = ::readlink(self.constData(), folder, sizeof(folder));
    // readlink() adds no terminator and cuts a long path silently, so a result that fills the
    // buffer is rejected.
    if (n <= 0 || size_t(n) >= sizeof(folder) || folder[0] != '/') {
        *error = QStringLiteral("the path of the folder of %1 cannot be read").arg(PackageCheck::printable(name));
        return QString();
    }
    return QFile::decodeName(QByteArray(folder, int(n)) + '/' + name);
}

} // namespace

// The descriptor stays the caller's: it must be open during clear() and is not closed here.
StoreLanding::StoreLanding(int dir) : dir_(dir) {}

bool StoreLanding::clear(const InstallItem& item, QString* error)
{
    const QByteArray name = lastPartOf(item.path);
    QStringList beside;
    struct stat st {};
    for (const QString& suffix : SqliteFile::companionSuffixes()) {
        if (entryThere(dir_, name + suffix.toLatin1(), &st))
            beside << suffix;
    }
    if (!beside.isEmpty()) {
        QString why;
        const QString path = pathIn(dir_, name, &why);
        const bool regular = entryThere(dir_, name, &st) && S_ISREG(st.st_mode);
        if (!path.isEmpty()) {
            qWarning().noquote() << QStringLiteral("install: %1 lies beside %2; %3 before the package's file lands")
                                        .arg(beside.join(QStringLiteral(", ")), path,
                                             regular ? QStringLiteral("SQLite takes it back into that file")
                                                     : QStringLiteral("it belongs to no database there and is removed"));
        }
        // An empty path ends the test first, so neither SqliteFile call gets one; why then holds
        // the reason from pathIn().
        if (path.isEmpty() || !(regular ? SqliteFile::clearForNew(path, &why)
                                        : SqliteFile::removeStrayCompanions(path, &why))) {
            *error = QStringLiteral("%1 cannot land: %2").arg(PackageCheck::printable(item.path), why);
            return false;
        }
    }
    return true;
}
