#include "mainwindow/DatabaseArchive.h"

#include "mainwindow/RecordFiles.h"
#include "platform/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace DatabaseArchive {

namespace {

// Files SQLite may keep beside a database.
const char* const kCompanions[] = {"-journal", "-wal", "-shm"};

// A second name for the live file, so that the live name can be replaced
// atomically and is never missing. False when the file system has no links.
bool linkName(const QString& from, const QString& to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

Result rotate(const QString& live, const QString& templateFile, const QString& folder, const QString& date)
{
    Result r;
    if (date.isEmpty() || date.contains(QLatin1Char('/')) || date.startsWith(QLatin1Char('.'))) {
        r.error = QStringLiteral("'%1' is no archive name").arg(date);
        return r;
    }
    QFile source(templateFile);
    if (!source.open(QIODevice::ReadOnly)) {
        r.error = QStringLiteral("the empty template %1 cannot be read: %2").arg(templateFile, source.errorString());
        return r;
    }
    const QByteArray empty = source.readAll();

    bool linked = false;
    if (QFileInfo::exists(live)) {
        if (!QDir().mkpath(folder)) {
            r.error = QStringLiteral("the archive folder %1 cannot be created").arg(folder);
            return r;
        }
        const QString target = RecordFiles::freeName(QDir(folder).filePath(date), QStringLiteral(".db"));
        // The archive gets the live file under its date; the live name then
        // takes the empty copy in one rename. Without links the live file is
        // moved first.
        linked = linkName(live, target);
        if (!linked && !QFile::rename(live, target)) {
            r.error = QStringLiteral("%1 cannot be moved to %2").arg(live, target);
            return r;
        }
        for (const char* suffix : kCompanions) {
            const QString companion = live + QLatin1String(suffix);
            if (QFileInfo::exists(companion))
                QFile::rename(companion, target + QLatin1String(suffix));
        }
        SmallFile::syncFolder(folder);
        r.archivedAs = target;
    }

    if (!SmallFile::write(live, empty)) {
        r.error = QStringLiteral("the empty %1 cannot be written").arg(live);
        if (linked)
            QFile::remove(r.archivedAs);
        else if (!r.archivedAs.isEmpty() && !QFileInfo::exists(live))
            QFile::rename(r.archivedAs, live);
        r.archivedAs.clear();
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace DatabaseArchive
