/*
 * Points the local time file at a zone file by making a symbolic link under a temporary name
 * beside it and renaming that over it. Until the rename succeeds, each failure leaves the local
 * time file untouched and gives Unchanged. After it the new zone is in force, and a failed flush
 * gives NotFlushed.
 */
#include "platform/ZoneLink.h"

#include "platform/FileSteps.h"
#include "platform/LeftoverFiles.h"
#include "platform/SmallFile.h"
#include "platform/TemporaryName.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace ZoneLink {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Result fail(QString* error, const QString& reason)
{
    qWarning().noquote() << "the time zone is not set:" << reason;
    if (error)
        *error = reason;
    return Result::Unchanged;
}

} // namespace

QRegularExpression temporaries(const QString& link)
{
    return TemporaryName::of(QFileInfo(link).fileName());
}

Result replace(const QString& link, const QString& zoneFile, QString* error)
{
    const QFileInfo info(link);
    const QString folder = info.absolutePath();
    // Has to come before the new link is made, whose name matches the same expression.
    LeftoverFiles::remove(folder, temporaries(link), QStringLiteral("time zone link"));
    const QFileInfo zone(zoneFile);
    // isFile() follows links, so a zone that is itself a link to a file passes, while a folder
    // such as "Asia" does not.
    if (!zone.isFile())
        return fail(error, QStringLiteral("the zone file %1 is not there").arg(zoneFile));

    // Absolute, because a relative target would be resolved from the link's own folder.
    const QByteArray target = QFile::encodeName(QDir::cleanPath(zone.absoluteFilePath()));
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    // In the same folder as the link, since rename() cannot move a name across file systems.
    const QByteArray temporary = TemporaryName::beside(path);
    if (::symlink(target.constData(), temporary.constData()) != 0)
        return fail(error, QStringLiteral("the link %1 cannot be made: %2")
                               .arg(QFile::decodeName(temporary), systemError(errno)));
    FileSteps::passed("zone: link made");
    // rename(2) replaces the local time file, a link or a file, in one step
    // and never follows it.
    if (std::rename(temporary.constData(), path.constData()) != 0) {
        // Kept before unlink(), which may overwrite errno.
        const int renameError = errno;
        ::unlink(temporary.constData());
        return fail(error, QStringLiteral("%1 cannot be replaced: %2").arg(link, systemError(renameError)));
    }
    FileSteps::passed("zone: link renamed over the local time file");
    QString why;
    // The rename changed an entry of the folder, so it is the folder that is flushed.
    if (!SmallFile::flushToDisk(folder, &why)) {
        // The new zone is the one in force from here on; only its lasting
        // through a power cut is not sure.
        qWarning().noquote() << "time zone set:" << link << "->" << QFile::decodeName(target)
                             << "but not flushed to the disk (a power loss may bring the earlier zone back):" << why;
        if (error)
            *error = why;
        return Result::NotFlushed;
    }
    qInfo().noquote() << "time zone set:" << link << "->" << QFile::decodeName(target);
    return Result::Changed;
}

} // namespace ZoneLink
