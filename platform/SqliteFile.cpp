#include "platform/SqliteFile.h"

#include "platform/FileSteps.h"
#include "platform/OddCompanions.h"
#include "platform/SmallFile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SqliteFile {

namespace {

// How long the opening waits for another connection's lock.
constexpr int kBusyMs = 2000;

bool present(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Opens `file` with SQLite, reads its header and closes it: a hot journal is
// rolled back into it, a write-ahead log recovered and, as the last
// connection closes, checkpointed into it and removed. A file that is no
// database has nothing to take back; it counts as settled.
bool settle(const QString& file, QString* error)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, kBusyMs);
        rc = sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    }
    const QString why = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    const int closed = sqlite3_close(db);
    if (rc == SQLITE_NOTADB)
        return true;
    if (rc != SQLITE_OK || closed != SQLITE_OK) {
        *error = QStringLiteral("%1 cannot be opened to take back what lies beside it: %2")
                     .arg(file, rc != SQLITE_OK ? why : QString::fromUtf8(sqlite3_errstr(closed)));
        return false;
    }
    FileSteps::passed("database: settled before it is replaced");
    return true;
}

// Removes every companion beside `file` (what is no regular file there was
// set aside before); the folder is synced after removals.
bool removeCompanions(const QString& file, const char* why, QString* error)
{
    bool removed = false;
    for (const QString& suffix : companionSuffixes()) {
        const QString companion = file + suffix;
        if (!present(companion))
            continue;
        if (std::remove(QFile::encodeName(companion).constData()) != 0) {
            *error = QStringLiteral("%1 cannot be removed: %2").arg(companion, systemError(errno));
            return false;
        }
        removed = true;
        FileSteps::passed("database: companion removed");
        qWarning().noquote() << companion << why << "- it is removed";
    }
    return !removed || SmallFile::flushToDisk(QFileInfo(file).absolutePath(), error);
}

} // namespace

const QStringList& companionSuffixes()
{
    static const QStringList suffixes{QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
    return suffixes;
}

bool clearForNew(const QString& file, QString* error)
{
    // Only SQLite's own journal and logs are taken back or removed: anything
    // else at their names is set aside first, never opened or followed.
    if (!OddCompanions::setAside(file, error))
        return false;
    if (!present(file))
        return removeCompanions(file, "was left without its database", error);
    bool any = false;
    for (const QString& suffix : companionSuffixes())
        any = any || present(file + suffix);
    if (!any)
        return true;
    // Taken back into the file they belong to before it is replaced: a cut
    // between here and the replacement leaves that file whole.
    return settle(file, error) && removeCompanions(file, "holds nothing its database still needs", error);
}

bool removeOrphanCompanions(const QString& file, QString* error)
{
    if (present(file))
        return true;
    return OddCompanions::setAside(file, error) && removeCompanions(file, "was left without its database", error);
}

bool removeStrayCompanions(const QString& file, QString* error)
{
    return OddCompanions::setAside(file, error) &&
           removeCompanions(file, "belongs to no database under its name", error);
}

bool moveCompanions(const QString& file, const QString& to, QString* error, const QStringList& suffixes)
{
    QStringList moved;
    for (const QString& suffix : suffixes) {
        const QString from = file + suffix;
        if (!present(from))
            continue;
        // rename(2) replaces a companion left beside `to` in one step.
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to + suffix).constData()) != 0) {
            *error = QStringLiteral("%1 cannot be moved to %2: %3").arg(from, to + suffix, systemError(errno));
            for (const QString& back : moved) {
                if (std::rename(QFile::encodeName(to + back).constData(), QFile::encodeName(file + back).constData()) != 0)
                    qCritical().noquote() << to + back << "cannot be moved back to" << file + back;
            }
            return false;
        }
        moved << suffix;
        FileSteps::passed("database: companion moved");
    }
    if (!moved.isEmpty()) {
        SmallFile::syncFolder(QFileInfo(to).absolutePath());
        SmallFile::syncFolder(QFileInfo(file).absolutePath());
    }
    return true;
}

QStringList companionsBeside(const QString& file)
{
    QStringList found;
    for (const QString& suffix : companionSuffixes())
        if (present(file + suffix))
            found << suffix;
    return found;
}

QString existingUri(const QString& file, const char* mode)
{
    const QString absolute = QFileInfo(file).absoluteFilePath();
    return QStringLiteral("file:%1?mode=%2")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(absolute, "/")), QLatin1String(mode));
}

QString readOnlyUri(const QString& file) { return existingUri(file, "ro") + QStringLiteral("&immutable=1"); }

JournalMode journalModeOf(const QString& file, QString* why)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = QStringLiteral("%1 cannot be opened to read its header: %2").arg(file, systemError(errno));
        return JournalMode::Unread;
    }
    struct stat st {};
    char header[20] = {};
    ssize_t got = 0;
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
    } else {
        do
            got = ::pread(fd, header, sizeof header, 0);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            error = errno;
    }
    ::close(fd);
    if (error != 0) {
        *why = error == EINVAL ? QStringLiteral("%1 is no regular file").arg(file)
                               : QStringLiteral("the header of %1 cannot be read: %2").arg(file, systemError(error));
        return JournalMode::Unread;
    }
    // SQLite's magic "SQLite format 3" with its terminating zero.
    static const char kMagic[] = "SQLite format 3";
    const bool wal = got == ssize_t(sizeof header) && std::memcmp(header, kMagic, sizeof kMagic) == 0 &&
                     header[18] == 2 && header[19] == 2;
    return wal ? JournalMode::Wal : JournalMode::Rollback;
}

bool readsWhole(const QString& file, QString* why)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = QStringLiteral("%1 cannot be opened to read it: %2").arg(file, systemError(errno));
        return false;
    }
    struct stat st {};
    int error = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
    QByteArray piece(64 * 1024, Qt::Uninitialized);
    for (off_t at = 0; error == 0;) {
        const ssize_t got = ::pread(fd, piece.data(), size_t(piece.size()), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        at += got;
    }
    ::close(fd);
    if (error == 0)
        return true;
    *why = error == EINVAL ? QStringLiteral("%1 is no regular file").arg(file)
                           : QStringLiteral("%1 cannot be read to its end: %2").arg(file, systemError(error));
    return false;
}

bool isWholeDatabase(const QByteArray& bytes, QString* why)
{
    if (bytes.isEmpty()) {
        *why = QStringLiteral("it is empty");
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        *why = QString::fromUtf8(db ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        return false;
    }
    // SQLite takes its own copy, freed when the connection closes.
    const auto size = sqlite3_int64(bytes.size());
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(sqlite3_uint64(size)));
    int rc = SQLITE_NOMEM;
    if (copy) {
        std::memcpy(copy, bytes.constData(), size_t(size));
        // A file written in write-ahead-log mode is read as a rollback one:
        // memory has no log (the header's read and write versions, 2 for it).
        if (size >= 20 && copy[18] == 2 && copy[19] == 2)
            copy[18] = copy[19] = 1;
        rc = sqlite3_deserialize(db, "main", copy, size, size,
                                 SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
    }
    // The rows of the first column of `sql`; nothing when it fails.
    const auto ask = [db](const char* sql) -> std::optional<QStringList> {
        QStringList rows;
        sqlite3_stmt* statement = nullptr;
        int step = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        if (step == SQLITE_OK) {
            while ((step = sqlite3_step(statement)) == SQLITE_ROW)
                rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        if (step != SQLITE_DONE)
            return std::nullopt;
        return rows;
    };
    bool whole = false;
    if (rc != SQLITE_OK) {
        *why = QString::fromUtf8(sqlite3_errstr(rc));
    } else if (const std::optional<QStringList> found = ask("PRAGMA quick_check"); !found) {
        *why = QString::fromUtf8(sqlite3_errmsg(db));
    } else if (*found != QStringList{QStringLiteral("ok")}) {
        *why = found->join(QStringLiteral("; ")).left(300);
    } else if (const std::optional<QStringList> tables = ask("SELECT count(*) FROM sqlite_master WHERE type = 'table'");
               !tables || tables->value(0).toInt() == 0) {
        *why = QStringLiteral("it holds no table");
    } else {
        whole = true;
    }
    sqlite3_close(db);
    return whole;
}

} // namespace SqliteFile
