#include "mainwindow/DatabaseArchive.h"

#include "mainwindow/RecordFiles.h"
#include "platform/FileId.h"
#include "platform/FileSteps.h"
#include "platform/SmallFile.h"
#include "platform/SqliteFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace DatabaseArchive {

namespace {

const char* const kJournal = ".rotation";

// A second name for the live file, so that the live name can be replaced
// atomically and is never missing. False when the file system has no links.
bool linkName(const QString& from, const QString& to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

FileId idOf(const QString& path) { return FileId::of(path); }

QString nextPath(const QString& live) { return live + QStringLiteral(".next"); }

struct Journal {
    QString date;
    QString archive; // path in the folder; "" when there is no journal
    FileId next;     // the file that becomes the new live file
};

QString journalPath(const QString& folder) { return QDir(folder).filePath(QLatin1String(kJournal)); }

Journal readJournal(const QString& folder)
{
    SmallFile::removeOrphanTemporaries(journalPath(folder));
    Journal j;
    QFile f(journalPath(folder));
    if (!f.open(QIODevice::ReadOnly))
        return j;
    const QStringList lines = QString::fromUtf8(f.read(1024)).split(QLatin1Char('\n'));
    const QString name = lines.value(1).trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return j;
    j.date = lines.value(0).trimmed();
    j.archive = QDir(folder).filePath(name);
    const QStringList id = lines.value(2).split(QLatin1Char(' '));
    j.next.device = id.value(0).toULongLong(&j.next.exists);
    bool ok = false;
    j.next.inode = id.value(1).toULongLong(&ok);
    j.next.exists = j.next.exists && ok;
    return j;
}

bool writeJournal(const QString& folder, const QString& date, const QString& archive, const FileId& next)
{
    const QString text = QStringLiteral("%1\n%2\n%3 %4\n")
                             .arg(date, QFileInfo(archive).fileName())
                             .arg(next.device)
                             .arg(next.inode);
    return SmallFile::write(journalPath(folder), text.toUtf8());
}

// The live file still is the archive (or is missing after a move without
// links): the roll-over stopped before the empty copy took the live name.
bool archiveHoldsLive(const QString& live, const QString& archive)
{
    const FileId archived = idOf(archive);
    return archived.exists && (!QFileInfo::exists(live) || idOf(live) == archived);
}

// The steps after the archive got the live file: the companions follow it and
// the empty copy takes the live name. When the copy made for it is gone, a new
// one is made and the journal names it. A companion that cannot follow keeps
// the live file as it is: it would be applied to the empty copy. `moved`
// (when given) gets the suffixes of those that went beside the archive.
bool finish(const QString& live, const Journal& journal, const QByteArray& empty, QStringList* moved = nullptr)
{
    QString error;
    const QStringList companions = SqliteFile::companionsBeside(live);
    if (!SqliteFile::moveCompanions(live, journal.archive, &error, companions)) {
        qCritical().noquote() << "the roll-over of" << live << "stops:" << error;
        return false;
    }
    if (moved)
        *moved = companions;
    SmallFile::syncFolder(QFileInfo(journal.archive).absolutePath());
    const QString next = nextPath(live);
    if (!(idOf(next) == journal.next)) {
        if (!SmallFile::write(next, empty) ||
            !writeJournal(QFileInfo(journal.archive).absolutePath(), journal.date, journal.archive, idOf(next)))
            return false;
    }
    if (::rename(QFile::encodeName(next).constData(), QFile::encodeName(live).constData()) != 0)
        return false;
    SmallFile::syncFolder(QFileInfo(live).absolutePath());
    FileSteps::passed("archive: empty copy is the live file");
    return true;
}

bool readTemplate(const QString& templateFile, QByteArray* empty, QString* error)
{
    // A regular file of a bounded size, never through a link or waited on,
    // and a whole database: no live file is ever replaced by anything else.
    QString why;
    const std::optional<QByteArray> bytes = SmallFile::readRegularWhole(templateFile, kMaxTemplateBytes, &why);
    if (!bytes) {
        *error = QStringLiteral("the empty template cannot be read: %1").arg(why);
        return false;
    }
    if (!SqliteFile::isWholeDatabase(*bytes, &why)) {
        *error = QStringLiteral("the empty template %1 is no usable database (%2)").arg(templateFile, why);
        return false;
    }
    *empty = *bytes;
    return true;
}

// The empty copy in place of the missing live file, its name cleared first
// of what another file left beside it.
bool writeLive(const QString& live, const QByteArray& empty, QString* error)
{
    return SqliteFile::clearForNew(live, error) && SmallFile::write(live, empty, error);
}

} // namespace

Result rotate(const QString& live, const QString& templateFile, const QString& folder, const QString& date)
{
    Result r;
    if (date.isEmpty() || date.contains(QLatin1Char('/')) || date.startsWith(QLatin1Char('.'))) {
        r.error = QStringLiteral("'%1' is no archive name").arg(date);
        return r;
    }
    QByteArray empty;
    if (!readTemplate(templateFile, &empty, &r.error))
        return r;
    SmallFile::removeOrphanTemporaries(live);
    SmallFile::removeOrphanTemporaries(nextPath(live));

    const Journal journal = readJournal(folder);
    if (journal.date == date && QFileInfo::exists(journal.archive) &&
        (archiveHoldsLive(live, journal.archive) || idOf(live) == journal.next)) {
        // This day was archived already; the roll-over or its caller was cut short.
        if (archiveHoldsLive(live, journal.archive) && !finish(live, journal, empty)) {
            r.error = QStringLiteral("the empty %1 cannot be put in place").arg(live);
            return r;
        }
        qWarning().noquote() << "the roll-over of" << date << "was made before as" << journal.archive;
        r.ok = true;
        r.archivedAs = journal.archive;
        return r;
    }
    if (!QFileInfo::exists(live)) {
        r.ok = writeLive(live, empty, &r.error);
        return r;
    }

    if (!QDir().mkpath(folder)) {
        r.error = QStringLiteral("the archive folder %1 cannot be created").arg(folder);
        return r;
    }
    Journal next;
    next.date = date;
    next.archive = RecordFiles::freeName(QDir(folder).filePath(date), QStringLiteral(".db"));
    if (!SmallFile::write(nextPath(live), empty)) {
        r.error = QStringLiteral("the empty %1 cannot be written").arg(nextPath(live));
        return r;
    }
    next.next = idOf(nextPath(live));
    if (!writeJournal(folder, date, next.archive, next.next)) {
        r.error = QStringLiteral("the roll-over journal in %1 cannot be written").arg(folder);
        QFile::remove(nextPath(live));
        return r;
    }
    // The archive gets the live file under its date; the live name then
    // takes the empty copy in one rename. Without links the live file is
    // moved first.
    const bool linked = linkName(live, next.archive);
    if (!linked && !QFile::rename(live, next.archive)) {
        r.error = QStringLiteral("%1 cannot be moved to %2").arg(live, next.archive);
        QFile::remove(nextPath(live));
        return r;
    }
    FileSteps::passed("archive: live file archived");

    QStringList moved;
    if (!finish(live, next, empty, &moved)) {
        r.error = QStringLiteral("the empty %1 cannot be put in place").arg(live);
        // The live file stays: what finish() moved beside the archive's name
        // (a hot journal the file needs, a log) goes back with it, and
        // nothing of it is left for the next archive of that name. Where it
        // cannot go back, the file keeps its name in the archive with it,
        // and the next start finishes the roll-over.
        const auto companionsBack = [&] {
            QString error;
            if (SqliteFile::moveCompanions(next.archive, live, &error, moved))
                return true;
            qCritical().noquote() << "the failed roll-over of" << live << "leaves its companions with it at"
                                  << next.archive << ":" << error;
            return false;
        };
        if (linked) {
            if (companionsBack())
                QFile::remove(next.archive);
        } else if (!QFileInfo::exists(live) && QFile::rename(next.archive, live)) {
            companionsBack();
        }
        QFile::remove(nextPath(live));
        return r;
    }
    r.ok = true;
    r.archivedAs = next.archive;
    return r;
}

bool makeLive(const QString& live, const QString& templateFile, QString* error)
{
    QByteArray empty;
    QString why;
    if (readTemplate(templateFile, &empty, &why) && writeLive(live, empty, &why))
        return true;
    if (error)
        *error = why;
    else
        qCritical().noquote() << live << "cannot be made:" << why;
    return false;
}

bool recover(const QString& live, const QString& templateFile, const QString& folder)
{
    SmallFile::removeOrphanTemporaries(live);
    SmallFile::removeOrphanTemporaries(nextPath(live));
    const Journal journal = readJournal(folder);
    if (journal.archive.isEmpty() || !archiveHoldsLive(live, journal.archive)) {
        // An empty copy made for a roll-over that never took place.
        if (QFileInfo::exists(nextPath(live)))
            QFile::remove(nextPath(live));
        return false;
    }
    QByteArray empty;
    QString error;
    if (!readTemplate(templateFile, &empty, &error) || !finish(live, journal, empty)) {
        qCritical().noquote() << "the cut-short roll-over of" << live << "into" << journal.archive
                              << "cannot be finished:" << (error.isEmpty() ? QStringLiteral("write failed") : error);
        return false;
    }
    qWarning().noquote() << "the roll-over of" << live << "cut short on" << journal.date << "is finished: archived as"
                         << journal.archive;
    return true;
}

} // namespace DatabaseArchive
