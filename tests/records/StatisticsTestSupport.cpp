/*
 * Gives each statistics test its own installation folder and a clock it sets by hand, and reads or
 * changes single rows of the SQLite files in it. SetUp() hands the clock over to Clock and keeps
 * only a raw pointer for setNow(), so that pointer is of no use once TearDown() has put the
 * earlier clock back. The row helpers pass a lambda to withFile(), which picks the connection and
 * returns a default value (empty list, false) when the file does not open.
 */
#include "tests/records/StatisticsTestSupport.h"

#include "startup/DefaultDatabases.h"
#include "tests/support/HoldingConnection.h"

#include <QAtomicInt>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Runs `f` on a connection to `file`: the store's own while it holds the
// file, else one of the test's.
template <typename F>
auto withFile(const QString& file, F f)
{
    QSqlDatabase held = holdingConnection(file);
    if (held.isValid())
        return f(held);
    static QAtomicInt serial;
    const QString name = QStringLiteral("stat_test_%1").arg(serial.fetchAndAddRelaxed(1));
    decltype(f(std::declval<QSqlDatabase&>())) result{};
    {
        // The connection object must be gone before removeDatabase(), hence the block of its own.
        // The serial number in the name keeps one call from replacing the connection of another.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open())
            result = f(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

} // namespace

void StatisticsFolder::SetUp()
{
    dir = std::make_unique<ScopedInstallDir>();
    ASSERT_TRUE(DefaultDatabases::writeResStatisticsNullDb(dir->file(QStringLiteral("ResStatisticsNULL.db"))));
    ASSERT_TRUE(QDir().mkpath(dir->file(QStringLiteral("ResStatistics"))));
    auto clock = std::make_unique<ManualClock>(at(3, 10, 9));
    clock_ = clock.get();
    previousClock_ = Clock::install(std::move(clock));
}

void StatisticsFolder::TearDown()
{
    Clock::install(std::move(previousClock_));
    dir.reset();
}

QStringList StatisticsFolder::row(const QString& file, const QString& name)
{
    return withFile(file, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("select value1, value2 from resstatistics where name = ?"));
        q.addBindValue(name);
        if (!q.exec() || !q.next())
            return QStringList();
        return QStringList{q.value(0).toString(), q.value(1).toString()};
    });
}

bool StatisticsFolder::setRow(const QString& file, const QString& name, const QString& value1, const QString& value2)
{
    return withFile(file, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("update resstatistics set value1 = ?, value2 = ? where name = ?"));
        q.addBindValue(value1);
        q.addBindValue(value2);
        q.addBindValue(name);
        // An update that matches no row still succeeds, so the row count is what turns an unknown
        // name into false.
        return q.exec() && q.numRowsAffected() == 1;
    });
}

bool StatisticsFolder::toWalMode(const QString& file)
{
    return withFile(file, [](QSqlDatabase& db) {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next() &&
               q.value(0).toString() == QLatin1String("wal");
    });
}

QList<int> StatisticsFolder::numbers(const QString& text)
{
    // A blank at the end adds no entry: "0 3 " gives 0 and 3.
    QList<int> out;
    for (const QString& t : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out << t.toInt();
    return out;
}

QStringList StatisticsFolder::archives() const
{
    return QDir(dir->file(QStringLiteral("ResStatistics"))).entryList({QStringLiteral("*.db")}, QDir::Files,
                                                                       QDir::Name);
}
