// The operation record (RECORD.db, one day per file, archived daily into
// "./RECORD"), the per-camera counters in "count.txt", and the closing of the
// databases before a restart.

#include "mainwindow/ViZiDorivo.h"

#include "inspection/FailImageHandover.h"
#include "mainwindow/OperationRecord.h"
#include "mainwindow/RecordDay.h"
#include "mainwindow/RecordFiles.h"
#include "mainwindow/RecordLineQueue.h"
#include "mainwindow/StartupDatabases.h"
#include "platform/Clock.h"
#include "platform/SmallFile.h"
#include "records/ZAF_NETMN.h"
#include "startup/Globals.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlError>

namespace {

const QString kRecordFile = QLatin1String(RecordDay::kRecordFile);
const QString kCountFile = QStringLiteral("count.txt");

// Text of the login level in the current language.
QString levelText(int level)
{
    return tr_id(level == 2 ? 154 : level == 1 ? 155 : 156);
}

} // namespace

bool ViZiDorivo::openRecordDb(QString* why)
{
    if (recordDb.isOpen())
        return true;
    // A missing file is not opened (nor made): the retry tells it once.
    if (!QFileInfo::exists(kRecordFile)) {
        if (why)
            *why = QStringLiteral("%1 is missing").arg(kRecordFile);
        return false;
    }
    recordDb = StartupDatabases::open(QLatin1String(StartupDatabases::kRecord.connection), kRecordFile);
    if (why && !recordDb.isOpen())
        *why = QStringLiteral("%1 cannot be opened: %2").arg(kRecordFile, recordDb.lastError().text());
    return recordDb.isOpen();
}

RecordLineQueue& ViZiDorivo::recordLines()
{
    if (!recordLines_) {
        recordLines_ = new RecordLineQueue(
            [this](const QVector<OperationRecord::Line>& lines, int busyMs) {
                OperationRecord::Outcome outcome;
                if (openRecordDb(&outcome.reason))
                    return OperationRecord::writeLines(recordDb, lines, busyMs);
                outcome.kind = OperationRecord::Outcome::Failed;
                return outcome;
            },
            this);
    }
    return *recordLines_;
}

// The report goes out at once; the line goes into RECORD.db with those kept
// before it, or is kept until the store takes lines again.
void ViZiDorivo::InsertRecord(const QString& remark)
{
    const QString time = Clock::instance().now().toString(QStringLiteral("hh.mm.ss"));
    const QString level = levelText(loginLevel);
    qInfo().noquote() << "operation record:" << remark;
    if (openRecordDb()) {
        QJsonObject report;
        report.insert(QStringLiteral("recordtime"), time);
        report.insert(QStringLiteral("recordpassword"), level);
        report.insert(QStringLiteral("remarks"), remark);
        ZAF_NETMN::getInstance()->sndRecordOperate(report);
    }
    recordLines().add(OperationRecord::Line{time, level, remark});
}

void ViZiDorivo::ClearRecord()
{
    // Lines kept for the day go in first, so that the day is cleared of them too.
    if (recordLines_)
        recordLines_->flush();
    if (openRecordDb())
        OperationRecord::clearLines(recordDb);
}

// The day's record moves into "./RECORD" under its date once the date has
// changed; an empty record takes its place. When the archive cannot be made
// the day's record stays where it is and keeps its date: the next check (a
// minute later) tries again, and only a made archive moves the date on.
// Lines kept for a store that refused them go into their own day where it
// takes them before the roll-over; the others into the day's record that is
// open when it takes them (the new day's once the roll-over is made).
void ViZiDorivo::SlotCheckDate()
{
    const QString today = Clock::instance().now().date().toString(QStringLiteral("yyyy-MM-dd"));
    if (today == recordDate)
        return;
    if (recordLines_)
        recordLines_->flush();
    recordDb.close();
    if (!RecordDay::close(recordFolder.path(), recordDate, today))
        return;
    if (recordLines_ && recordLines_->kept() > 0) {
        qWarning().noquote() << QStringLiteral("operation record: %1 lines of %2 kept for RECORD.db go into the record of %3")
                                    .arg(QString::number(recordLines_->kept()), recordDate, today);
    }
    recordDate = today;
}

void ViZiDorivo::CountRead()
{
    // Replacements of count.txt cut short by a kill or a power loss.
    SmallFile::removeOrphanTemporaries(kCountFile);
    QFile f(kCountFile);
    RecordFiles::Counters c;
    if (f.open(QIODevice::ReadOnly))
        c = RecordFiles::parseCounters(f.read(4096));
    else
        qInfo() << "count.txt not found; the counters start at 0";
    for (int camera = 0; camera < 8; ++camera) {
        gAllNum[camera] = c.all[camera];
        gFailNum[camera] = c.fail[camera];
    }
}

void ViZiDorivo::CountWrite()
{
    RecordFiles::Counters c;
    for (int camera = 0; camera < 8; ++camera) {
        c.all[camera] = gAllNum[camera];
        c.fail[camera] = gFailNum[camera];
    }
    SmallFile::write(kCountFile, RecordFiles::formatCounters(c));
}

void ViZiDorivo::FLushAll()
{
    // Every restart closes the stores here first (the touch calibration's
    // too): template work that a Confirm queued is written before they close.
    if (finishSettingsWork)
        finishSettingsWork();
    // Kept record lines go in first where the store takes them now.
    if (recordLines_ && !recordLines_->flush(RecordLineQueue::kClosingBusyMs)) {
        qCritical().noquote() << QStringLiteral("operation record: %1 lines kept for RECORD.db are not written before "
                                                "the databases close, %2 dropped before")
                                     .arg(recordLines_->kept())
                                     .arg(recordLines_->dropped());
    }
    qInfo() << "closing the databases";
    ViZiDorivoBase::FLushAll();
}
