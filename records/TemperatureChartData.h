#pragma once
// The temperature history of the temperature regions of every camera: the
// series of the current day in memory (per camera, keyed "D<detection>_T<region>",
// points of ms since the epoch and degrees), one row per inspected detection
// in TemperatureData.db, and the archive of finished days in
// "./TemperatureData". The chart screen selects which day the charts show.
// The day's file is held while it is open (StoreJournal: no other connection
// opens it meanwhile) and let go of, a single file, whenever it is closed;
// an archived day is read as it is.

#include "platform/FileId.h"
#include "records/StoreOutage.h"

#include <QDir>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

class QListWidgetItem;

class TemperatureChartData : public QObject {
    Q_OBJECT
public:
    using Series = QVector<QPointF>;
    using SeriesMap = QMap<QString, Series>;

    TemperatureChartData();
    ~TemperatureChartData() override;

    static TemperatureChartData* instance; // created by its first user, never destroyed
    static TemperatureChartData* get();     // the instance, created when still empty

    // Loads TemperatureData.db into todaySeries.
    void init();
    // Loads the file the connection has open (openFile) into `target` and
    // closes it; `target` is left as it was when none is open.
    void readData(QList<SeriesMap>& target);

    // The points of one camera's series on the day shown; empty when there are none.
    Series getData(int camera, QString key) const;

    // Appends a reading to the current day. Readings that are not finite are dropped.
    void insertData(int camera, QString key, QPointF point);
    // Writes one row: entry i of the vectors is region, time (ms) and
    // temperature of the i-th reading of `detection`. Readings that are not
    // finite, and regions or detections the file has no column for, are left
    // out (logged); the rest of the row is written.
    void insertDataBase(int camera, int detection, QVector<int> regions, QVector<long> times,
                        QVector<double> temperatures);
    // Archives TemperatureData.db as "./TemperatureData/<date>.db" (or the
    // next free name) and starts an empty file; the current day in memory
    // starts afresh under today's date. When the file cannot be archived it
    // stays in place and keeps the readings.
    void moveDataBase(QString date);

    QSqlDatabase database;        // connection "Temperature"
    QDir archiveDir;              // "./TemperatureData"
    QString startDate;            // the current day, "yyyy-MM-dd"
    bool showingToday = false;    // the screen shows the current day
    QList<SeriesMap> shownSeries; // the day selected on the screen
    QList<SeriesMap> todaySeries; // the current day, one map per camera

public slots:
    // Selects the day named by the item's text: the current day or an archive.
    void UpdateRecord(QListWidgetItem* item);

signals:
    // The current day was archived and a new one begun (the date that ended).
    void dayArchived(const QString& date);

private:
    // The day's file (held, StoreJournal) or an archive (read as it is).
    // Logged when it fails, or the reason in `error` when given.
    bool openFile(const QString& name, bool readOnly, QString* error = nullptr);
    // Lets go of the day's file when held, and closes the connection; false
    // when the day's write-ahead log stays beside it.
    bool closeFile();
    // Logs a dropped reading the first time it happens for a camera and key.
    void warnOnce(int camera, const QString& key, const QString& what);

    QSet<QString> warned_;
    QStringList liveTables_; // tables of the day's file, read when it was opened
    bool holding_ = false;   // the day's file is open, held by the connection
    bool writing_ = false;   // the day's file is open for rows
    bool logged_ = false;    // its rows go through the write-ahead log
    bool logRefused_ = false; // the log's refusal is logged
    FileId liveId_;          // the day's file that is open for rows
    StoreOutage outage_{QStringLiteral("temperature history")};
};
