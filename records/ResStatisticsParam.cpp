/*
 * Counts OK and NG results per hour, camera and detection step for one statistics day and keeps
 * them in an SQLite file. Add rolls the day over when it is due, raises a count in todayCount and
 * schedules a save; a save writes the whole record in one transaction, so the next one makes up
 * for one that failed. The getters read viewCount instead, which setFindCount has to fill and sum
 * up first. NextDay changes the day's file by saving, closing, archiving and reopening, in that
 * order.
 */
#include "records/ResStatisticsParam.h"

#include "mainwindow/DatabaseArchive.h"
#include "mainwindow/StartupDatabases.h"
#include "platform/Clock.h"
#include "platform/FileId.h"
#include "platform/FileSteps.h"
#include "platform/SmallFile.h"
#include "records/StoreJournal.h"
#include "startup/Globals.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <algorithm>

ResStatisticsParam* gpResStatisticsParam = nullptr;

const char* const ResStatisticsParam::kFile = "ResStatistics.db";
const char* const ResStatisticsParam::kTemplate = "ResStatisticsNULL.db";
const char* const ResStatisticsParam::kTimeFile = "restime.txt";
const char* const ResStatisticsParam::kArchiveDir = "./ResStatistics";

namespace {

const char* const kConnection = "dbResStatistics";
constexpr int kDaySeconds = 86400;
constexpr int kDayStartHour = 8;
// What an outage of the file leaves, told with it.
const QString kKeptInMemory = QStringLiteral("the day's counts are kept in memory only until it can be written");

// Cameras and detection steps that are saved and loaded.
int cameraCount()
{
    // Clamped because the result indexes lists of kStatSlots entries: a setting of 12 gives 8, a
    // negative one 0.
    return std::clamp(numCamera, 0, kStatSlots);
}

int stepCount()
{
    return std::clamp(gDNum, 0, kStatSlots);
}

bool isHourEntry(int hour)
{
    return hour >= 0 && hour < kStatHours;
}

bool isSlot(int n)
{
    return (n >= 0 && n < kStatSlots) || n == kStatAll;
}

// 08:00 local time of the statistics day that `now` belongs to.
QDateTime startOfDayAt(const QDateTime& now)
{
    QDate date = now.date();
    // Before 08:00 the night shift of the previous date is still running: 03:00 on the 5th belongs
    // to the day that began at 08:00 on the 4th.
    if (now.time().hour() < kDayStartHour)
        date = date.addDays(-1);
    return QDateTime(date, QTime(kDayStartHour, 0));
}

} // namespace

ResStatisticsParam::ResStatisticsParam()
{
    // Add and the sums index the lists by slot and hour, so both records get their full size
    // before the file is even tried.
    initStuCountAllCamera(todayCount);
    initStuCountAllCamera(viewCount);
    const QString file = QLatin1String(kFile);
    // A roll-over cut short by a kill or a power loss is finished first.
    DatabaseArchive::recover(file, QLatin1String(kTemplate), QDir(QLatin1String(kArchiveDir)).absolutePath());
    if (!QFileInfo::exists(file))
        DatabaseArchive::makeLive(file, QLatin1String(kTemplate));
    if (!openFile()) {
        // Counting goes on in memory; every save tries the file again.
        qCritical().noquote() << file << "cannot be opened: the hourly statistics are kept in memory only";
        if (gpWarnBox) {
            gpWarnBox->setText(tr_id(544));
            gpWarnBox->exec();
        }
    } else {
        loadCount(todayCount, query);
    }
    readTime();
}

ResStatisticsParam::~ResStatisticsParam()
{
    if (savePending)
        save();
    delete saveTimer;
    closeFile();
    // Qt wants no QSqlDatabase or QSqlQuery left on a connection when it is removed; closeFile has
    // already dropped the query.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(kConnection));
}

bool ResStatisticsParam::openFile()
{
    const QString file = QLatin1String(kFile);
    if (!QFileInfo::exists(file))
        return false;
    db = StartupDatabases::open(QLatin1String(kConnection), file);
    if (!db.isOpen())
        return false;
    // Held by this connection alone, a save one commit of the write-ahead
    // log, its index in memory (StoreJournal): a reader of the file once it
    // is let go sees the counts before or after a save.
    QString why;
    if (!StoreJournal::hold(db, "FULL", &why)) {
        qCritical().noquote() << file << "cannot be held for the counts:" << why;
        db.close();
        return false;
    }
    openedId_ = FileId::of(file);
    logged_ = false;
    logRefused_ = false;
    useLog();
    query = QSqlQuery(db);
    return true;
}

// Called at each opening and again before each save, so a refused log is asked for until it is
// granted; logRefused_ keeps the warning to one per opened file.
void ResStatisticsParam::useLog()
{
    if (logged_)
        return;
    QString why;
    logged_ = StoreJournal::useLog(db, &why);
    if (!logged_ && !logRefused_) {
        logRefused_ = true;
        qWarning().noquote() << "statistics: no write-ahead log for" << QLatin1String(kFile) << "yet (" << why
                             << "); the counts are written through a rollback journal meanwhile";
    }
}

// Returns true when the file stands alone, without a log beside it, and also when nothing was
// open. NextDay moves the file only in that case.
bool ResStatisticsParam::closeFile()
{
    // The query goes first: a statement still active on the connection could keep SQLite from
    // finishing with the log.
    query = QSqlQuery();
    bool single = true;
    if (db.isOpen()) {
        QString why;
        single = StoreJournal::letGo(db, QLatin1String(kFile), &why);
        if (!single)
            qWarning().noquote() << "statistics:" << QLatin1String(kFile)
                                 << "keeps its write-ahead log beside it until it is opened again:" << why;
        db.close();
    }
    logged_ = false;
    return single;
}

// ---- the day ----------------------------------------------------------------

void ResStatisticsParam::readTime()
{
    QFile f{QString::fromLatin1(kTimeFile)};
    if (f.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const qulonglong value = QString::fromLatin1(f.readAll()).trimmed().toULongLong(&ok);
        // A number that is unreadable or too big for 32 bits becomes 0. A start of 0 lies far more
        // than a day back, so the next checkDate tries to roll the day over.
        dayStart = ok && value <= 0xFFFFFFFFull ? quint32(value) : 0;
    } else {
        dayStart = quint32(startOfDayAt(Clock::instance().now()).toSecsSinceEpoch());
        writeTime();
    }
    dayName = QDateTime::fromSecsSinceEpoch(dayStart).date().toString(QStringLiteral("yyyy-MM-dd"));
}

void ResStatisticsParam::writeTime()
{
    // Replaced whole: a power loss leaves the old or the new start.
    SmallFile::write(QLatin1String(kTimeFile), QByteArray::number(dayStart));
}

// Add calls this before it counts, so the first result after the day's end goes into the new day.
void ResStatisticsParam::checkDate()
{
    const QDateTime now = Clock::instance().now();
    // Unsigned arithmetic: 86399 seconds after the start the day goes on, at 86400 it is due to
    // roll over. A clock set back before the start wraps to a huge number and has the same effect.
    const quint32 since = quint32(now.toSecsSinceEpoch()) - dayStart;
    if (since < quint32(kDaySeconds))
        return;
    const QDateTime start = startOfDayAt(now);
    if (!NextDay(start.date().toString(QStringLiteral("yyyy-MM-dd"))))
        return;
    // Moved on only after NextDay succeeded: the old start is what makes the next result try
    // again.
    dayStart = quint32(start.toSecsSinceEpoch());
    writeTime();
    if (dayChanged)
        dayChanged();
}

bool ResStatisticsParam::NextDay(const QString& name)
{
    if (!save()) {
        // The counts since the disk refused a save are in memory only: the
        // day is archived once they are in its file, and goes on counting
        // meanwhile; the next result tries again.
        qCritical().noquote() << "the statistics day" << dayName << "cannot be archived: its counts cannot be written into"
                              << QLatin1String(kFile);
        return false;
    }
    if (!closeFile()) {
        // A day is archived as one file: the day's counts stay in the
        // current file and go on counting; the next result tries again.
        qCritical().noquote() << "the statistics day" << dayName
                              << "cannot be archived: its write-ahead log cannot be taken into" << QLatin1String(kFile);
        openFile();
        return false;
    }
    const QString archive = QDir(QLatin1String(kArchiveDir)).absolutePath();
    const DatabaseArchive::Result moved =
        DatabaseArchive::rotate(QLatin1String(kFile), QLatin1String(kTemplate), archive, dayName);
    if (!moved.ok) {
        // The day's counts stay in the current file and go on counting; the
        // next result tries again.
        qCritical().noquote() << "the statistics day" << dayName << "cannot be archived:" << moved.error;
        openFile();
        return false;
    }
    qInfo().noquote() << "statistics day" << dayName << "archived as" << moved.archivedAs;
    dayName = name;
    // The archive now holds the old counts, so memory is zeroed; the save below writes the zeros
    // into the fresh file.
    initStuCountAllCamera();
    openFile();
    save();
    return true;
}

// ---- counting and saving ------------------------------------------------------

bool ResStatisticsParam::Add(int hour, bool ok, int camera, int detection)
{
    checkDate();
    if (!isHourEntry(hour) || !isSlot(camera) || !isSlot(detection)) {
        qWarning() << "statistics: no such entry: hour" << hour << "camera" << camera << "detection" << detection;
        return true;
    }
    CountDetect& record = select(todayCount, camera, detection);
    (ok ? record.okPerHour : record.ngPerHour)[hour] += 1;
    scheduleSave();
    if (resultCounted)
        resultCounted();
    return true;
}

// On the application's thread, results that arrive within one pass of the event loop share a
// single save, since the 0 ms timer fires only when control returns to the loop. On another
// thread, or without an application, the save runs at once.
void ResStatisticsParam::scheduleSave()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        save();
        return;
    }
    savePending = true;
    if (!saveTimer) {
        saveTimer = new QTimer(app);
        saveTimer->setSingleShot(true);
        saveTimer->setInterval(0);
        QObject::connect(saveTimer, &QTimer::timeout, [this] {
            if (savePending)
                save();
        });
    }
    if (!saveTimer->isActive())
        saveTimer->start();
}

bool ResStatisticsParam::save()
{
    // Cleared before the outcome is known: after a failure the counts wait for the next save that
    // is asked for, not for a retry by the timer.
    savePending = false;
    if (saveTimer)
        saveTimer->stop();
    return saveCount(todayCount, query);
}

bool ResStatisticsParam::reopen()
{
    const QString file = QLatin1String(kFile);
    const FileId atName = FileId::of(file);
    if (db.isOpen() && atName == openedId_)
        return true;
    if (db.isOpen()) {
        // Removed or replaced from outside: the counts written into the file
        // open here would reach no one. Its connection closes, and the day's
        // counts go into the file at the name, made anew from the template
        // when there is none. SQLite's own close leaves the write-ahead log
        // of a file that moved beside its name, where the file now there
        // would take it in; let go first (back to a single file), the log
        // goes into the file it belongs to and is removed.
        qWarning().noquote() << file << (atName.exists ? "was replaced" : "was removed")
                             << "while open; the day's counts go into the file now at its name";
        closeFile();
    }
    QString error;
    if (!atName.exists && !DatabaseArchive::makeLive(file, QLatin1String(kTemplate), &error)) {
        outage_.failed(error, kKeptInMemory);
        return false;
    }
    // openFile does not load anything, so the counts in memory are kept and the save overwrites
    // what the file's rows hold.
    if (!openFile()) {
        outage_.failed(QStringLiteral("%1 cannot be opened").arg(file), kKeptInMemory);
        return false;
    }
    return true;
}

// The unnamed query is not used: reopen may have replaced the connection, so the update is
// prepared afterwards on db itself.
bool ResStatisticsParam::saveCount(const CountAllCamera& record, QSqlQuery)
{
    if (!reopen())
        return false;
    useLog();
    // The sum rows get the true sums.
    CountAllCamera sums = record;
    clcCount(sums);

    // A save that fails (the disk is full) is told once until one works
    // again: the counts stay in memory and the next save writes them all.
    const auto failed = [&](const QString& why) {
        outage_.failed(QStringLiteral("%1 cannot be written: %2").arg(QLatin1String(kFile), why), kKeptInMemory);
        return false;
    };
    if (!db.transaction())
        return failed(db.lastError().text());
    QSqlQuery update(db);
    // This changes existing rows only: a name missing from the table alters nothing and raises no
    // error, so the template has to contain the rows.
    update.prepare(QStringLiteral("update resstatistics set value1 = ?, value2 = ? where name = ?"));
    QString error;
    const auto write = [&](const CountDetect& counts, int c, int d) {
        update.bindValue(0, hoursText(counts.okPerHour));
        update.bindValue(1, hoursText(counts.ngPerHour));
        update.bindValue(2, rowName(c, d));
        // After the first error the remaining rows are skipped, and that first error is the one
        // told.
        if (error.isEmpty() && !update.exec())
            error = QStringLiteral("row %1: %2").arg(rowName(c, d), update.lastError().text());
    };
    const auto writeCamera = [&](const CountCamera& camera, int c) {
        for (int d = 0; d < stepCount(); ++d)
            write(camera.detects[d], c, d);
        write(camera, c, kStatAll);
    };
    // With 2 cameras and 3 steps this writes C0_D0 to C0_D2 and C0_D8, the same for C1, then the
    // C8 rows with the sums: 12 rows.
    for (int c = 0; c < cameraCount(); ++c)
        writeCamera(sums.cameras[c], c);
    writeCamera(sums, kStatAll);
    update.finish();
    if (error.isEmpty() && !db.commit())
        error = db.lastError().text();
    if (!error.isEmpty()) {
        db.rollback();
        return failed(error);
    }
    FileSteps::passed("statistics: counts committed");
    outage_.worked();
    return true;
}

// ---- loading ------------------------------------------------------------------

bool ResStatisticsParam::loadCount(CountAllCamera& record)
{
    if (!db.isOpen() && !openFile())
        return false;
    return loadCount(record, query);
}

bool ResStatisticsParam::loadCount(CountAllCamera& record, QSqlQuery q)
{
    // Zeroed first, so a row that is missing or cannot be read leaves zeros rather than the
    // record's former counts.
    initStuCountAllCamera(record);
    const auto loadCamera = [&](CountCamera& camera, int c) {
        for (int d = 0; d < stepCount(); ++d)
            loadCountDetect(camera.detects[d], rowName(c, d), q);
        loadCountDetect(camera, rowName(c, kStatAll), q);
    };
    for (int c = 0; c < cameraCount(); ++c)
        loadCamera(record.cameras[c], c);
    loadCamera(record, kStatAll);
    q.finish();
    return true;
}

bool ResStatisticsParam::loadCountDetect(CountDetect& record, const QString& name, QSqlQuery& q)
{
    q.prepare(QStringLiteral("select value1 ,value2 from resstatistics where name=?"));
    q.bindValue(0, name);
    if (!q.exec() || !q.next())
        return false;
    parseHours(q.value(0).toString(), record.okPerHour);
    parseHours(q.value(1).toString(), record.ngPerHour);
    return true;
}

// Counts of 3, 0 and 12 become "3 0 12 " with a space at the end; parseHours skips the empty token
// after it.
QString ResStatisticsParam::hoursText(const QList<int>& hours)
{
    QString text;
    text.reserve(hours.size() * 4);
    for (int n : hours) {
        text += QString::number(n);
        text += QLatin1Char(' ');
    }
    return text;
}

void ResStatisticsParam::parseHours(const QString& text, QList<int>& hours)
{
    const QStringList tokens = text.split(QRegExp(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // The smallest of the three limits the loop: surplus tokens are dropped, and hours without a
    // token keep their value, which is 0 after loadCount's zeroing.
    const int n = std::min({int(tokens.size()), int(hours.size()), kStatHours});
    for (int i = 0; i < n; ++i) {
        bool ok = false;
        const int value = tokens[i].toInt(&ok);
        // A token that is no int counts as 0 but keeps its place: "5 x 7" gives 5, 0 and 7.
        hours[i] = ok ? value : 0;
    }
}

QString ResStatisticsParam::rowName(int camera, int detection)
{
    return QStringLiteral("C%1_D%2").arg(camera).arg(detection);
}

// ---- the view record ----------------------------------------------------------

void ResStatisticsParam::setFindCount()
{
    // This is a copy: the sums are worked out in viewCount only, and later results show there
    // after the next call.
    viewCount = todayCount;
    clcCount();
}

void ResStatisticsParam::setFindCount(QSqlQuery q)
{
    loadCount(viewCount, q);
    clcCount();
}

void ResStatisticsParam::clcCount()
{
    clcCount(viewCount);
}

void ResStatisticsParam::clcCount(CountAllCamera& record)
{
    // Every sum comes from the single detection steps of the current cameras
    // and steps; what the sum rows held does not count.
    for (int c = 0; c < kStatSlots; ++c) {
        CountCamera& camera = record.cameras[c];
        // Slots beyond the current settings are zeroed because the sums below run over all 8.
        if (c >= cameraCount())
            initStuCountCamera(camera);
        for (int d = stepCount(); d < kStatSlots; ++d)
            initStuCountDetect(camera.detects[d]);
        clcCount(camera);
    }
    for (int d = 0; d < kStatSlots; ++d)
        updateCountAllCamera(record, d);
    // The cast picks the CountCamera overload, which adds up the step sums just made; without it
    // the method would call itself without end.
    clcCount(static_cast<CountCamera&>(record));
}

void ResStatisticsParam::updateCountAllCamera(CountAllCamera& record, int detection)
{
    CountDetect& all = record.detects[detection];
    for (int h = 0; h < kStatHours; ++h) {
        int ok = 0;
        int ng = 0;
        for (const CountCamera& camera : qAsConst(record.cameras)) {
            ok += camera.detects[detection].okPerHour[h];
            ng += camera.detects[detection].ngPerHour[h];
        }
        // If two cameras have 5 and 7 OK at hour 9 and the others none, entry 9 becomes 12.
        all.okPerHour[h] = ok;
        all.ngPerHour[h] = ng;
    }
}

void ResStatisticsParam::clcCount(CountCamera& record)
{
    for (CountDetect& detect : record.detects)
        clcCount(detect);
    for (int h = 0; h < kStatHours; ++h) {
        int ok = 0;
        int ng = 0;
        for (const CountDetect& detect : qAsConst(record.detects)) {
            ok += detect.okPerHour[h];
            ng += detect.ngPerHour[h];
        }
        record.okPerHour[h] = ok;
        record.ngPerHour[h] = ng;
    }
    clcCount(static_cast<CountDetect&>(record));
}

void ResStatisticsParam::clcCount(CountDetect& record)
{
    // The totals are added up in place, so without this a second call would double them.
    initStuCount(record.dayShift);
    initStuCount(record.nightShift);
    initStuCount(record.wholeDay);
    for (int h = 0; h < kStatHours; ++h) {
        // Hours 8 to 19 are the day shift, 20 to 23 and 0 to 7 the night shift: entry 19 is the
        // last of the day, entry 20 the first of the night.
        sCount& shift = h >= 8 && h <= 19 ? record.dayShift : record.nightShift;
        shift.ok += record.okPerHour[h];
        shift.ng += record.ngPerHour[h];
        record.wholeDay.ok += record.okPerHour[h];
        record.wholeDay.ng += record.ngPerHour[h];
    }
}

// There is no range check here: the caller has to pass valid slots, as Add does. Camera 8 with
// step 3 gives record.detects[3]; camera 2 with step 8 gives that camera's own sum fields.
CountDetect& ResStatisticsParam::select(CountAllCamera& record, int camera, int detection)
{
    CountCamera& c = camera == kStatAll ? static_cast<CountCamera&>(record) : record.cameras[camera];
    return detection == kStatAll ? static_cast<CountDetect&>(c) : c.detects[detection];
}

// Unlike the writable one, this checks the slots itself and answers nullptr, which the getters
// turn into 0 or an empty list.
const CountDetect* ResStatisticsParam::select(const CountAllCamera& record, int camera, int detection)
{
    if (!isSlot(camera) || !isSlot(detection))
        return nullptr;
    const CountCamera& c = camera == kStatAll ? static_cast<const CountCamera&>(record) : record.cameras[camera];
    return detection == kStatAll ? static_cast<const CountDetect*>(&c) : &c.detects[detection];
}

// The totals are as fresh as the last setFindCount. A 0 may also mean a slot or shift that does
// not exist.
int ResStatisticsParam::getCount(ShiftType shift, bool ok, int camera, int detection) const
{
    const CountDetect* record = select(viewCount, camera, detection);
    if (!record)
        return 0;
    const sCount* totals = nullptr;
    switch (shift) {
    case DayShift: totals = &record->dayShift; break;
    case NightShift: totals = &record->nightShift; break;
    case WholeDay: totals = &record->wholeDay; break;
    default: return 0;
    }
    return ok ? totals->ok : totals->ng;
}

QList<int> ResStatisticsParam::getRes(ShiftType shift, bool ok, int camera, int detection) const
{
    const CountDetect* record = select(viewCount, camera, detection);
    if (!record)
        return {};
    const QList<int>& hours = ok ? record->okPerHour : record->ngPerHour;
    switch (shift) {
    case DayShift: return hours.mid(8, 12);
    // The night is put in the order it runs: index 0 is 20:00, index 4 is midnight and index 11 is
    // 07:00.
    case NightShift: return hours.mid(20, 4) + hours.mid(0, 8);
    case WholeDay: return hours;
    default: return {};
    }
}

// ---- zeroing ------------------------------------------------------------------

void ResStatisticsParam::initStuCount(sCount& count)
{
    count = sCount();
}

// Leaves 24 entries in both lists, which is what lets the sums and Add index them by hour without
// asking for their size.
void ResStatisticsParam::initStuCountDetect(CountDetect& record)
{
    record.okPerHour = QList<int>();
    record.ngPerHour = QList<int>();
    for (int h = 0; h < kStatHours; ++h) {
        record.okPerHour.append(0);
        record.ngPerHour.append(0);
    }
    initStuCount(record.dayShift);
    initStuCount(record.nightShift);
    initStuCount(record.wholeDay);
}

void ResStatisticsParam::initStuCountCamera(CountCamera& record)
{
    initStuCountDetect(record);
    record.detects = QList<CountDetect>();
    for (int d = 0; d < kStatSlots; ++d) {
        record.detects.append(CountDetect());
        initStuCountDetect(record.detects.last());
    }
}

void ResStatisticsParam::initStuCountAllCamera(CountAllCamera& record)
{
    initStuCountCamera(record);
    record.cameras = QList<CountCamera>();
    for (int c = 0; c < kStatSlots; ++c) {
        record.cameras.append(CountCamera());
        initStuCountCamera(record.cameras.last());
    }
}

void ResStatisticsParam::initStuCountAllCamera()
{
    initStuCountAllCamera(todayCount);
}
