// Operation-record lines that RECORD.db does not take at once: a store that
// another process holds longer than SQLite's busy time-out, its busy answer
// at the insert's preparation, a full disk. Every line goes in afterwards,
// in order, unless more than the bound waited (then the oldest are dropped,
// and counted); the log tells why; the GUI thread never waits long for it;
// and what waits survives the day's roll-over and the closing of the stores.

#include "tests/mainwindow/MainWindowTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/KillAtCall.h"
#include "tests/support/LogCapture.h"

#include "mainwindow/RecordLineQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>

namespace recordkept {

const QDate kFirstDay(2026, 3, 14); // the fixture's clock starts on it

// A process holding RECORD.db in `dir` in an exclusive transaction until
// releaseRecord(dir), once it holds it; null when it could not.
std::unique_ptr<ChildProcess> holdRecord(const QString& dir)
{
    auto child = std::make_unique<ChildProcess>(QByteArrayList{RECORD_WRITER_CHILD, QFile::encodeName(dir), "hold"});
    if (!child->started() || child->readLine() != "held")
        return nullptr;
    return child;
}

// Tells the holding process to end its transaction.
bool releaseRecord(const QString& dir)
{
    QFile release(QDir(dir).filePath(QStringLiteral("release-hold")));
    return release.open(QIODevice::WriteOnly);
}

// The remarks of "time|level|remark" rows, joined by ",".
QString remarks(const QStringList& rows)
{
    QStringList out;
    for (const QString& row : rows)
        out << row.section(QLatin1Char('|'), 2);
    return out.join(QLatin1Char(','));
}

// Runs the GUI thread's events (the window's timers) until `done`, or
// false after 30 s; `longestMs` grows to the longest single run of them.
bool runEventsUntil(const std::function<bool()>& done, qint64* longestMs)
{
    QElapsedTimer total;
    total.start();
    while (!done()) {
        if (total.elapsed() > 30000)
            return false;
        QElapsedTimer one;
        one.start();
        QCoreApplication::processEvents();
        *longestMs = std::max(*longestMs, one.elapsed());
        QThread::msleep(20);
    }
    return true;
}

// Calls InsertRecord; `longestMs` grows to the longest call.
void timedInsert(ViZiDorivo* w, const QString& remark, qint64* longestMs)
{
    QElapsedTimer call;
    call.start();
    w->InsertRecord(remark);
    *longestMs = std::max(*longestMs, call.elapsed());
}

// Held until every line was refused, longer than the connection's busy
// time-out of 5 s would make a call wait: each line is tried (the clock moves
// a second between them) and refused at once, and the retry writes all of
// them once the hold ends.
TEST_F(MainWindowTest, LinesForAStoreHeldPastTheBusyTimeOutAllGoInInOrderAndNoCallWaits)
{
    ViZiDorivo* w = start();
    QStringList expected = recordRows(QStringLiteral("RECORD.db"));
    LogCapture log;
    const auto holder = holdRecord(dir->path());
    ASSERT_TRUE(holder) << "the holding child did not start";

    qint64 longest = 0;
    for (const char* remark : {"Camera 1 mould check NG Alarm", "Alarm cleared", "The system is ready"}) {
        clock().advanceMs(RecordLineQueue::kRetryMs);
        timedInsert(w, QLatin1String(remark), &longest);
        expected << QStringLiteral("%1|Unlogged|%2").arg(clock().now().toString(QStringLiteral("hh.mm.ss")), QLatin1String(remark));
    }
    ASSERT_TRUE(releaseRecord(dir->path()));
    ASSERT_EQ(holder->readLine(), "released");
    ASSERT_TRUE(runEventsUntil([&log] { return log.contains(QStringLiteral("RECORD.db takes lines again")); }, &longest))
        << log.lines().join(QLatin1Char('\n')).toStdString();

    EXPECT_LT(longest, 4000) << "the GUI thread waited for the held store (the busy time-out is 5 s)";
    EXPECT_EQ(recordRows(QStringLiteral("RECORD.db")), expected);
    EXPECT_EQ(log.count(QStringLiteral("operation record: RECORD.db is held by another process: database is locked")), 1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("RECORD.db takes lines again: 3 waiting lines written, 0 dropped")));
}

// A connection opened anew (after a roll-over or the closing of the stores)
// reads the schema at the insert's preparation: a held file answers busy
// there, and that is what the log says. The lines wait through the closing
// of the stores and a roll-over and go into the day's record that takes
// them, with the next line.
TEST_F(MainWindowTest, BusyAtThePreparationIsToldAsHeldAndTheLinesWaitThroughClosingAndRollOver)
{
    ViZiDorivo* w = start();
    clock().setWallTime(QDateTime(kFirstDay.addDays(1), QTime(0, 1)));
    w->SlotCheckDate();
    LogCapture log;
    const auto holder = holdRecord(dir->path());
    ASSERT_TRUE(holder) << "the holding child did not start";

    qint64 longest = 0;
    timedInsert(w, QStringLiteral("a"), &longest);
    timedInsert(w, QStringLiteral("b"), &longest);
    EXPECT_LT(longest, 4000) << "the GUI thread waited for the held store (the busy time-out is 5 s)";
    EXPECT_TRUE(log.contains(QStringLiteral("RECORD.db is held by another process: database is locked")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("(at the preparation of the insert)")));
    EXPECT_FALSE(log.contains(QStringLiteral("Parameter count mismatch")));

    w->FLushAll();
    EXPECT_TRUE(log.contains(QStringLiteral("2 lines kept for RECORD.db are not written before the databases close")))
        << log.lines().join(QLatin1Char('\n')).toStdString();

    // The held day is archived; its lines wait for the new day's record.
    clock().setWallTime(QDateTime(kFirstDay.addDays(2), QTime(0, 1)));
    w->SlotCheckDate();
    EXPECT_TRUE(log.contains(QStringLiteral("2 lines of 2026-03-15 kept for RECORD.db go into the record of 2026-03-16")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    clock().advanceMs(RecordLineQueue::kRetryMs);
    w->InsertRecord(QStringLiteral("c"));
    EXPECT_EQ(remarks(recordRows(QStringLiteral("RECORD.db"))), QStringLiteral("a,b,c"));

    holder->killNow();
    EXPECT_EQ(remarks(recordRows(QStringLiteral("RECORD/2026-03-15.db"))), QString());
}

// All writes of the disk fail (ENOSPC): the newest kCapacity lines wait, the
// older ones are dropped and counted. The roll-over puts the waiting lines
// into their own day first, and the closing of the stores a line that waits
// then.
TEST_F(MainWindowTest, AFullDiskKeepsTheNewestLinesUpToTheBoundAndTheyGoInBeforeRollOverAndClosing)
{
    ViZiDorivo* w = start();
    const QStringList before = recordRows(QStringLiteral("RECORD.db"));
    LogCapture log(LogCapture::PassOn::Nothing);
    const int lines = RecordLineQueue::kCapacity + 5;

    failCallArm("write", 1, ENOSPC, 1);
    for (int i = 1; i <= lines; ++i)
        w->InsertRecord(QStringLiteral("line %1").arg(i));
    failCallDisarm();
    EXPECT_EQ(log.count(QStringLiteral("the disk of RECORD.db is full: database or disk is full")), 1)
        << log.lines().mid(0, 20).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("the oldest is dropped")), 5);
    EXPECT_TRUE(log.contains(QStringLiteral("(5 dropped so far): 09.30.00 line 5")));

    clock().setWallTime(QDateTime(kFirstDay.addDays(1), QTime(0, 1)));
    w->SlotCheckDate();
    EXPECT_TRUE(log.contains(QStringLiteral("RECORD.db takes lines again: %1 waiting lines written, 5 dropped")
                                 .arg(RecordLineQueue::kCapacity)));
    const QStringList day = recordRows(QStringLiteral("RECORD/2026-03-14.db"));
    ASSERT_EQ(day.size(), before.size() + RecordLineQueue::kCapacity);
    EXPECT_EQ(day.mid(0, before.size()), before);
    for (int i = 0; i < RecordLineQueue::kCapacity; ++i)
        ASSERT_EQ(day[before.size() + i], QStringLiteral("09.30.00|Unlogged|line %1").arg(i + 6));

    failCallArm("write", 1, ENOSPC, 1);
    w->InsertRecord(QStringLiteral("before closing"));
    failCallDisarm();
    EXPECT_TRUE(recordRows(QStringLiteral("RECORD.db")).isEmpty());
    w->FLushAll();
    EXPECT_EQ(remarks(recordRows(QStringLiteral("RECORD.db"))), QStringLiteral("before closing"));
}

} // namespace recordkept
