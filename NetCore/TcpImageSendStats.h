#pragma once
// Process-wide statistics of written image messages, shared by every writer
// of every reactor: the write time of each image message is summed, its
// minimum and maximum kept, and every 100th message logs a report and starts
// a new set. Safe to update from several worker threads at once.

#include <QMutex>
#include <QtGlobal>

class TcpImageSendStats {
public:
    struct Snapshot {
        int sendtimes = 0;
        double storage_all = 0;
        double min_time = 0;
        double max_time = 0;
        qint64 roundtimes = 0;
    };

    static TcpImageSendStats& instance();

    // Counts one image message that took `seconds` to hand to the socket.
    void record(double seconds);
    Snapshot snapshot() const;

private:
    mutable QMutex mutex_;
    Snapshot s_;
};
