#include "records/TemperatureChartData.h"
#include "startup/DeviceHelpers.h"

#include "mainwindow/DatabaseArchive.h"
#include "platform/Clock.h"
#include "platform/FileId.h"
#include "platform/SqliteFile.h"
#include "records/StoreJournal.h"
#include "records/TemperatureDataFile.h"
#include "startup/Globals.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QSqlError>
#include <QSqlQuery>
#include <QtMath>


TemperatureChartData* TemperatureChartData::instance = nullptr;

namespace {

const QString kConnection = QStringLiteral("Temperature");
// The day's file is opened by a name that never creates it: a missing file
// is made whole (makeLiveFile), never by SQLite beside what another file
// left.
const QString kLiveOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;QSQLITE_OPEN_URI");
// A finished day is read as it is: no lock, and no journal or log looked for
// or made beside it (an archive an earlier version left in WAL mode would
// otherwise get a "-shm" index mapped into memory, see StoreJournal).
const QString kArchiveOptions = QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI");

int cameraCount()
{
    return qBound(0, numCamera, TemperatureDataFile::kCameras);
}

QString today()
{
    return Clock::instance().now().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// A cell that holds a number (not NULL, not text) gives its value.
bool numberOf(const QVariant& cell, double* value)
{
    if (cell.isNull())
        return false;
    switch (cell.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        *value = cell.toDouble();
        return qIsFinite(*value);
    default:
        return false;
    }
}

// TemperatureData.db from its empty template, put in place whole; without a
// template the empty tables are written directly, so that the day's readings
// are still kept. False with the reason in `error` when it cannot be made.
bool makeLiveFile(QString* error)
{
    const QString live = TemperatureDataFile::liveFile();
    const QString empty = TemperatureDataFile::templateFile();
    if (QFileInfo::exists(empty))
        return DatabaseArchive::makeLive(live, empty, error);
    if (!TemperatureDataFile::writeEmpty(live, error)) {
        *error = QStringLiteral("the template %1 is missing and %2").arg(empty, *error);
        return false;
    }
    qCritical().noquote() << "temperature history: the template" << empty << "is missing; an empty" << live
                          << "was written instead";
    return true;
}

const QString kKeptInMemory = QStringLiteral("the readings are kept for the charts only until it can be written");

// Earlier copies of the template were made under "<live>.new" and renamed; a
// cut between left that file behind.
void removeEarlierCopy()
{
    const QString earlier = TemperatureDataFile::liveFile() + QStringLiteral(".new");
    if (QFileInfo(earlier).isFile() && QFile::remove(earlier))
        qWarning().noquote() << "temperature history: the unfinished copy" << earlier << "is removed";
}

} // namespace

TemperatureChartData* TemperatureChartData::get()
{
    if (!instance)
        instance = new TemperatureChartData;
    return instance;
}

TemperatureChartData::TemperatureChartData() : archiveDir(TemperatureDataFile::archiveFolder())
{
    if (!archiveDir.exists() && !QDir().mkpath(archiveDir.path()))
        qCritical().noquote() << "temperature history: the archive folder" << archiveDir.path() << "cannot be made";
    // A roll-over cut short by a kill or a power loss is finished first.
    DatabaseArchive::recover(TemperatureDataFile::liveFile(), TemperatureDataFile::templateFile(),
                             archiveDir.absolutePath());
    removeEarlierCopy();
    QString error;
    if (!QFileInfo::exists(TemperatureDataFile::liveFile()) && !makeLiveFile(&error))
        outage_.failed(error, kKeptInMemory);
    database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
    database.setConnectOptions(kLiveOptions);
    database.setDatabaseName(SqliteFile::existingUri(TemperatureDataFile::liveFile()));
    startDate = today();
    init();
}

TemperatureChartData::~TemperatureChartData()
{
    closeFile();
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
    if (instance == this)
        instance = nullptr;
}

bool TemperatureChartData::closeFile()
{
    bool single = true;
    if (holding_ && database.isOpen()) {
        // Let go: back to a single file, so that the day is archived and read
        // whole. A file that moved refuses the switch once its log is in it
        // and gone.
        QString why;
        single = StoreJournal::letGo(database, TemperatureDataFile::liveFile(), &why) ||
                 !QFileInfo::exists(TemperatureDataFile::liveFile() + QStringLiteral("-wal"));
        if (!single)
            qWarning().noquote() << "temperature history: the write-ahead log stays:" << why;
    }
    holding_ = false;
    writing_ = false;
    logged_ = false;
    database.close();
    return single;
}

bool TemperatureChartData::openFile(const QString& name, bool readOnly, QString* error)
{
    closeFile();
    database.setConnectOptions(readOnly ? kArchiveOptions : kLiveOptions);
    database.setDatabaseName(readOnly ? SqliteFile::readOnlyUri(name) : SqliteFile::existingUri(name));
    QString why;
    if (database.open()) {
        // The day's file is held by this connection alone (StoreJournal).
        if (readOnly || StoreJournal::hold(database, "NORMAL", &why)) {
            holding_ = !readOnly;
            return true;
        }
        database.close();
        why = QStringLiteral("%1 cannot be held: %2").arg(name, why);
    } else {
        why = QStringLiteral("%1 cannot be opened: %2").arg(name, database.lastError().text());
    }
    if (error)
        *error = why;
    else
        qWarning().noquote() << "temperature history:" << why;
    return false;
}

void TemperatureChartData::init()
{
    QString error;
    if (!openFile(TemperatureDataFile::liveFile(), false, &error))
        outage_.failed(error, kKeptInMemory);
    readData(todaySeries);
    // Every camera keeps its readings, also when the file could not be read.
    while (todaySeries.size() < cameraCount())
        todaySeries.append(SeriesMap());
}

void TemperatureChartData::readData(QList<SeriesMap>& target)
{
    // Opened by openFile only: the day's file is never read unheld.
    if (!database.isOpen())
        return;
    target.clear();
    const int detections = qBound(0, gDNum, TemperatureDataFile::kDetections);
    for (int camera = 0; camera < cameraCount(); ++camera) {
        SeriesMap map;
        QSqlQuery q(database);
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("select * from %1").arg(TemperatureDataFile::tableName(camera)))) {
            while (q.next()) {
                const double x = double(q.value(0).toLongLong());
                for (int d = 0; d < detections; ++d) {
                    for (int n = 0; n < TemperatureDataFile::kRegions; ++n) {
                        double y = 0;
                        if (numberOf(q.value(TemperatureDataFile::temperatureColumn(d, n)), &y))
                            map[funcNumberToQString(d, n)].append(QPointF(x, y));
                    }
                }
            }
        }
        target.append(map);
    }
    closeFile();
}

TemperatureChartData::Series TemperatureChartData::getData(int camera, QString key) const
{
    const QList<SeriesMap>& series = showingToday ? todaySeries : shownSeries;
    if (camera < 0 || camera >= series.size())
        return Series();
    return series[camera].value(key);
}

void TemperatureChartData::UpdateRecord(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString day = item->text();
    if (day == startDate) {
        showingToday = true;
        shownSeries = todaySeries;
        return;
    }
    showingToday = false;
    if (day.isEmpty() || day.contains(QLatin1Char('/')) || day.startsWith(QLatin1Char('.'))) {
        qWarning().noquote() << "temperature history: no archive is named" << day;
        return;
    }
    const QString file = archiveDir.absoluteFilePath(day + QStringLiteral(".db"));
    if (!QFileInfo::exists(file)) {
        qWarning().noquote() << "temperature history: the archive" << file << "is gone";
        return;
    }
    if (openFile(file, true))
        readData(shownSeries);
}

void TemperatureChartData::insertData(int camera, QString key, QPointF point)
{
    if (!qIsFinite(point.x()) || !qIsFinite(point.y())) {
        warnOnce(camera, key, QStringLiteral("reading that is no number"));
        return;
    }
    if (camera < 0 || camera >= TemperatureDataFile::kCameras) {
        warnOnce(camera, key, QStringLiteral("reading of a camera that does not exist"));
        return;
    }
    while (todaySeries.size() <= camera)
        todaySeries.append(SeriesMap());
    todaySeries[camera][key].append(point);
}

void TemperatureChartData::insertDataBase(int camera, int detection, QVector<int> regions, QVector<long> times,
                                          QVector<double> temperatures)
{
    const int count = qMin(regions.size(), qMin(times.size(), temperatures.size()));
    if (count == 0)
        return;
    if (camera < 0 || camera >= TemperatureDataFile::kCameras || detection < 0 ||
        detection >= TemperatureDataFile::kDetections) {
        qWarning() << "temperature history: no table holds detection" << detection << "of camera" << camera;
        return;
    }
    QString columns = QStringLiteral("insertTime,D%1Time").arg(detection);
    QString values = QStringLiteral("?,?");
    QVector<double> kept;
    QVector<int> written;
    for (int i = 0; i < count; ++i) {
        const int region = regions[i];
        const double t = temperatures[i];
        if (region < 0 || region >= TemperatureDataFile::kRegions || written.contains(region)) {
            warnOnce(camera, funcNumberToQString(detection, region), QStringLiteral("reading of a region without its column"));
            continue;
        }
        if (!qIsFinite(t)) {
            warnOnce(camera, funcNumberToQString(detection, region), QStringLiteral("reading that is no number"));
            continue;
        }
        columns += QStringLiteral(",D%1T%2").arg(detection).arg(region);
        values += QStringLiteral(",?");
        kept.append(t);
        written.append(region);
    }
    if (kept.isEmpty())
        return;

    const QString live = TemperatureDataFile::liveFile();
    const FileId atName = FileId::of(live);
    // The day's file stays open from row to row; it is closed before it is
    // archived and while an archived day is read. A file removed or replaced
    // from outside while open takes no more rows: its connection is closed
    // (closeFile's switch back to a single file puts its write-ahead log
    // into it and removes it; SQLite's own close would leave the log of a
    // file that moved beside the file now at its name) and the file at the
    // name is opened, or made when there is none.
    const bool open = writing_ && database.isOpen() && database.databaseName() == SqliteFile::existingUri(live);
    if (open && atName != liveId_) {
        qWarning().noquote() << "temperature history:" << live << (atName.exists ? "was replaced" : "was removed")
                             << "while open; the rows go into the file now at its name";
        closeFile();
    }
    if (!open || atName != liveId_) {
        QString error;
        if (!atName.exists) {
            closeFile();
            if (!makeLiveFile(&error)) {
                outage_.failed(error, kKeptInMemory);
                return;
            }
        }
        if (!openFile(live, false, &error)) {
            outage_.failed(error, kKeptInMemory);
            return;
        }
        liveId_ = FileId::of(live);
        liveTables_ = database.tables();
        writing_ = true;
    }
    if (!logged_) {
        // Rows go into a write-ahead log: no sync of the disk for every row
        // on the GUI thread, and a power loss keeps the file whole. Until a
        // full disk lets the file change to it, through a rollback journal.
        QString why;
        logged_ = StoreJournal::useLog(database, &why);
        if (!logged_ && !logRefused_)
            qWarning().noquote() << "temperature history: no write-ahead log for" << live << "yet (" << why
                                 << "); the rows are written through a rollback journal meanwhile";
        logRefused_ = !logged_;
    }
    const QString table = TemperatureDataFile::tableName(camera);
    if (liveTables_.contains(table)) {
        QSqlQuery q(database);
        q.prepare(QStringLiteral("INSERT INTO %1(%2) VALUES(%3)").arg(table, columns, values));
        q.addBindValue(qlonglong(times[0]));
        q.addBindValue(qlonglong(times[0]));
        for (double t : kept)
            q.addBindValue(t);
        if (!q.exec())
            outage_.failed(QStringLiteral("%1 cannot be written: %2").arg(live, q.lastError().text()),
                           QStringLiteral("the readings are kept for the charts only, their rows are lost"));
        else
            outage_.worked();
    } else {
        warnOnce(camera, QString(), QStringLiteral("camera without its table in %1").arg(live));
    }
}

void TemperatureChartData::moveDataBase(QString date)
{
    // A day is archived as one file: one whose log stays beside it (the disk
    // is full) stays in place with its readings.
    DatabaseArchive::Result r;
    if (closeFile())
        r = DatabaseArchive::rotate(TemperatureDataFile::liveFile(), TemperatureDataFile::templateFile(),
                                    archiveDir.absolutePath(), date);
    else
        r.error = QStringLiteral("its write-ahead log cannot be taken into it");
    if (r.ok)
        qInfo().noquote() << "temperature history of" << date << "archived as" << r.archivedAs;
    else
        qCritical().noquote() << "temperature history of" << date << "not archived," << TemperatureDataFile::liveFile()
                              << "kept:" << r.error;
    // The new day starts empty in memory; the day that ended is read from its
    // archive when it is selected.
    startDate = today();
    for (SeriesMap& map : todaySeries)
        map.clear();
    if (showingToday)
        shownSeries = todaySeries;
    emit dayArchived(date);
}

void TemperatureChartData::warnOnce(int camera, const QString& key, const QString& what)
{
    const QString id = QStringLiteral("%1|%2|%3").arg(camera).arg(key, what);
    if (warned_.contains(id))
        return;
    warned_.insert(id);
    qWarning().noquote() << "temperature history:" << what << "dropped, camera" << camera << key
                         << "(reported once)";
}
