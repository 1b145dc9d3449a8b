// The day's roll-over of a live database whose hot journal lies beside it (a
// writer was killed half-way through a change), with one rename refused by
// the disk (played by the C library's calls of this program,
// tests/support/KillAtCall.h). The journal stays with its file: a failed
// roll-over keeps the live file with its journal, so that its next opening
// rolls the cut change back, and leaves nothing beside the archive's name
// that the next roll-over of that date would give to another file; a
// roll-over that succeeds gives the journal to the archive.

#include "mainwindow/DatabaseArchive.h"
#include "platform/SqliteFile.h"
#include "startup/DefaultDatabases.h"
#include "tests/support/KillAtCall.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StoreFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using StoreFiles::column;

const QString kDate = QStringLiteral("2026-03-14");

// The companions of a database that lie beside `file`.
QStringList companionsBeside(const QString& file)
{
    QStringList found;
    for (const QString& suffix : SqliteFile::companionSuffixes())
        if (QFileInfo::exists(file + suffix) || QFileInfo(file + suffix).isSymLink())
            found << QFileInfo(file + suffix).fileName();
    return found;
}

// Opens `path` read-write as the record does (a hot journal beside it is
// rolled back), then counts the rows of its table "t".
QStringList rowsAfterOpening(const QString& path)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("roll-over-open"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        db.setDatabaseName(SqliteFile::existingUri(path));
        if (db.open())
            QSqlQuery(db).exec(QStringLiteral("PRAGMA schema_version"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("roll-over-open"));
    return column(path, QStringLiteral("select count(*) from t"));
}

// RECORD.db with its hot journal, the empty template and the archive folder.
struct RecordFolder {
    RecordFolder()
    {
        EXPECT_TRUE(StoreFiles::writeWithHotJournal(live));
        EXPECT_TRUE(DefaultDatabases::writeRecordNullDb(empty));
        EXPECT_TRUE(QDir().mkpath(archives));
    }
    DatabaseArchive::Result rotate() const { return DatabaseArchive::rotate(live, empty, archives, kDate); }
    QTemporaryDir dir;
    const QString live = dir.filePath(QStringLiteral("RECORD.db"));
    const QString empty = dir.filePath(QStringLiteral("RECORDNULL.db"));
    const QString archives = dir.filePath(QStringLiteral("RECORD"));
    const QString archive = QDir(archives).filePath(kDate + QStringLiteral(".db"));
};

// How many renames a roll-over that succeeds makes.
int renamesOfARollOver()
{
    const RecordFolder folder;
    failCallArm("rename", 0, 0, 0);
    const bool ok = folder.rotate().ok;
    const int renames = failCallDisarm();
    EXPECT_TRUE(ok);
    return renames;
}

TEST(RollOverFault, ARefusedRenameKeepsTheJournalWithItsFile)
{
    const int renames = renamesOfARollOver();
    ASSERT_GE(renames, 2);
    for (int n = 1; n <= renames; ++n) {
        SCOPED_TRACE(QStringLiteral("rename %1 of %2 refused").arg(n).arg(renames).toStdString());
        const RecordFolder folder;
        LogCapture log(LogCapture::PassOn::Nothing);
        failCallArm("rename", n, EIO, 0);
        const DatabaseArchive::Result r = folder.rotate();
        failCallDisarm();
        if (r.ok) {
            EXPECT_EQ(rowsAfterOpening(r.archivedAs), QStringList{"20"}) << "the archive lost its journal";
            EXPECT_EQ(companionsBeside(folder.live), QStringList()) << "beside the new live file";
            continue;
        }
        EXPECT_EQ(companionsBeside(folder.archive), QStringList()) << "left beside the archive's name";
        EXPECT_EQ(rowsAfterOpening(folder.live), QStringList{"20"}) << "the live file lost its journal";
    }
}

// The last rename refused once; the day goes on (the live file is opened and
// written as the record is), and the next try archives it under the same
// name: the archive is the day's file as it was, nothing of the failed try
// is applied to it.
TEST(RollOverFault, AFailedRollOverLeavesNoJournalForTheNextArchiveOfItsDate)
{
    const int renames = renamesOfARollOver();
    ASSERT_GE(renames, 2);
    const RecordFolder folder;
    {
        LogCapture log(LogCapture::PassOn::Nothing);
        failCallArm("rename", renames, EIO, 0);
        const DatabaseArchive::Result r = folder.rotate();
        failCallDisarm();
        ASSERT_FALSE(r.ok);
    }
    const QStringList day = rowsAfterOpening(folder.live);
    EXPECT_EQ(day, QStringList{"20"}) << "the live file lost its journal";
    const DatabaseArchive::Result again = folder.rotate();
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(again.archivedAs, folder.archive);
    EXPECT_EQ(rowsAfterOpening(again.archivedAs), day) << "the archive is not the day's file as it was archived";
}

} // namespace
