#pragma once
// Helpers of the TCP protocol tests: captured log lines, a connected
// loopback socket pair, test images and waiting on a condition.

#include "NetCore/CTask_FormData.h"
#include "tests/support/LogCapture.h"

#include <QByteArray>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest/QTest>

#include <memory>

// Two connected loopback sockets of the calling thread.
struct SocketPair {
    QTcpServer server;
    std::unique_ptr<QTcpSocket> client{new QTcpSocket};
    std::unique_ptr<QTcpSocket> accepted;
    bool open();
};

// Reads from the socket until `bytes` bytes came or `ms` passed.
QByteArray readAtLeast(QTcpSocket& socket, int bytes, int ms = 30000);

// A picture whose pixel values follow their position.
cv::Mat patternImage(int rows, int cols, int type);
bool sameImage(const cv::Mat& a, const cv::Mat& b);

// A message with a JSON part "body".
CTask_FormData jsonMessage(const QString& url, const QJsonObject& body, const QString& taskid = QString());

#include "NetCore/TcpStreamFramer.h"

// What a framer made of a sequence of reads.
struct Framed {
    QList<CTask_FormData> accepted;
    int rejected = 0;
    QStringList reports;  // "slot taskid" of every progress report
    bool broken = false;
    QString error;
};
Framed frameReads(const QList<QByteArray>& reads, TcpStreamFramer::Limits limits = TcpStreamFramer::Limits());
// The same reads taken from a device as a session takes them from its socket
// (TcpStreamFramer::feedFrom, one call per read that arrived).
Framed frameDeviceReads(const QList<QByteArray>& reads, TcpStreamFramer::Limits limits = TcpStreamFramer::Limits());

// A multipart body with the protocol's boundary: each part is its head lines
// and its content.
QByteArray multipart(const QList<QPair<QByteArray, QByteArray>>& parts);
// A message head (start line and headers) followed by the body.
QByteArray message(const QByteArray& startLine, const QByteArray& contentType, const QByteArray& body,
                   const QByteArray& taskid = "t");
