#pragma once
// The hourly OK/NG counters per camera and detection step of the current
// statistics day, kept in ResStatistics.db (table resstatistics, one row
// "C<camera>_D<step>" per set of counters, 24 numbers per column). A
// statistics day runs from 08:00 local time to 08:00 of the next date; its
// start is kept in restime.txt. When it has ended the file is archived as
// "./ResStatistics/<day>.db" and a fresh copy of ResStatisticsNULL.db takes
// its place.
//
// Beside the live counters the store holds the view record: the day the
// statistics screen shows (the current day or an archived one), with every
// sum and shift total computed.
//
// One instance (gpResStatisticsParam), created by the main window's start-up
// when statistics are in use. GUI thread only. It holds the day's file while
// it runs (StoreJournal: no other connection opens it meanwhile) and lets go
// of it, a single file, at the day change and at its end.

#include "platform/FileId.h"
#include "records/ResStatisticsCounts.h"
#include "records/StoreOutage.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>

class QTimer;

class ResStatisticsParam {
public:
    // Opens ResStatistics.db (made from the template when missing), loads the
    // current day and reads the day start.
    ResStatisticsParam();
    // Writes counts not yet saved and closes the file.
    ~ResStatisticsParam();
    ResStatisticsParam(const ResStatisticsParam&) = delete;
    ResStatisticsParam& operator=(const ResStatisticsParam&) = delete;

    // Counts one result: `hour` of the local time (0 to 23), the camera's
    // result, camera (0 to 7) and detection step (0 to 3). A day that has
    // ended is closed first. The file is written once control returns to the
    // event loop, so that several results of one evaluation cost one save
    // (at once when there is no event loop). Always true.
    bool Add(int hour, bool ok, int camera, int detection);
    // Closes the statistics day when it has ended (at or after 08:00 of the
    // next date, or when the clock was set back before its start).
    void checkDate();
    // Sets dayStart and dayName from restime.txt; when it is missing, from
    // the latest 08:00 at or before now, and writes the file.
    void readTime();
    // Archives the current file, once the day's counts are written into it,
    // and starts the day `name`. False (logged) when the counts cannot be
    // written or the file could not be archived: it then stays the current
    // file, the counts in memory.
    bool NextDay(const QString& name);
    // Writes todayCount into ResStatistics.db in one transaction. A file
    // removed or replaced from outside while open is noticed first: the
    // counts go into the file at the name (made anew from the template when
    // there is none); false when there is none that can be written, or the
    // disk refuses the write (the outage logged once, until a save works
    // again).
    bool save();
    bool saveCount(const CountAllCamera& record, QSqlQuery query);

    // Zeroes `record` and reads every row of the current cameras and steps
    // through `query` (bound to a statistics file).
    bool loadCount(CountAllCamera& record, QSqlQuery query);
    bool loadCount(CountAllCamera& record);

    // The view record: the current day, or the day of another statistics
    // file read through `query`.
    void setFindCount();
    void setFindCount(QSqlQuery query);
    void clcCount();
    // Every sum and shift total of a record, from its single detection steps.
    static void clcCount(CountAllCamera& record);
    static void clcCount(CountCamera& record);
    static void clcCount(CountDetect& record);

    // One total / the hourly values of one shift of the view record. Camera
    // and detection 8 select all cameras / all steps. The day shift lists
    // hours 8 to 19, the night shift 20 to 23 then 0 to 7, the whole day 0
    // to 23.
    int getCount(ShiftType shift, bool ok, int camera, int detection) const;
    QList<int> getRes(ShiftType shift, bool ok, int camera, int detection) const;

    static void initStuCount(sCount& count);
    static void initStuCountDetect(CountDetect& record);
    static void initStuCountCamera(CountCamera& record);
    static void initStuCountAllCamera(CountAllCamera& record);
    void initStuCountAllCamera();

    // The text of one column: 24 numbers, each followed by a blank. Parsing
    // reads up to 24 numbers into entries 0, 1, ...; the rest stay as they
    // are; a token that is no number reads as 0.
    static QString hoursText(const QList<int>& hours);
    static void parseHours(const QString& text, QList<int>& hours);
    // "C<camera>_D<detection>".
    static QString rowName(int camera, int detection);

    const CountAllCamera& today() const { return todayCount; }
    const CountAllCamera& view() const { return viewCount; }
    quint32 startOfDay() const { return dayStart; }
    bool isOpen() const { return db.isOpen(); }

    // Name of the current statistics day, "yyyy-MM-dd".
    QString dayName;

    // Told after a day change (the day list gains a row) and after every
    // counted result (the screen redraws the current day).
    std::function<void()> dayChanged;
    std::function<void()> resultCounted;

    static const char* const kFile;        // "ResStatistics.db"
    static const char* const kTemplate;    // "ResStatisticsNULL.db"
    static const char* const kTimeFile;    // "restime.txt"
    static const char* const kArchiveDir;  // "./ResStatistics"

private:
    // Opens the file at the name and holds it (StoreJournal); false when
    // there is none or it cannot be.
    bool openFile();
    // Commits through the write-ahead log from now on, where the file does
    // not use it yet (a full disk refused the change at the opening).
    void useLog();
    // Lets go of the file and closes it; false when its write-ahead log
    // stays beside it.
    bool closeFile();
    // The file at the name open (see save()); false when none can be.
    bool reopen();
    void writeTime();
    void scheduleSave();
    static void updateCountAllCamera(CountAllCamera& record, int detection);
    static CountDetect& select(CountAllCamera& record, int camera, int detection);
    static const CountDetect* select(const CountAllCamera& record, int camera, int detection);
    static bool loadCountDetect(CountDetect& record, const QString& name, QSqlQuery& query);

    CountAllCamera todayCount;
    CountAllCamera viewCount;
    QSqlDatabase db;
    QSqlQuery query;
    quint32 dayStart = 0;
    QTimer* saveTimer = nullptr;
    bool savePending = false;
    FileId openedId_; // the file the connection has open
    bool logged_ = false;     // its commits go through the write-ahead log
    bool logRefused_ = false; // the log's refusal is logged for this opening
    StoreOutage outage_{QStringLiteral("statistics")};
};

extern ResStatisticsParam* gpResStatisticsParam;
