/*
 * Clears the names beside a store by renaming what lies there, never by opening or deleting it.
 * One pass takes whatever is no regular file at each companion name; the other takes a regular
 * "-wal" that the store's header disowns and passes over other kinds, so it relies on the first
 * having run. Both look with lstat, pick an unused ".damaged" name, rename, log the reason and
 * flush the folder.
 */
#include "platform/OddCompanions.h"

#include "platform/FileSteps.h"
#include "platform/SmallFile.h"
#include "platform/SqliteFile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace OddCompanions {

namespace {

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// `base`, or "<base>-2", "-3", ...: the first name nothing lies at (a link
// counts, dangling or not).
QString freeName(const QString& base)
{
    // The name must be free because rename(2) silently replaces a file at its target, and an
    // earlier set-aside entry would be lost. With "P-wal.damaged" taken, n = 2 gives
    // "P-wal.damaged-2"; if that is taken too, the next round builds "P-wal.damaged-3" from
    // `base`, not from the last try.
    QString name = base;
    struct stat st {};
    for (int n = 2; ::lstat(QFile::encodeName(name).constData(), &st) == 0; ++n)
        name = QStringLiteral("%1-%2").arg(base).arg(n);
    return name;
}

// What the entry `path` of the mode `mode` is, for the log.
QString kindOf(const QString& path, mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    // Can hold only because the mode comes from lstat; stat would report the kind of the link's
    // target.
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link (to %1)").arg(QFileInfo(path).symLinkTarget());
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("no regular file");
}

} // namespace

bool setAside(const QString& store, QString* why)
{
    bool moved = false;
    for (const QString& suffix : SqliteFile::companionSuffixes()) {
        const QString companion = store + suffix;
        const QByteArray from = QFile::encodeName(companion);
        struct stat st {};
        if (::lstat(from.constData(), &st) != 0) {
            // ENOTDIR means that a part of the path is no folder, so nothing can lie there either.
            // Other errors leave open what is there and end the pass.
            if (errno == ENOENT || errno == ENOTDIR)
                continue;
            *why = QStringLiteral("%1 cannot be looked at: %2").arg(companion, errorText(errno));
            return false;
        }
        if (S_ISREG(st.st_mode))
            continue;
        // Taken before the rename: a link's target is read through its path, which names nothing
        // afterwards.
        const QString kind = kindOf(companion, st.st_mode);
        const QString kept = freeName(companion + QStringLiteral(".damaged"));
        // rename(2) moves the entry itself, a link as the link.
        if (std::rename(from.constData(), QFile::encodeName(kept).constData()) != 0) {
            *why = QStringLiteral("%1 is %2, no journal or log of SQLite's, and cannot be set aside as %3: %4")
                       .arg(companion, kind, kept, errorText(errno));
            return false;
        }
        moved = true;
        FileSteps::passed("database: odd companion set aside");
        qWarning().noquote() << QStringLiteral("%1 is %2, no journal or log of SQLite's: it is kept as %3, and %4 is "
                                               "taken without it")
                                    .arg(companion, kind, kept, store);
    }
    // With nothing moved there is nothing to flush. A failed flush gives false although the
    // entries already bear their new names.
    return !moved || SmallFile::flushToDisk(QFileInfo(store).absolutePath(), why);
}

Log setAsideForeignLog(const QString& store, QString* why)
{
    const QString log = store + QStringLiteral("-wal");
    const QByteArray from = QFile::encodeName(log);
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Log::Own;
        *why = QStringLiteral("%1 cannot be looked at: %2").arg(log, errorText(errno));
        return Log::Unread;
    }
    // What is no regular file there is no log at all (setAside above).
    if (!S_ISREG(st.st_mode))
        return Log::Own;
    // Only rollback mode goes on to the rename. An unread header must not, since the log could
    // hold the store's own latest commits.
    switch (SqliteFile::journalModeOf(store, why)) {
    case SqliteFile::JournalMode::Wal:
        return Log::Own;
    case SqliteFile::JournalMode::Unread:
        return Log::Unread;
    case SqliteFile::JournalMode::Rollback:
        break;
    }
    const QString kept = freeName(log + QStringLiteral(".damaged"));
    if (std::rename(from.constData(), QFile::encodeName(kept).constData()) != 0) {
        *why = QStringLiteral("%1 is no log of %2 (its header says it is in rollback mode) and cannot be set aside as "
                              "%3: %4")
                   .arg(log, store, kept, errorText(errno));
        return Log::NotMoved;
    }
    FileSteps::passed("database: foreign log set aside");
    qWarning().noquote() << QStringLiteral("%1 is no log of %2, whose header says it is in rollback mode: it is kept "
                                           "as %3, and %2 is taken without it")
                                .arg(log, store, kept);
    // NotMoved from this line means a failed flush: the log has already left its name.
    return SmallFile::flushToDisk(QFileInfo(store).absolutePath(), why) ? Log::SetAside : Log::NotMoved;
}

} // namespace OddCompanions
