/*
 * Supplies the TCP tests with a loopback connection, test pictures and hand-built messages, and
 * runs prepared reads through a TcpStreamFramer. frameReads and frameDeviceReads differ just in
 * how the bytes reach the framer: both pass a feeding function to frame(), which connects the
 * callbacks, runs it and copies the framer's final state into a Framed. multipart() builds a body
 * that message() can wrap in a head with the matching Content-Length.
 */
#include "tests/NetCore/TcpTestSupport.h"

#include "tests/support/ArrivingDevice.h"

#include <QIODevice>

#include <QJsonObject>

bool SocketPair::open()
{
    if (!server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return false;
    client->connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), server.serverPort());
    // Both conditions are needed: the client can be connected before the server's event handling
    // has queued its end, and nextPendingConnection() would then return null.
    if (!QTest::qWaitFor([&] { return server.hasPendingConnections() && client->state() == QAbstractSocket::ConnectedState; }, 30000))
        return false;
    accepted.reset(server.nextPendingConnection());
    // Qt makes the accepted socket a child of the server; clearing the parent leaves the
    // unique_ptr as its sole owner.
    accepted->setParent(nullptr);
    return true;
}

QByteArray readAtLeast(QTcpSocket& socket, int bytes, int ms)
{
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
            got += socket.readAll();
            return got.size() >= bytes;
        },
        ms);
    // The wait's result is dropped, so a time-out shows up as a short array. More than `bytes`
    // bytes can come back too.
    got += socket.readAll();
    return got;
}

cv::Mat patternImage(int rows, int cols, int type)
{
    cv::Mat m(rows, cols, type);
    const size_t n = m.total() * m.elemSize();
    // i * 7 alone would repeat every 256 bytes. The i / 251 term shifts the pattern: byte 0 is 0,
    // but byte 256 is (1792 + 1) & 0xff = 1.
    for (size_t i = 0; i < n; ++i)
        m.data[i] = uchar((i * 7 + i / 251) & 0xff);
    return m;
}

bool sameImage(const cv::Mat& a, const cv::Mat& b)
{
    if (a.rows != b.rows || a.cols != b.cols || a.type() != b.type())
        return false;
    // The range is the whole buffer behind the matrix, so pass pictures that own their pixels, not
    // views into larger ones.
    return std::equal(a.datastart, a.dataend, b.datastart);
}

CTask_FormData jsonMessage(const QString& url, const QJsonObject& body, const QString& taskid)
{
    CTask_FormData m;
    m.url = url;
    m.taskid = taskid;
    m.jsonparts.insert(QStringLiteral("body"), body);
    return m;
}

namespace {
// A framer of session 7 whose reports and messages go into the result.
template <typename Feed>
Framed frame(TcpStreamFramer::Limits limits, Feed feed)
{
    // Declared before the framer, because the callbacks hold a reference to it and it has to
    // outlive them.
    Framed out;
    TcpStreamFramer framer(7, limits);
    framer.setReporter([&out](const QString& taskid, const char* slot, const QVariantList&) {
        out.reports << QString::fromLatin1(slot) + QLatin1Char(' ') + taskid;
    });
    framer.setDispatcher([&out](SCI_ExecObj_Recv& reader) {
        if (reader.analysisIntegrality())
            out.accepted << reader.getFormData();
        else
            ++out.rejected;
    });
    feed(framer);
    out.broken = framer.broken();
    out.error = framer.error();
    return out;
}
} // namespace

Framed frameReads(const QList<QByteArray>& reads, TcpStreamFramer::Limits limits)
{
    return frame(limits, [&reads](TcpStreamFramer& framer) {
        for (const QByteArray& r : reads)
            if (!framer.feed(r))
                break;
    });
}


Framed frameDeviceReads(const QList<QByteArray>& reads, TcpStreamFramer::Limits limits)
{
    return frame(limits, [&reads](TcpStreamFramer& framer) {
        ArrivingDevice device(reads);
        while (device.arrive())
            if (!framer.feedFrom(device))
                break;
    });
}

QByteArray multipart(const QList<QPair<QByteArray, QByteArray>>& parts)
{
    const QByteArray b = "------------------------tcpservreactor";
    QByteArray body;
    for (const auto& p : parts)
        body += b + "\r\n" + p.first + "\r\n\r\n" + p.second + "\r\n";
    // The closing line is the plain boundary without the usual trailing "--", so an empty list
    // gives 38 + 2 = 40 bytes.
    return body + b + "\r\n";
}

QByteArray message(const QByteArray& startLine, const QByteArray& contentType, const QByteArray& body,
                   const QByteArray& taskid)
{
    return startLine + "\r\nUser-Agent: " + taskid + "\r\nContent-Type: " + contentType
           + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}
