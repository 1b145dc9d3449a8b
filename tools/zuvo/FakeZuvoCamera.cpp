/*
 * Plays network cameras over real sockets, so that a client can be run against chosen sizes,
 * parameters and faults. The sockets live on one worker thread: bytes from a connection pass
 * through its framer to answer(), which records the request and writes the reply, while discovery
 * datagrams go to onDatagram(). Calls from other threads reach the sockets through the worker's
 * call(), which blocks until the work is done. A camera's settings and request log are shared
 * between threads under its mutex, which must not be held when entering call(), because the worker
 * takes the same mutex.
 */
#include "tools/zuvo/FakeZuvoCamera.h"

#include "NetCore/CTask_FormData.h"
#include "NetCore/GvcpPacket.h"
#include "NetCore/SCI_ExecObj_Send.h"
#include "NetCore/TcpStreamFramer.h"
#include "platform/NetPolicy.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMap>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <functional>
#include <tuple>
#include <vector>

namespace {
// Format codes compared with the "value" of ispOutFormat. JSON carries them as decimal numbers:
// 34340966 for kNV21 and 17301505 for kMono8.
constexpr unsigned int kNV21 = 0x020C0066;
constexpr unsigned int kMono8 = 0x01080001;
const QString kGetParams = QStringLiteral("/qesk2/camera/getparams");
const QString kSetParams = QStringLiteral("/qesk2/camera/setparams");
const QString kCommands = QStringLiteral("/qesk2/camera/commands");
const QString kGetPic = QStringLiteral("/qesk2/camera/getpic");

QJsonObject entry(double value, double min, double max)
{
    return QJsonObject{{QStringLiteral("value"), value}, {QStringLiteral("min"), min}, {QStringLiteral("max"), max}};
}

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// A step right adds 1 and a step down adds 3, so swapped axes show: x 2, y 1 holds 5, while x 1, y
// 2 holds 7. Sums wrap at 256; x 250, y 4 gives 262, stored as 6.
cv::Mat FakeZuvoCamera::greyPicture(int w, int h)
{
    cv::Mat m(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y) {
        uchar* row = m.ptr<uchar>(y);
        for (int x = 0; x < w; ++x)
            row[x] = uchar((x + 3 * y) & 0xff);
    }
    return m;
}

cv::Mat FakeZuvoCamera::nv21Picture(int w, int h)
{
    // Full-size luma rows are followed by half as many rows of V, U byte pairs, one pair for each
    // 2 x 2 block of pixels. 640 x 480 gives 720 rows: 480 of luma, then 240 of chroma.
    cv::Mat m(h * 3 / 2, w, CV_8UC1);
    m.rowRange(0, h).setTo(81);
    for (int y = h; y < m.rows; ++y) {
        uchar* row = m.ptr<uchar>(y);
        for (int x = 0; x + 1 < w; x += 2) {
            row[x] = 240;
            row[x + 1] = 90;
        }
    }
    return m;
}

// Owns the cameras and their sockets. Qt sockets must be used from the thread they live in, so the
// methods other than call() have to run on the worker's thread.
class FakeZuvoWorker : public QObject {
public:
    // Socket side of one camera, touched only on the worker's thread and therefore without a lock.
    // The QPointers turn null when a socket is deleted after disconnecting, so they are tested
    // before use.
    struct CameraIo {
        FakeZuvoCamera* camera = nullptr;
        QTcpServer* control = nullptr;
        QTcpServer* picture = nullptr;
        QList<QPointer<QTcpSocket>> controlConns;
        QList<QPointer<QTcpSocket>> pictureConns;
    };

    std::vector<std::unique_ptr<FakeZuvoCamera>> cameras;
    // Held by pointer so that a CameraIo keeps its address when the vector grows; the connection
    // handlers capture that address.
    std::vector<std::unique_ptr<CameraIo>> io;
    QUdpSocket* udp = nullptr;
    // The counters are atomic because FakeZuvoNetwork reads them straight from the caller's
    // thread, without call().
    std::atomic<int> reboots{0};
    std::atomic<int> discoveries{0};
    // Encoded picture bodies by (width, height, colour, images).
    QMap<std::tuple<int, int, bool, int>, QByteArray> pictureBodies;

    // Runs f on the worker's thread and waits for it.
    void call(const std::function<void()>& f)
    {
        // A blocking queued call from the worker's own thread would wait for itself forever, so f
        // runs directly there. From other threads the worker's event loop must be running. As f
        // has finished on return, it may capture the caller's locals by reference.
        if (QThread::currentThread() == thread())
            f();
        else
            QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
    }

    CameraIo* ioOf(FakeZuvoCamera* camera)
    {
        for (auto& i : io)
            if (i->camera == camera)
                return i.get();
        return nullptr;
    }

    bool listen(CameraIo* c, bool picture)
    {
        QTcpServer*& server = picture ? c->picture : c->control;
        // An open server counts as success, so going online twice keeps the existing connections.
        if (server)
            return true;
        server = new QTcpServer(this);
        const quint16 port = picture ? NetPolicy::instance().netCameraStreamPort : NetPolicy::instance().netCameraPort;
        if (!server->listen(QHostAddress(c->camera->address()), port)) {
            qWarning() << "fake network camera: cannot listen on" << c->camera->address() << port
                       << server->errorString();
            // The pointer goes back to null because a non-null one is taken as listening, which
            // would stop a later attempt to bind.
            delete server;
            server = nullptr;
            return false;
        }
        connect(server, &QTcpServer::newConnection, this, [this, c, server, picture] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* s = server->nextPendingConnection())
                accept(c, s, picture);
        });
        return true;
    }

    void close(CameraIo* c, bool picture)
    {
        QTcpServer*& server = picture ? c->picture : c->control;
        // Accepted sockets are children of their server and are destroyed with it. Their QPointers
        // then read null, and the loop below aborts only sockets that still exist.
        delete server;
        server = nullptr;
        QList<QPointer<QTcpSocket>>& conns = picture ? c->pictureConns : c->controlConns;
        for (const QPointer<QTcpSocket>& s : qAsConst(conns))
            if (s) {
                s->abort();
                s->deleteLater();
            }
        conns.clear();
    }

    void accept(CameraIo* c, QTcpSocket* s, bool picture)
    {
        (picture ? c->pictureConns : c->controlConns) << s;
        // TCP delivers a message in arbitrary pieces, so each connection has its own framer to
        // hold what has arrived so far.
        auto framer = std::make_shared<TcpStreamFramer>(0);
        QPointer<QTcpSocket> guard(s);
        framer->setDispatcher([this, c, guard, picture](SCI_ExecObj_Recv& reader) {
            if (!guard || !reader.analysisIntegrality())
                return;
            answer(c, guard.data(), picture, reader.getFormData());
        });
        // This handler holds the shared pointer that keeps the framer alive, and it goes away with
        // the socket. The dispatcher captures only a QPointer, so framer and socket do not keep
        // each other alive.
        connect(s, &QTcpSocket::readyRead, s, [s, framer] {
            if (!framer->feed(s->readAll()))
                s->abort();
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }

    // Builds the multipart reply once per size, colour and image count and then serves it from the
    // cache. The key covers everything the bytes depend on, so cameras with equal settings share
    // an entry.
    QByteArray pictureBody(int w, int h, bool colour, int images, QByteArray* contentType)
    {
        *contentType = "multipart/form-data;boundary=" + SCI_ExecObj_Send::boundary();
        const auto key = std::make_tuple(w, h, colour, images);
        auto it = pictureBodies.find(key);
        if (it != pictureBodies.end())
            return it.value();
        CTask_FormData msg;
        // height is the picture height, not the row count of the matrix: an NV21 picture of height
        // 480 is sent as 720 rows.
        msg.jsonparts.insert(QStringLiteral("imagehead"),
                             QJsonObject{{QStringLiteral("mediaType"), colour ? 1 : 0},
                                         {QStringLiteral("width"), w},
                                         {QStringLiteral("height"), h}});
        for (int i = 0; i < images; ++i) {
            cv::Mat picture = colour ? FakeZuvoCamera::nv21Picture(w, h) : FakeZuvoCamera::greyPicture(w, h);
            picture.at<uchar>(0, 0) = uchar(i);  // tells the images of a reply apart
            msg.imageparts.insert(QStringLiteral("image%1").arg(i), picture);
        }
        const SCI_ExecObj_Send::MultipartBody body = SCI_ExecObj_Send::multipartBody(msg);
        QByteArray bytes;
        bytes.reserve(int(body.length));
        for (const QByteArray& b : body.blocks)
            bytes += b;
        // The check comes before the insert, so the cache holds at most nine bodies before it
        // starts again from empty.
        if (pictureBodies.size() > 8)
            pictureBodies.clear();
        pictureBodies.insert(key, bytes);
        return bytes;
    }

    void answer(CameraIo* c, QTcpSocket* s, bool picture, const CTask_FormData& req)
    {
        FakeZuvoCamera* cam = c->camera;
        const QJsonObject body = req.jsonparts.value(QStringLiteral("body")).toJsonObject();
        FakeZuvoCamera::Fault fault;
        {
            // The request is logged before the fault is looked at, so a request that gets no
            // answer is still counted. The fault is copied once, so a change made meanwhile cannot
            // alter this reply halfway.
            QMutexLocker lock(&cam->mutex_);
            cam->requests_ << FakeZuvoCamera::Request{req.url, body, picture};
            fault = cam->fault_;
        }
        CTask_FormData reply;
        reply.taskid = req.taskid;
        switch (fault) {
        case FakeZuvoCamera::Fault::Silent:
            return;
        case FakeZuvoCamera::Fault::DropPictureConnection:
            // Requests on the control port are answered normally under this fault.
            if (picture) {
                s->abort();
                s->deleteLater();
                return;
            }
            break;
        case FakeZuvoCamera::Fault::Garbage:
            s->write("\x01\x02garbage\r\nno message here\r\n\r\n\xff\xfe{\"code\":0}\r\n\r\n");
            return;
        case FakeZuvoCamera::Fault::Oversized:
            // The head announces 4294967296 bytes but only ten follow. The cast comes before the
            // shift because the value does not fit a 32-bit int.
            s->write(SCI_ExecObj_Send::buildHead(reply, "application/json", qint64(4) << 30));
            s->write("{\"code\":0,");
            return;
        default:
            break;
        }

        QByteArray contentType = "application/json";
        QByteArray payload;
        const bool noResult = fault == FakeZuvoCamera::Fault::NoResult;
        // The path selects the reply, not the port it came in on. Under NoResult a picture request
        // takes the JSON branch instead and is not added to served_.
        if (req.url == kGetPic && !noResult) {
            int w, h, images;
            bool colour;
            {
                // Size, count and colour are read under one lock so that they belong together. The
                // lock ends before the picture is built, which keeps other threads from waiting
                // for the encoding.
                QMutexLocker lock(&cam->mutex_);
                w = cam->servedW_;
                h = cam->servedH_;
                images = cam->imagesPerReply_;
                colour = cam->colourLocked();
                ++cam->served_;
            }
            payload = pictureBody(w, h, colour, images, &contentType);
        } else {
            QJsonObject result;
            {
                QMutexLocker lock(&cam->mutex_);
                if (req.url == kGetParams) {
                    result = cam->params_;
                } else if (req.url == kSetParams) {
                    // Status 0 for a parameter of the table, -1 for any other.
                    for (auto it = body.constBegin(); it != body.constEnd(); ++it) {
                        // An unknown name fails by itself: the other parameters are still stored,
                        // and the reply's own code stays 0.
                        if (!cam->params_.contains(it.key())) {
                            result.insert(it.key(), -1);
                            continue;
                        }
                        // Only "value" is replaced, so the entry keeps its "min" and "max". A new
                        // width or height changes the table alone; pictures keep the served size.
                        QJsonObject e = cam->params_.value(it.key()).toObject();
                        e.insert(QStringLiteral("value"), it.value());
                        cam->params_.insert(it.key(), e);
                        result.insert(it.key(), 0);
                    }
                } else if (req.url == kCommands) {
                    for (auto it = body.constBegin(); it != body.constEnd(); ++it)
                        result.insert(it.key(), 0);
                }
            }
            QJsonObject o{{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("OK")}};
            if (!noResult)
                o.insert(QStringLiteral("result"), result);
            payload = compact(o);
        }
        const QByteArray head = SCI_ExecObj_Send::buildHead(reply, contentType, payload.size());
        // The head gives the full length, but 101 payload bytes, for example, are cut to 50. The
        // connection stays open, so the client is left waiting for the rest.
        if (fault == FakeZuvoCamera::Fault::Truncated) {
            s->write(head + payload.left(payload.size() / 2));
            return;
        }
        s->write(head);
        s->write(payload);
    }

    void onDatagram()
    {
        // Reads until nothing is pending, because Qt does not signal readyRead again for datagrams
        // left unread.
        while (udp && udp->hasPendingDatagrams()) {
            const QNetworkDatagram d = udp->receiveDatagram();
            QByteArray data = d.data();
            const GvcpMessage m = gvcpRead(data);
            if (m.key != 0x42)
                continue;
            // A reboot request is counted and gets no reply; the cameras keep running.
            if (m.code == GVCP_PRIVATE_CMD && gvcpPrivateCommandOf(m.priv) == GVCP_PRIVATE_REBOOTDAEMON) {
                ++reboots;
                continue;
            }
            if (m.code != GVCP_DISCOVERY_CMD)
                continue;
            // Counted once per datagram, even when no camera is online to answer it.
            ++discoveries;
            const QByteArray host = d.senderAddress().toString().toLatin1();
            for (auto& c : io) {
                if (!c->camera->online())
                    continue;
                const QByteArray id = c->camera->deviceId().toLatin1();
                const QByteArray ip = c->camera->address().toLatin1();
                const std::string ack = gvcpBuildDiscoverAck(id.constData(), host.constData(), ip.constData(),
                                                             "255.255.255.0", "0.0.0.0", "");
                // Each online camera sends its own acknowledgement, to the broadcast address and
                // host port rather than back to the sender's port.
                udp->writeDatagram(ack.data(), qint64(ack.size()), QHostAddress(NetPolicy::instance().limitedBroadcast),
                                   NetPolicy::instance().gvcpHostPort);
            }
        }
    }
};

// ---- camera ------------------------------------------------------------------------

FakeZuvoCamera::FakeZuvoCamera(FakeZuvoWorker* worker, const QString& deviceId, const QString& address)
    : worker_(worker), deviceId_(deviceId), address_(address)
{
    // The member initialisers have already run here, so the table starts with the 640 x 480 that
    // is also served.
    params_.insert(QStringLiteral("width"), entry(reportedW_, 64, 4096));
    params_.insert(QStringLiteral("height"), entry(reportedH_, 64, 4096));
    params_.insert(QStringLiteral("exposure"), entry(10000, 20, 100000));
    params_.insert(QStringLiteral("gain"), entry(1, 1, 16));
    params_.insert(QStringLiteral("sharp"), entry(50, 0, 100));
    params_.insert(QStringLiteral("gamma"), entry(100, 0, 200));
    params_.insert(QStringLiteral("contrast"), entry(100, 0, 200));
    params_.insert(QStringLiteral("ispOutFormat"), entry(kMono8, 0, 4294967295.0));
}

void FakeZuvoCamera::setFault(Fault fault)
{
    QMutexLocker lock(&mutex_);
    fault_ = fault;
}

FakeZuvoCamera::Fault FakeZuvoCamera::fault() const
{
    QMutexLocker lock(&mutex_);
    return fault_;
}

void FakeZuvoCamera::setPictureSize(int width, int height)
{
    QMutexLocker lock(&mutex_);
    reportedW_ = servedW_ = width;
    reportedH_ = servedH_ = height;
    params_.insert(QStringLiteral("width"), entry(width, 64, 4096));
    params_.insert(QStringLiteral("height"), entry(height, 64, 4096));
}

void FakeZuvoCamera::setServedSize(int width, int height)
{
    // The table keeps the old width and height, so a client sees pictures that differ from the
    // reported size.
    QMutexLocker lock(&mutex_);
    servedW_ = width;
    servedH_ = height;
}

void FakeZuvoCamera::setImagesPerReply(int count)
{
    QMutexLocker lock(&mutex_);
    imagesPerReply_ = count;
}

void FakeZuvoCamera::setOnline(bool online)
{
    {
        // The lock must end before call(): the worker may be waiting for this mutex in answer() or
        // onDatagram(), and then neither thread could go on.
        QMutexLocker lock(&mutex_);
        online_ = online;
    }
    worker_->call([this, online] {
        FakeZuvoWorker::CameraIo* c = worker_->ioOf(this);
        if (!c)
            return;
        if (online) {
            worker_->listen(c, false);
            worker_->listen(c, true);
        } else {
            worker_->close(c, false);
            worker_->close(c, true);
        }
    });
}

bool FakeZuvoCamera::online() const
{
    QMutexLocker lock(&mutex_);
    return online_;
}

void FakeZuvoCamera::setPicturePortOpen(bool open)
{
    // online_ is left alone, so a camera with a closed picture port still answers discovery and
    // control requests. setOnline(true) opens the port again.
    worker_->call([this, open] {
        FakeZuvoWorker::CameraIo* c = worker_->ioOf(this);
        if (!c)
            return;
        if (open)
            worker_->listen(c, true);
        else
            worker_->close(c, true);
    });
}

void FakeZuvoCamera::setParam(const QString& name, const QJsonObject& e)
{
    QMutexLocker lock(&mutex_);
    // Replaces the whole entry, so e has to bring its own "min" and "max".
    params_.insert(name, e);
}

void FakeZuvoCamera::removeParam(const QString& name)
{
    QMutexLocker lock(&mutex_);
    // After this, setting the parameter over the network gets status -1.
    params_.remove(name);
}

QJsonObject FakeZuvoCamera::params() const
{
    QMutexLocker lock(&mutex_);
    return params_;
}

bool FakeZuvoCamera::colourLocked() const
{
    // The caller must hold mutex_, which is not recursive. JSON numbers are doubles, hence the
    // conversion. A missing entry reads as 0 and so counts as grey, like every value other than
    // kNV21.
    return quint32(params_.value(QStringLiteral("ispOutFormat")).toObject().value(QStringLiteral("value")).toDouble())
           == kNV21;
}

bool FakeZuvoCamera::colour() const
{
    QMutexLocker lock(&mutex_);
    return colourLocked();
}

QList<FakeZuvoCamera::Request> FakeZuvoCamera::requests() const
{
    // Returns a copy, so the caller can walk the list while the worker adds to it.
    QMutexLocker lock(&mutex_);
    return requests_;
}

int FakeZuvoCamera::count(const QString& path) const
{
    QMutexLocker lock(&mutex_);
    int n = 0;
    for (const Request& r : requests_)
        n += r.path == path ? 1 : 0;
    return n;
}

void FakeZuvoCamera::clearRequests()
{
    QMutexLocker lock(&mutex_);
    requests_.clear();
}

int FakeZuvoCamera::picturesServed() const
{
    QMutexLocker lock(&mutex_);
    return served_;
}

int FakeZuvoCamera::controlConnections()
{
    int open = 0;
    worker_->call([this, &open] {
        if (FakeZuvoWorker::CameraIo* c = worker_->ioOf(this)) {
            // Entries of closed connections stay in the list until close(), so the state is tested
            // rather than the list length.
            for (const QPointer<QTcpSocket>& s : qAsConst(c->controlConns))
                open += s && s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        }
    });
    return open;
}

void FakeZuvoCamera::pushRequest(const QString& path)
{
    worker_->call([this, path] {
        FakeZuvoWorker::CameraIo* c = worker_->ioOf(this);
        if (!c)
            return;
        CTask_FormData msg;
        msg.url = path;
        msg.taskid = QStringLiteral("fake-push");
        msg.jsonparts.insert(QStringLiteral("body"), QJsonObject{{QStringLiteral("frame"), 1}});
        const QByteArray bytes = SCI_ExecObj_Send::encode(msg);
        for (const QPointer<QTcpSocket>& s : qAsConst(c->controlConns))
            if (s)
                s->write(bytes);
    });
}

// ---- network -----------------------------------------------------------------------

FakeZuvoNetwork::FakeZuvoNetwork() : worker_(new FakeZuvoWorker)
{
    thread_.setObjectName(QStringLiteral("fake network camera"));
    // The worker moves before the thread starts, and its sockets are created later through call(),
    // so that parent and children live in the same thread.
    worker_->moveToThread(&thread_);
    thread_.start();
}

FakeZuvoNetwork::~FakeZuvoNetwork()
{
    // The sockets have to be deleted on their own thread while its event loop still runs, so this
    // comes before quit().
    worker_->call([this] {
        for (auto& c : worker_->io) {
            worker_->close(c.get(), false);
            worker_->close(c.get(), true);
        }
        delete worker_->udp;
        worker_->udp = nullptr;
        // An object can be moved only from the thread it lives in. Without a thread it can be
        // deleted below by the caller.
        worker_->moveToThread(nullptr);
    });
    thread_.quit();
    // Destroying a QThread that is still running aborts the program.
    thread_.wait();
    delete worker_;
}

bool FakeZuvoNetwork::startDiscovery()
{
    bool ok = false;
    worker_->call([this, &ok] {
        // A second call keeps the bound socket and reports success.
        if (worker_->udp) {
            ok = true;
            return;
        }
        worker_->udp = new QUdpSocket(worker_);
        const NetPolicy& policy = NetPolicy::instance();
        ok = worker_->udp->bind(QHostAddress(policy.limitedBroadcast), policy.gvcpCameraPort,
                                QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
        if (!ok) {
            qWarning() << "fake network camera: cannot bind discovery on" << policy.limitedBroadcast
                       << policy.gvcpCameraPort;
            // Removing the socket lets a later call try the bind again.
            delete worker_->udp;
            worker_->udp = nullptr;
            return;
        }
        QObject::connect(worker_->udp, &QUdpSocket::readyRead, worker_, [this] { worker_->onDatagram(); });
    });
    return ok;
}

FakeZuvoCamera* FakeZuvoNetwork::addCamera(const QString& deviceId, const QString& address)
{
    FakeZuvoCamera* result = nullptr;
    worker_->call([&] {
        std::unique_ptr<FakeZuvoCamera> cam(new FakeZuvoCamera(worker_, deviceId, address));
        auto c = std::make_unique<FakeZuvoWorker::CameraIo>();
        c->camera = cam.get();
        // Both ports are needed. If the second cannot be bound, the first is closed again, and the
        // camera is dropped before it enters the lists.
        if (!worker_->listen(c.get(), false) || !worker_->listen(c.get(), true)) {
            worker_->close(c.get(), false);
            worker_->close(c.get(), true);
            return;
        }
        result = cam.get();
        worker_->cameras.push_back(std::move(cam));
        worker_->io.push_back(std::move(c));
    });
    return result;
}

int FakeZuvoNetwork::rebootRequests() const
{
    return worker_->reboots;
}

int FakeZuvoNetwork::discoveryRequests() const
{
    return worker_->discoveries;
}
