/*
 * Asks a server for its time over HTTP and, if the answer is plausible, sets the machine's clocks.
 * A static factory checks the address and creates the object, whose constructor sends the request
 * at once. From then on the reply's signals and a polling timer compete to end the exchange: a
 * finished answer is parsed and applied, while an oversized or late one is abandoned. Each of
 * these ways ends in done(), which raises the flag the slots test first, reports the outcome and
 * schedules the object's deletion.
 */
#include "records/ServerClockSync.h"

#include "platform/Clock.h"
#include "platform/JsonReader.h"
#include "platform/NetPolicy.h"
#include "platform/SystemPort.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <cmath>

namespace {
constexpr int kCommandWaitMs = 5000;
constexpr qint64 kReadAheadBytes = 64 * 1024;
// How often the wait for the answer looks at the clock.
constexpr int kTimeoutLookMs = 50;
const int kClockTextId = 401;
} // namespace

// The compiler pads a one-digit day with a second blank ("Jan  5 2026"); simplified() reduces it
// to one so that "MMM d yyyy" matches. The C locale is needed because the month names in __DATE__
// are English whatever the machine's language.
QDateTime ServerClockSync::earliestTime()
{
    const QDate built = QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
    return QDateTime(built.isValid() ? built : QDate(2026, 1, 1), QTime(0, 0));
}

QString ServerClockSync::clockText(qint64 serverMs, const QDateTime& now, QString* why)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(serverMs).toLocalTime();
    QString reason;
    // The range is tested before the difference, so an impossible time is reported as such even
    // when the local clock is equally wrong. The last limit is strict: a difference of 1999 ms
    // leaves the clock alone, one of 2000 ms is corrected.
    if (!t.isValid() || t < earliestTime())
        reason = QStringLiteral("before the program was built");
    else if (t >= QDateTime(QDate(2100, 1, 1), QTime(0, 0)))
        reason = QStringLiteral("beyond 2099");
    else if (std::llabs(serverMs - now.toMSecsSinceEpoch()) < kLeastCorrectionMs)
        reason = QStringLiteral("the clock is right");
    if (!reason.isEmpty()) {
        if (why)
            *why = reason;
        return QString();
    }
    return t.toString(QStringLiteral("yyyyMMdd hh:mm:ss"));
}

ServerClockSync* ServerClockSync::start(const QString& address, const QString& port)
{
    const QString url = QStringLiteral("http://%1:%2/monitor17/api/time").arg(address, port);
    const QUrl parsed(url, QUrl::StrictMode);
    QHostAddress host;
    // setAddress() takes only a literal IP address, so a host name ends here; the policy below
    // needs the parsed address. An empty port text leaves port() at -1 and is refused too.
    if (!parsed.isValid() || parsed.port() < 0 || !host.setAddress(address)) {
        qWarning().noquote() << "zafbug: no time request, the server address is unusable:" << url;
        return nullptr;
    }
    if (!NetPolicy::instance().permits(host, "connect"))
        return nullptr;
    // The object has no parent and deletes itself after finished(), so a caller must neither
    // delete it nor keep the pointer beyond that signal.
    return new ServerClockSync(url);
}

ServerClockSync::ServerClockSync(const QString& url) : nam_(new QNetworkAccessManager(this))
{
    static int calls = 0;
    ++calls;
    qInfo() << "zafbug:" << "*** ZAF_NETMN::getNTP_Timing_sync before" << calls;
    QNetworkRequest request{QUrl(url)};
    reply_ = nam_->get(request);
    // The network stops reading while this much waits to be taken.
    reply_->setReadBufferSize(kReadAheadBytes);
    connect(reply_, &QNetworkReply::finished, this, &ServerClockSync::onAnswer);
    connect(reply_, &QNetworkReply::readyRead, this, &ServerClockSync::onData);
    // The wait is measured on the program's clock; the timer only looks.
    startedMs_ = Clock::instance().monotonicMs();
    connect(&timeout_, &QTimer::timeout, this, &ServerClockSync::onTimeout);
    timeout_.start(kTimeoutLookMs);
}

void ServerClockSync::onTimeout()
{
    // With looks 50 ms apart, one at 950 ms goes on waiting and one at 1000 ms gives up. The timer
    // is not stopped on this path; ticks that come before the deletion return on over_.
    if (over_ || Clock::instance().monotonicMs() - startedMs_ < kAnswerWaitMs)
        return;
    qInfo() << "zafbug: the monitoring server did not tell its time within" << kAnswerWaitMs << "ms";
    abandon();
}

void ServerClockSync::onData()
{
    if (over_)
        return;
    // Taking the data empties the reply's limited buffer, which lets the network go on reading.
    // The size is checked on the sum of the pieces, so many small ones reach the limit as well.
    body_ += reply_->readAll();
    if (body_.size() <= kLongestAnswer)
        return;
    qWarning() << "zafbug: the time answer is refused: longer than" << kLongestAnswer << "bytes";
    timeout_.stop();
    abandon();
}

void ServerClockSync::abandon()
{
    // abort() emits finished() before it returns. Were the reply still connected, onAnswer() would
    // run inside it and done() would be called twice.
    disconnect(reply_, nullptr, this, nullptr);
    reply_->abort();
    done(false);
}

void ServerClockSync::onAnswer()
{
    if (over_)
        return;
    timeout_.stop();
    bool set = false;
    // body_ holds what onData() has already taken; the rest still waits in the reply, so both are
    // needed for the whole text.
    if (reply_->error() == QNetworkReply::NoError)
        set = apply(body_ + reply_->readAll());
    else
        qInfo() << "zafbug: time request failed:" << reply_->errorString();
    done(set);
}

bool ServerClockSync::apply(const QByteArray& body)
{
    if (body.isEmpty())
        return false;
    const JsonReader::Result json = JsonReader::read(body);
    if (!json.ok()) {
        qWarning().noquote() << "zafbug: the time answer is refused:" << json.error;
        return false;
    }
    const QJsonValue result = json.object().value(QStringLiteral("result"));
    const QJsonValue time = result.toObject().value(QStringLiteral("time"));
    // A missing key gives an undefined value and not an error, so both lookups can run before this
    // single test. Accepted is an object such as {"result":{"time":1700000000000}}; a time written
    // as a string is refused.
    if (!json.document.isObject() || !result.isObject() || !time.isDouble()) {
        qInfo() << "zafbug: the time answer holds no time";
        return false;
    }
    const double ms = std::trunc(time.toDouble());
    // This must come before the cast to qint64, which is undefined for infinities and values out
    // of range. The bound lies just under 2^53 (about 9.007e15), up to which a double holds each
    // whole millisecond exactly.
    if (!std::isfinite(ms) || std::fabs(ms) > 9.0e15) {
        qWarning() << "zafbug: server time refused, not a time:" << time.toDouble();
        return false;
    }
    QString why;
    const QString text = clockText(qint64(ms), Clock::instance().now(), &why);
    if (text.isEmpty()) {
        qWarning().noquote() << QStringLiteral("zafbug: server time %1 not applied: %2").arg(qint64(ms)).arg(why);
        return false;
    }
    SystemPort& port = SystemPort::instance();
    const SystemResult r = port.exec(QStringLiteral("date"), {QStringLiteral("-s"), text}, kCommandWaitMs);
    if (!r.ok())
        qWarning() << "zafbug: setting the clock to" << text << "failed, exit code" << r.exitCode;
    // hwclock copies the system time into the hardware clock, so it has to follow date; run
    // earlier, it would store the old time.
    port.exec(QStringLiteral("hwclock"), {QStringLiteral("--systohc")}, kCommandWaitMs);
    qInfo().noquote() << "zafbug: clock set from the monitoring server:" << text;
    if (ViZiDorivoBase* window = ViZiDorivoBase::instance())
        window->InsertRecord(tr_id(kClockTextId) + QLatin1Char(' ') + text);
    return r.ok();
}

void ServerClockSync::done(bool clockSet)
{
    // Set before the signal because deletion waits for the event loop, and a timer tick may still
    // arrive until then. Receivers of finished() can still use the object.
    over_ = true;
    static int calls = 0;
    ++calls;
    qInfo() << "zafbug:" << "*** ZAF_NETMN::getNTP_Timing_sync after" << calls;
    reply_->deleteLater();
    emit finished(clockSet);
    deleteLater();
}
