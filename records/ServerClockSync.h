#pragma once
// One request for the monitoring server's time ("/monitor17/api/time" on the
// configured address and port) and, with a plausible answer, the system and
// hardware clocks set from it through the machine seam, with a line in the
// operation record. The answer is awaited for at most 1000 ms of the
// program's clock on the event loop, without blocking the caller, and taken
// in up to kLongestAnswer bytes; the object deletes itself when done.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkReply;

class ServerClockSync : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnswerWaitMs = 1000;
    // A clock closer than this to the server's time is left alone.
    static constexpr qint64 kLeastCorrectionMs = 2000;
    // A longer answer is abandoned as it arrives, not collected.
    static constexpr qint64 kLongestAnswer = 1024 * 1024;

    // Sends the request; null when the address may not be reached.
    static ServerClockSync* start(const QString& address, const QString& port);

    // The "yyyyMMdd hh:mm:ss" local time to set for a server time in ms since
    // the epoch; empty, with the reason in `why`, for a time before this
    // program was built, from 2100 on, or within kLeastCorrectionMs of `now`.
    static QString clockText(qint64 serverMs, const QDateTime& now, QString* why);
    // The earliest time accepted: the day this program was built.
    static QDateTime earliestTime();

signals:
    // The exchange is over; `clockSet` when the clock was set.
    void finished(bool clockSet);

private:
    ServerClockSync(const QString& url);
    void onAnswer();
    void onTimeout();
    void onData();
    void abandon();
    void done(bool clockSet);
    bool apply(const QByteArray& body);

    QNetworkAccessManager* nam_;
    QNetworkReply* reply_ = nullptr;
    QTimer timeout_;
    qint64 startedMs_ = 0;
    QByteArray body_;  // the answer taken so far
    bool over_ = false;
};
