#pragma once
// One HTTP GET waited for in a local event loop, on the calling thread (the
// GUI thread keeps painting and its timers run meanwhile; a worker thread
// gets an event loop of its own). The address must pass the network guard.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

struct HttpGetResult {
    bool finished = false;     // the reply ended within the wait
    bool ok = false;           // ended without error (and the sink kept reading)
    QString error;             // for the log
    qint64 contentLength = -1; // the announced length, -1 when none
    QByteArray body;           // the reply, when no sink took it
};

// `waitMs`: limit for the whole reply, on the program's clock;
// `transferTimeoutMs`: the transfer is aborted when no data arrives for that
// long. Without a sink the body is
// collected up to `maxBody` bytes (a longer reply fails). A sink hears the
// content length first (`received` of 0 with empty data) and then every
// piece with the running total; it returns false to abort.
HttpGetResult httpGet(const QUrl& url, int waitMs, int transferTimeoutMs, qint64 maxBody,
                      const std::function<bool(const QByteArray& data, qint64 received, qint64 length)>& sink = {});
