// The operation record (RECORD.db, one day per file, archived daily into
// "./RECORD"), the per-camera counters in "count.txt", and the closing of the
// databases before a restart.

#include "mainwindow/ViZiDorivo.h"

#include "inspection/FailImageHandover.h"
#include "mainwindow/OperationRecord.h"
#include "mainwindow/RecordDay.h"
#include "mainwindow/RecordFiles.h"
#include "mainwindow/StartupDatabases.h"
#include "platform/Clock.h"
#include "platform/SmallFile.h"
#include "records/ZAF_NETMN.h"
#include "startup/Globals.h"

#include <QDebug>
#include <QFile>
#include <QJsonObject>

namespace {

const QString kRecordFile = QLatin1String(RecordDay::kRecordFile);
const QString kCountFile = QStringLiteral("count.txt");

// Text of the login level in the current language.
QString levelText(int level)
{
    return tr_id(level == 2 ? 154 : level == 1 ? 155 : 156);
}

} // namespace

bool ViZiDorivo::openRecordDb()
{
    if (recordDb.isOpen())
        return true;
    recordDb = StartupDatabases::open(QLatin1String(StartupDatabases::kRecord.connection), kRecordFile);
    return recordDb.isOpen();
}

void ViZiDorivo::InsertRecord(const QString& remark)
{
    if (!openRecordDb()) {
        qCritical().noquote() << "operation record not written:" << remark;
        return;
    }
    const QString time = Clock::instance().now().toString(QStringLiteral("hh.mm.ss"));
    const QString level = levelText(loginLevel);
    qInfo().noquote() << "operation record:" << remark;

    QJsonObject report;
    report.insert(QStringLiteral("recordtime"), time);
    report.insert(QStringLiteral("recordpassword"), level);
    report.insert(QStringLiteral("remarks"), remark);
    ZAF_NETMN::getInstance()->sndRecordOperate(report);

    OperationRecord::insertLine(recordDb, time, level, remark);
}

void ViZiDorivo::ClearRecord()
{
    if (openRecordDb())
        OperationRecord::clearLines(recordDb);
}

// The day's record moves into "./RECORD" under its date once the date has
// changed; an empty record takes its place. When the archive cannot be made
// the day's record stays where it is and keeps its date: the next check (a
// minute later) tries again, and only a made archive moves the date on.
void ViZiDorivo::SlotCheckDate()
{
    const QString today = Clock::instance().now().date().toString(QStringLiteral("yyyy-MM-dd"));
    if (today == recordDate)
        return;
    recordDb.close();
    if (!RecordDay::close(recordFolder.path(), recordDate, today))
        return;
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
    qInfo() << "closing the databases";
    ViZiDorivoBase::FLushAll();
}
