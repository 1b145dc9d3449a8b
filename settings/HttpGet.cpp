/*
 * Fetches one http address and blocks the caller in a nested event loop until the reply ends or
 * the wait runs out. Address checks come first and return early with an error. After that, signals
 * feed the take lambda, which passes data to the sink or gathers it in the result. Control then
 * falls through to a final take and to the choice of ok or an error text.
 */
#include "settings/HttpGet.h"

#include "platform/Clock.h"
#include "platform/NetPolicy.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {
// How often the wait for the reply looks at the clock.
constexpr int kLookMs = 50;
} // namespace

HttpGetResult httpGet(const QUrl& url, int waitMs, int transferTimeoutMs, qint64 maxBody,
                      const std::function<bool(const QByteArray&, qint64, qint64)>& sink)
{
    HttpGetResult r;
    if (!url.isValid() || url.scheme() != QLatin1String("http")) {
        r.error = QStringLiteral("not an http address: %1").arg(url.toString());
        return r;
    }
    if (!NetPolicy::instance().permits(url.host(), "connect")) {
        r.error = QStringLiteral("address refused: %1").arg(url.host());
        return r;
    }
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    // A redirect is not followed, so it cannot lead to a host NetPolicy was not asked about; a 302
    // ends below as "HTTP status 302".
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Declared after nam, so the reply is deleted before the manager that is its parent.
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    // The network reads no further ahead of what was taken than this.
    reply->setReadBufferSize(256 * 1024);
    qint64 received = 0;
    bool refused = false;
    bool headersSeen = false;

    // The wait is measured on the program's clock; the timer only looks.
    QEventLoop loop;
    QTimer limit;
    bool waitOver = false;
    const qint64 startedMs = Clock::instance().monotonicMs();
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        if (Clock::instance().monotonicMs() - startedMs < waitMs)
            return;
        waitOver = true;
        limit.stop();
        loop.quit();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    const auto take = [&]() {
        if (refused)
            return;
        if (!headersSeen) {
            headersSeen = true;
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            r.contentLength = length.isValid() ? length.toLongLong() : -1;
            if (sink && !sink(QByteArray(), 0, r.contentLength))
                refused = true;
        }
        const QByteArray data = reply->readAll();
        received += data.size();
        if (refused)
            return;
        if (sink) {
            if (!data.isEmpty() && !sink(data, received, r.contentLength))
                refused = true;
        } else if (received > maxBody) {
            // With maxBody 1000 and two pieces of 600 bytes, the total of 1200 fails here and body
            // keeps the first 600, so callers must go by ok.
            r.error = QStringLiteral("reply longer than %1 bytes").arg(maxBody);
            refused = true;
        } else {
            r.body += data;
        }
        if (refused)
            reply->abort();
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, take);
    limit.start(std::min(waitMs, kLookMs));
    // A reply that has already finished will not signal again, and the loop would then run until
    // the wait was over.
    if (!reply->isFinished())
        loop.exec();

    r.finished = reply->isFinished() && !waitOver;
    if (!r.finished) {
        reply->abort();
        r.error = QStringLiteral("no reply within %1 ms").arg(waitMs);
        return r;
    }
    // Takes what is still buffered; a reply that failed before any header reaches the sink here
    // first, with length -1.
    take();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before the reply's own error, because abort() sets one that would hide the reason for
    // the refusal.
    if (refused) {
        if (r.error.isEmpty())
            r.error = QStringLiteral("reply refused");
    } else if (reply->error() != QNetworkReply::NoError) {
        r.error = reply->errorString();
    } else if (status != 200) {
        r.error = QStringLiteral("HTTP status %1").arg(status);
    } else {
        r.ok = true;
    }
    return r;
}
