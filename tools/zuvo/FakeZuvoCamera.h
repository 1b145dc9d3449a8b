#pragma once
// A network smart camera on loopback for tests and the demo. One
// FakeZuvoNetwork runs, on a thread of its own, the discovery responder (UDP,
// the ports and broadcast address of NetPolicy) and any number of cameras,
// each on its own address with the control and picture ports of NetPolicy.
// A camera answers the four request paths with {"code", "msg", "result"},
// serves grey or NV21 pictures (whichever "ispOutFormat" last asked for),
// records what it was asked, and can be switched into named faults.

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <opencv2/core/mat.hpp>

#include <memory>

class FakeZuvoWorker;

class FakeZuvoCamera {
public:
    enum class Fault {
        None,
        Silent,                 // reads requests, never answers
        DropPictureConnection,  // closes the picture connection on each request
        Garbage,                // answers bytes that are no message
        Truncated,              // answers a head and half of its body
        Oversized,              // announces a body far beyond any limit
        NoResult,               // JSON replies without "result", pictures without image
    };

    struct Request {
        QString path;
        QJsonObject body;
        bool picturePort = false;
    };

    // The pictures served: grey, a pattern that tells rows and columns apart;
    // NV21 (1.5 x height rows), a strong red (Y 81, V 240, U 90). The first
    // byte of image k of a reply is k.
    static cv::Mat greyPicture(int width, int height);
    static cv::Mat nv21Picture(int width, int height);

    QString deviceId() const { return deviceId_; }
    QString address() const { return address_; }

    void setFault(Fault fault);
    Fault fault() const;
    // Size reported as "width"/"height" and served.
    void setPictureSize(int width, int height);
    // Size served only (the reported size stays).
    void setServedSize(int width, int height);
    // Pictures per reply, under the keys "image0", "image1", ...
    void setImagesPerReply(int count);
    // Answers discovery and accepts connections (true after start()).
    void setOnline(bool online);
    bool online() const;
    // Picture port listening or closed (open connections are closed too).
    void setPicturePortOpen(bool open);

    // Sets or removes ("min"/"max" kept) a parameter entry of the table.
    void setParam(const QString& name, const QJsonObject& entry);
    void removeParam(const QString& name);
    QJsonObject params() const;
    bool colour() const;

    QList<Request> requests() const;
    int count(const QString& path) const;
    void clearRequests();
    int picturesServed() const;
    // Sends a request on every control connection (it expects no answer).
    void pushRequest(const QString& path);
    // Control connections open at the camera now.
    int controlConnections();

private:
    friend class FakeZuvoNetwork;
    friend class FakeZuvoWorker;
    FakeZuvoCamera(FakeZuvoWorker* worker, const QString& deviceId, const QString& address);
    bool colourLocked() const;

    FakeZuvoWorker* worker_;
    QString deviceId_;
    QString address_;
    mutable QMutex mutex_;
    Fault fault_ = Fault::None;
    int reportedW_ = 640, reportedH_ = 480;
    int servedW_ = 640, servedH_ = 480;
    int imagesPerReply_ = 1;
    bool online_ = true;
    QJsonObject params_;
    QList<Request> requests_;
    int served_ = 0;
};

class FakeZuvoNetwork {
public:
    FakeZuvoNetwork();
    ~FakeZuvoNetwork();

    // Starts the discovery responder on NetPolicy's limited broadcast address
    // and camera discovery port; false when it cannot bind.
    bool startDiscovery();
    // A camera on address with its two ports listening; null when a port
    // cannot be bound. Owned by the network.
    FakeZuvoCamera* addCamera(const QString& deviceId, const QString& address);

    int rebootRequests() const;
    int discoveryRequests() const;

private:
    QThread thread_;
    FakeZuvoWorker* worker_;
};
