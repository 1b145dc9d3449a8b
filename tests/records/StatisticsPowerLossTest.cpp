// The statistics file after the process saving into it was killed at a
// random moment (as by a power loss): it opens, passes the integrity check,
// holds at least every result whose save had returned, and never part of a
// save. The same folder
// goes through every trial, so each start also recovers from the last kill.

#include "tests/records/StatisticsTestSupport.h"
#include "tests/support/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <random>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class StatisticsPowerLossTest : public StatisticsFolder {};

// Results the writer counts per save.
constexpr int kCameras = 8;

// Results counted in one statistics file (the single steps of cameras 0 to 7,
// steps 0 to 3); -1 when the file does not open or fails its check.
long long countsIn(const QString& file)
{
    static int serial = 0;
    const QString name = QStringLiteral("power_loss_%1").arg(serial++);
    long long total = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next() &&
                q.value(0).toString() == QLatin1String("ok") &&
                q.exec(QStringLiteral("select name, value1, value2 from resstatistics"))) {
                total = 0;
                while (q.next()) {
                    const QString row = q.value(0).toString();
                    if (row.contains(QLatin1Char('8')))
                        continue;
                    for (int column : {1, 2})
                        for (const QString& n : q.value(column).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                            total += n.toLongLong();
                }
            }
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return total;
}

// Two names of one file.
bool sameFile(const QString& a, const QString& b)
{
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

TEST_F(StatisticsPowerLossTest, SavedCountsSurviveAKillAtAnyMoment)
{
    // A killed process leaves the same files on any file system; a folder in
    // memory spares the test the disk's flushes.
    QTemporaryDir memory(QStringLiteral("/dev/shm/mouldmon-stat-XXXXXX"));
    if (memory.isValid()) {
        ASSERT_TRUE(QFile::copy(QStringLiteral("ResStatisticsNULL.db"), memory.filePath(QStringLiteral("ResStatisticsNULL.db"))));
        ASSERT_TRUE(QDir(memory.path()).mkpath(QStringLiteral("ResStatistics")));
        ASSERT_TRUE(QDir::setCurrent(memory.path()));
    }
    std::mt19937 random(20261212);
    long long stored = 0;   // results whose save had returned, over all trials
    QHash<QString, long long> archived;  // an archive, once made, does not change
    const int trials = 200;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(trial);
        // Each run starts on a later date, so it first closes the day the
        // last run left.
        const qint64 start = at(1, 1, 9).toSecsSinceEpoch() + qint64(trial) * 30 * 86400;
        ChildProcess child({QByteArray(STATISTICS_WRITER_CHILD), QDir::currentPath().toLocal8Bit(),
                            QByteArray::number(start)});
        ASSERT_TRUE(child.started());
        const int lines = int(random() % 25);
        int saved = 0;
        for (int i = 0; i < lines; ++i) {
            const std::string line = child.readLine();
            ASSERT_FALSE(line.empty()) << "the writer stopped after " << saved << " results";
            saved = std::stoi(line);
        }
        // Somewhere inside the next save, the next day change or the start.
        ::usleep(useconds_t(random() % 3000));
        child.killNow();
        stored += saved * kCameras;

        long long found = 0;
        QStringList files{QStringLiteral("ResStatistics.db")};
        for (const QString& f : QDir(QStringLiteral("ResStatistics")).entryList({QStringLiteral("*.db")}, QDir::Files))
            files << QStringLiteral("ResStatistics/") + f;
        for (const QString& f : files) {
            const bool live = f == files.first();
            // A roll-over cut between its archive taking the live file and the
            // empty copy taking the live name: one file under both names,
            // which the next start finishes. It is counted once, as the live file.
            if (!live && sameFile(f, files.first()))
                continue;
            const long long n = !live && archived.contains(f) ? archived.value(f) : countsIn(f);
            if (!live)
                archived.insert(f, n);
            ASSERT_GE(n, 0) << f.toStdString() << " does not open or fails its integrity check";
            // A day holds whole evaluations: a save is written whole or not at all.
            ASSERT_EQ(n % kCameras, 0) << f.toStdString() << " holds part of a save";
            found += n;
        }
        ASSERT_GE(found, stored) << "results lost";
        // What was found is what the next trial must keep (a result whose
        // save was under way may have reached the file).
        stored = found;
    }
    QDir::setCurrent(dir->path());
}
