// What the operation record and the counters cost the GUI thread: one record
// line (an autocommitted row), one count.txt write (replaced whole and
// flushed to disk) and one daily archive of RECORD.db, in a temporary
// installation folder.

#include "mainwindow/DatabaseArchive.h"
#include "mainwindow/OperationRecord.h"
#include "mainwindow/RecordLineQueue.h"
#include "mainwindow/RecordFiles.h"
#include "mainwindow/StartupDatabases.h"
#include "platform/SmallFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A temporary installation folder holding RECORDNULL.db and RECORD.db.
class Install {
public:
    Install()
    {
        // The folder in use before is kept so that the destructor can go back to it. The databases
        // below are named by relative paths, so the change of folder must come before the first of
        // them is opened.
        previous_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        {
            // The handle lives in this inner block because Qt wants every QSqlDatabase and
            // QSqlQuery of a connection gone before removeDatabase is called with its name.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
            db.setDatabaseName(QStringLiteral("RECORDNULL.db"));
            db.open();
            QSqlQuery(db).exec(QStringLiteral("CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT)"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("make"));
        // Copied only after the connection is closed, so RECORD.db starts as a finished, empty
        // database with the same RECORD table as the template.
        QFile::copy(QStringLiteral("RECORDNULL.db"), QStringLiteral("RECORD.db"));
    }
    // The destructor body runs before the members are destroyed, so the process has left the
    // temporary folder by the time QTemporaryDir deletes it.
    ~Install() { QDir::setCurrent(previous_); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// `n` lines of the record, as one write takes them.
QVector<OperationRecord::Line> lines(int n)
{
    return QVector<OperationRecord::Line>(
        n, OperationRecord::Line{QStringLiteral("10.00.00"), QStringLiteral("Unlogged"), QStringLiteral("line")});
}

void BM_RecordLine(benchmark::State& state)
{
    Install install;
    {
        // Opened ahead of the loop, so the cost of opening is not measured and every iteration
        // writes through the same connection.
        QSqlDatabase db = StartupDatabases::open(QStringLiteral("dbRecord"), QStringLiteral("RECORD.db"));
        const QVector<OperationRecord::Line> line{
            {QStringLiteral("10.00.00"), QStringLiteral("Unlogged"), QStringLiteral("Camera 1 mould check NG")}};
        for (auto _ : state)
            benchmark::DoNotOptimize(OperationRecord::writeLines(db, line, RecordLineQueue::kBusyMs));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("dbRecord"));
}
BENCHMARK(BM_RecordLine)->Unit(benchmark::kMicrosecond);

void BM_CountWrite(benchmark::State& state)
{
    Install install;
    RecordFiles::Counters c;
    // Eight different values of five digits each, 12345 up to 12352. Turning them into text
    // happens inside the timed loop and counts as part of the write.
    for (int i = 0; i < 8; ++i)
        c.all[i] = 12345 + i;
    for (auto _ : state)
        benchmark::DoNotOptimize(SmallFile::write(QStringLiteral("count.txt"), RecordFiles::formatCounters(c)));
}
BENCHMARK(BM_CountWrite)->Unit(benchmark::kMicrosecond);

// One day's archive of a record holding `state.range(0)` lines.
void BM_DailyArchive(benchmark::State& state)
{
    Install install;
    {
        QSqlDatabase db = StartupDatabases::open(QStringLiteral("dbRecord"), QStringLiteral("RECORD.db"));
        OperationRecord::writeLines(db, lines(int(state.range(0))), RecordLineQueue::kBusyMs);
        // The connection is closed before the file is read back below, so the bytes are taken from
        // a database that no connection here still holds open.
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("dbRecord"));
    // The filled database is kept in memory, so each iteration can start from identical bytes
    // whatever the archive step leaves in RECORD.db.
    const QByteArray day = [] {
        QFile f(QStringLiteral("RECORD.db"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            // WriteOnly truncates what the previous iteration left. The block ends before timing
            // resumes, so the file is closed, and its buffer written out, outside the measured
            // time.
            QFile f(QStringLiteral("RECORD.db"));
            f.open(QIODevice::WriteOnly);
            f.write(day);
        }
        state.ResumeTiming();
        // The counter is raised before use, so the first pass archives under 2026-01-1 and the
        // second under 2026-01-2; no two passes of a run share a day name.
        const DatabaseArchive::Result r = DatabaseArchive::rotate(
            QStringLiteral("RECORD.db"), QStringLiteral("RECORDNULL.db"), QStringLiteral("./RECORD"),
            QStringLiteral("2026-01-%1").arg(++n));
        if (!r.ok)
            state.SkipWithError("archive failed");
    }
}
BENCHMARK(BM_DailyArchive)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// Clearing a record of `state.range(0)` lines, as the settings screen does it
// on the GUI thread: every line deleted, then the one line that says so.
void BM_ClearRecord(benchmark::State& state)
{
    Install install;
    {
        QSqlDatabase db = StartupDatabases::open(QStringLiteral("dbRecord"), QStringLiteral("RECORD.db"));
        const QVector<OperationRecord::Line> filled = lines(int(state.range(0)));
        const QVector<OperationRecord::Line> cleared{
            {QStringLiteral("10.00.01"), QStringLiteral("Level 2"), QStringLiteral("cleared")}};
        for (auto _ : state) {
            state.PauseTiming();
            // Refilling is untimed. The line written after each clearing stays in the table, so
            // with an argument of 100 the first pass clears 100 lines and later ones 101.
            OperationRecord::writeLines(db, filled, RecordLineQueue::kBusyMs);
            state.ResumeTiming();
            if (!OperationRecord::clearLines(db))
                state.SkipWithError("clear failed");
            OperationRecord::writeLines(db, cleared, RecordLineQueue::kBusyMs);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("dbRecord"));
}
BENCHMARK(BM_ClearRecord)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt's SQL drivers need an application object, so it is created before any benchmark can open
    // a database.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
