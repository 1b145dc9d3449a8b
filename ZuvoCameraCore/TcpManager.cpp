/*
 * Builds a fresh client or server reactor for each start, wires its signals to the subclass slots
 * and starts it; separately, it turns 8-bit OpenCV pictures into QImages.
 */
#include "ZuvoCameraCore/TcpManager.h"

#include "NetCore/TcpCliReactor.h"
#include "NetCore/TcpServReactor.h"

#include <QDebug>

TcpManager::TcpManager(ZAFT_TYPE type) : QObject(nullptr), _type(type) {}

TcpManager::~TcpManager()
{
    _netcore.reset();
}

bool TcpManager::startReactor(const QHostAddress& address, quint16 port)
{
    qInfo() << "zafbug:" << "TcpManager::startReactor reset _netcore:" << int(_type);
    if (_type == ZAFT_CLIENT)
        _netcore.reset(new ZAFC::TcpCliReactor);
    else if (_type == ZAFT_SERVER)
        _netcore.reset(new ZAFC::TcpServReactor);
    if (!_netcore)
        return false;
    // Connected before reAction, so that replies or requests arriving while the reactor starts
    // already find their slots.
    reRecvMethod(Qt::AutoConnection, Qt::AutoConnection);
    const bool ok = _netcore->reAction(address, port);
    qInfo() << "zafbug:" << "TcpManager::startReactor reAction:" << (ok ? "true" : "false");
    return ok;
}

void TcpManager::reRecvMethod(Qt::ConnectionType responseType, Qt::ConnectionType requestType)
{
    if (!_netcore)
        return;
    _netcore->blockAllRecvSIG();
    // The slots are virtual, so naming the base class members here still runs the subclass's
    // overrides.
    connect(_netcore.data(), &ZAFC::TcpReactor::sigResponse_async, this, &TcpManager::SlotRecvResponse_async,
            responseType);
    connect(_netcore.data(), &ZAFC::TcpReactor::sigRequest, this, &TcpManager::SlotRecvRequest, requestType);
}

QImage Mat2QImage(const cv::Mat& mat)
{
    switch (mat.type()) {
    case CV_8UC3: {
        // The row length comes from mat.step, as QImage would otherwise assume rows padded to 4
        // bytes: 5 pixels of 3 bytes take 15 bytes in a packed Mat, not 16.
        const QImage view(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_RGB888);
        return view.rgbSwapped();
    }
    case CV_8UC4:
        return QImage(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_ARGB32);
    case CV_8UC1:
        return QImage(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_Grayscale8);
    default:
        qDebug() << "ERROR: Mat could not be converted to QImage.";
        return QImage();
    }
}
