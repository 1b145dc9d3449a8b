/*
 * Fetches pictures from one network camera in a loop on its own thread. A pass goes through the
 * rate gate, makes sure a connection exists, requests a picture and delivers it; a failure drops
 * _client, so a later pass rebuilds it. _running has to be set before the thread starts, because
 * run() leaves its loop as soon as it is false.
 */
#include "ZuvoCameraCore/ImageThread.h"

#include "NetCore/TcpCliReactor.h"
#include "ZuvoCameraCore/ZuvoCamera.h"
#include "ZuvoCameraCore/ZuvoReply.h"
#include "platform/Clock.h"
#include "platform/NetPolicy.h"

#include <QDebug>
#include <QHostAddress>

#include <numeric>

std::atomic<int> ImageThread::reconnect{0};
std::atomic<int> ImageThread::nullimg{0};

ImageThread::ImageThread(ZuvoCamera* camera) : QThread(nullptr), _camera(camera) {}

ImageThread::~ImageThread()
{
    _running = false;
    // The loop ends after its current step (one request of at most 500 ms or
    // one connection attempt); a running QThread must never be destroyed.
    wait();
    _client.reset();
}

bool ImageThread::AllowPass_byfps(int fps, long long& last)
{
    const qint64 now = Clock::instance().monotonicMs();
    // At 20 fps the limit is 50 ms and the test is strict, so with whole milliseconds the gate
    // opens after 51.
    if (last <= 0 || double(now - last) > 1000.0 / fps) {
        last = Clock::instance().monotonicMs();
        return true;
    }
    return false;
}

void ImageThread::run()
{
    const QString addressText = _camera->addressText();
    const QHostAddress address(addressText);
    long long lastPass = 0;
    qint64 lastReport = Clock::instance().wallMs();
    int count = 0;
    QList<double> roundTrips;
    QList<double> receiveCounts;

    while (_running) {
        QThread::msleep(1);
        if (!AllowPass_byfps(kPictureFps, lastPass))
            continue;
        if (!_client) {
            _client.reset(new TcpManager_Client);
            _camera->_picConnected = _client->startReactor(address, NetPolicy::instance().netCameraStreamPort);
            // Counted before the result is tested, so failed attempts are included. The gate has
            // already used up this pass, which spaces retries like pictures.
            ++reconnect;
            if (!_camera->_picConnected) {
                _client.reset();
                qInfo() << "image reconnect fail";
                continue;
            }
        } else {
            auto* cli = qobject_cast<ZAFC::TcpCliReactor*>(_client->_netcore.data());
            if (cli && !cli->hasSession()) {
                _client.reset();
                continue;
            }
        }

        // count moves on only after a delivered picture, so n is the number this picture gets if
        // it arrives.
        const int n = count + 1;
        if (n % kReportEvery == 0) {
            const qint64 now = Clock::instance().wallMs();
            // Time per picture first, then pictures per second: 100 in 5000 ms is 50 ms each, 20
            // fps.
            const double fps = 1000.0 / (double(now - lastReport) / 100.0);
            const double avgSeconds = std::accumulate(roundTrips.cbegin(), roundTrips.cend(), 0.0) / 100.0;
            const int avgTimes = int(std::accumulate(receiveCounts.cbegin(), receiveCounts.cend(), 0.0) / 100.0);
            qInfo().noquote() << n << "(" << addressText << ")" << "fps:" << fps << "(avg_ms:"
                              << QString::number(avgSeconds, 'f', 3) << "avg_times:" << avgTimes << ")"
                              << "recnt:" << reconnect.load() << "nullimg:" << nullimg.load();
            roundTrips.clear();
            receiveCounts.clear();
            lastReport = now;
        }

        CTask_FormData reply;
        const int status = _client->act_getPicture_sync(reply, kPictureWaitMs);
        cv::Mat picture;
        if (status == 0)
            picture = ZuvoReply::firstPicture(reply);
        // Covers both a failed request and a reply without a picture, since picture stays empty
        // when status is not 0.
        if (picture.empty()) {
            qInfo().noquote() << "(" << addressText << ")" << "****mat empty****";
            ++nullimg;
            _client.reset();
            continue;
        }
        const QVariantMap timing = reply.tskinfo.getReportParam();
        roundTrips << double(timing.value(QStringLiteral("_tsk_finishact_timing")).toLongLong()
                             - timing.value(QStringLiteral("_tsk_create_timing")).toLongLong())
                          / 1000.0;
        receiveCounts << timing.value(QStringLiteral("_tsk_recv_times")).toDouble();
        _camera->deliverPicture(picture);
        count = n;
    }
    // Released on the thread that created it, before run() returns.
    _client.reset();
}
