#pragma once
// Owner of one reactor of the network core, in client or server mode. Every
// startReactor builds a fresh reactor, so a reconnection drops the old one
// with its sessions and pending tasks. Replies that no synchronous request
// waits for and requests from the peer reach the two virtual slots that each
// subclass implements. Users post through _netcore directly; it is not
// locked: the manager and every user of _netcore stay on one thread.

#include "NetCore/CTask_FormData.h"
#include "NetCore/TcpReactor.h"

#include <QHostAddress>
#include <QImage>
#include <QObject>
#include <QSharedPointer>

#include <opencv2/core/mat.hpp>

enum ZAFT_TYPE : int {
    ZAFT_SERVER = 0,
    ZAFT_CLIENT = 1,
};

class TcpManager : public QObject {
    Q_OBJECT
public:
    explicit TcpManager(ZAFT_TYPE type);
    ~TcpManager() override;

    // (Re)creates the reactor of the manager's mode and starts it towards
    // address:port; true when it runs afterwards (a client is connected).
    virtual bool startReactor(const QHostAddress& address, quint16 port);
    // (Re)connects the reactor's sigResponse_async and sigRequest to the two
    // slots after dropping the receivers of its other signals.
    virtual void reRecvMethod(Qt::ConnectionType responseType, Qt::ConnectionType requestType);

    QSharedPointer<ZAFC::TcpReactor> _netcore;
    const ZAFT_TYPE _type;

public slots:
    virtual void SlotRecvResponse_async(CTask_FormData reply) = 0;
    virtual void SlotRecvRequest(CTask_FormData request) = 0;
};

// A QImage of an 8-bit picture: 3 channels (B,G,R) become a deep copy in
// R,G,B order; 4 and 1 channels are wrapped without copying (valid while the
// Mat's pixels live); any other type gives a null image and a log line.
QImage Mat2QImage(const cv::Mat& mat);
