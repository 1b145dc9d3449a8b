#pragma once
// The hourly OK/NG counters per camera and detection. One instance, created
// by the main window's start-up when statistics are in use.

#include <QObject>

class ResStatisticsParam : public QObject {
    Q_OBJECT
public:
    ResStatisticsParam();

    // Closes the statistics day when it has ended.
    void checkDate();
};

extern ResStatisticsParam* gpResStatisticsParam;
