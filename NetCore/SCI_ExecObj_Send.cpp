/*
 * Turns a CTask_FormData record into protocol bytes, either as one array through encode() or
 * straight onto a socket through SerializeWrite(). Both ask planFor() which form the message takes
 * and share the same head and body builders, so the two paths agree on the format. The body is
 * built before the head because the head states its length. Pictures are sent from their own
 * memory, and a file sent through a socket is handed to a TcpFileStreamer that the caller
 * receives. socket_ is set only while SerializeWrite() runs.
 */
#include "NetCore/SCI_ExecObj_Send.h"

#include "NetCore/TcpFileStreamer.h"
#include "NetCore/TcpImageSendStats.h"
#include "platform/Clock.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <limits>

#include <sys/socket.h>

namespace {
const QByteArray kCrLf("\r\n");

enum class Plan { Nothing, JsonRequest, JsonReply, FileMissingReply, Multipart, File };

// An empty url marks a reply, and a file message uses its first key as the path. A missing file is
// answered with an error reply, but a request for one sends nothing, as there is no peer waiting
// for an answer.
Plan planFor(const CTask_FormData& msg)
{
    switch (msg.getTaskPkgType()) {
    case CTask_FormData::PkgJson:
        return msg.url.isEmpty() ? Plan::JsonReply : Plan::JsonRequest;
    case CTask_FormData::PkgImage:
        return Plan::Multipart;
    case CTask_FormData::PkgFile:
        if (QFileInfo(msg.fileparts.firstKey()).isFile())
            return Plan::File;
        if (msg.url.isEmpty())
            return Plan::FileMissingReply;
        qWarning().noquote() << QStringLiteral("tcp send: file %1 of request %2 does not exist, nothing sent")
                                    .arg(msg.fileparts.firstKey(), msg.taskid);
        return Plan::Nothing;
    default:
        qWarning().noquote() << QStringLiteral("tcp send: message %1 holds nothing that can be sent").arg(msg.taskid);
        return Plan::Nothing;
    }
}

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// SCI_ExecObj_Recv finds the end of this head by the blank line, and takes the type only from a
// line with a single colon.
QByteArray partHead(const QString& name, const char* type)
{
    return SCI_ExecObj_Send::boundary() + kCrLf + "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\""
           + kCrLf + "Content-Type: " + type + kCrLf + kCrLf;
}

const char* kJsonType = "application/json";
const char* kOctetType = "application/octet-stream";
} // namespace

SCI_ExecObj_Send::SCI_ExecObj_Send(const CTask_FormData& message) : msg_(message) {}

QByteArray SCI_ExecObj_Send::boundary()
{
    return QByteArrayLiteral("------------------------tcpservreactor");
}

QByteArray SCI_ExecObj_Send::fileNotFoundText()
{
    return QByteArray("未查询到需要获取的图片文件");
}

// The task id travels in User-Agent, where SCI_ExecObj_Recv looks for it. length counts the bytes
// after the blank line; a wrong value would make the receiver cut the stream in the wrong place.
QByteArray SCI_ExecObj_Send::buildHead(const CTask_FormData& msg, const QByteArray& contentType, qint64 length)
{
    const QString start = msg.url.isEmpty() ? QStringLiteral("HTTP/1.1 200 OK")
                                            : QStringLiteral("%1 %2 HTTP/1.1").arg(msg.method, msg.url);
    return start.toUtf8() + kCrLf + "User-Agent: " + msg.taskid.toUtf8() + kCrLf + "Content-Type: " + contentType
           + kCrLf + "Content-Length: " + QByteArray::number(length) + kCrLf + kCrLf;
}

// Only the first JSON part is sent; without one the body is "{}", so the receiver still gets valid
// JSON.
QByteArray SCI_ExecObj_Send::requestJsonBody(const CTask_FormData& msg)
{
    return compact(msg.jsonparts.isEmpty() ? QJsonObject() : msg.jsonparts.first().toJsonObject());
}

// A reply looks like {"code":0,"msg":"OK","result":{...}}; "result" is absent when the message has
// no JSON part.
QByteArray SCI_ExecObj_Send::responseJsonBody(const CTask_FormData& msg, int code, const QString& text)
{
    QJsonObject o;
    o.insert(QStringLiteral("code"), code);
    o.insert(QStringLiteral("msg"), text);
    if (!msg.jsonparts.isEmpty())
        o.insert(QStringLiteral("result"), msg.jsonparts.first().toJsonObject());
    return compact(o);
}

// Returns a list of blocks to be written in order, with length as their sum. The pixel blocks only
// point into the pictures held in images, so the result must stay alive until the last block has
// been written or copied. JSON parts that are not objects are left out.
SCI_ExecObj_Send::MultipartBody SCI_ExecObj_Send::multipartBody(const CTask_FormData& msg)
{
    MultipartBody body;
    for (auto it = msg.jsonparts.cbegin(); it != msg.jsonparts.cend(); ++it) {
        if (it.value().userType() != QMetaType::QJsonObject)
            continue;
        body.blocks << partHead(it.key(), kJsonType) + compact(it.value().toJsonObject()) + kCrLf;
    }
    body.images.reserve(size_t(msg.imageparts.size()));
    for (auto it = msg.imageparts.cbegin(); it != msg.imageparts.cend(); ++it) {
        cv::Mat image = it.value();
        if (image.dims > 2 || image.depth() != CV_8U
            || image.total() * image.elemSize() > size_t(std::numeric_limits<int>::max())) {
            qWarning().noquote() << QStringLiteral("tcp send: image %1 is not an 8-bit picture, left out").arg(it.key());
            continue;
        }
        // Rows of a cut-out picture have gaps between them in memory; the clone packs them, since
        // the block below is read as one run of bytes.
        if (!image.isContinuous())
            image = image.clone();
        QJsonObject info;
        info.insert(QStringLiteral("channels"), image.channels());
        // The receiver tests only that this key is present, together with "-info" in the part
        // name; dropping either would turn the description into ordinary JSON.
        info.insert(QStringLiteral("data_type"), QStringLiteral("data_type"));
        info.insert(QStringLiteral("datakey"), it.key());
        info.insert(QStringLiteral("size_height"), image.rows);
        info.insert(QStringLiteral("size_width"), image.cols);
        body.blocks << partHead(it.key() + QStringLiteral("-info"), kJsonType) + compact(info) + kCrLf
                           + partHead(it.key(), kOctetType);
        // 640 x 480 pixels of 3 bytes make a block of 921600 bytes. The limit tested above keeps
        // this cast to int from overflowing.
        body.blocks << QByteArray::fromRawData(reinterpret_cast<const char*>(image.data),
                                               int(image.total() * image.elemSize()));
        body.blocks << kCrLf;
        // Copying a cv::Mat shares its pixels and counts the reference, which keeps the block
        // above valid, also for a clone made in this loop.
        body.images.push_back(image);
    }
    // The closing boundary is needed even after the last part, because the receiver recognises a
    // part only by the boundary that follows it.
    body.blocks << boundary() + kCrLf;
    for (const QByteArray& b : body.blocks)
        body.length += b.size();
    return body;
}

QByteArray SCI_ExecObj_Send::encode(const CTask_FormData& msg)
{
    switch (planFor(msg)) {
    case Plan::JsonRequest: {
        const QByteArray body = requestJsonBody(msg);
        return buildHead(msg, kJsonType, body.size()) + body;
    }
    case Plan::JsonReply: {
        const QByteArray body = responseJsonBody(msg, 0, QStringLiteral("OK"));
        return buildHead(msg, kJsonType, body.size()) + body;
    }
    case Plan::FileMissingReply: {
        const QByteArray body = responseJsonBody(msg, 1, QString::fromUtf8(fileNotFoundText()));
        return buildHead(msg, kJsonType, body.size()) + body;
    }
    case Plan::Multipart: {
        const MultipartBody body = multipartBody(msg);
        QByteArray out = buildHead(msg, "multipart/form-data;boundary=" + boundary(), body.length);
        for (const QByteArray& b : body.blocks)
            out += b;
        return out;
    }
    case Plan::File: {
        // The whole file is read into memory here, unlike in SerializeWrite(), which streams it.
        // If it cannot be opened the result is empty, without even a head.
        QFile f(msg.fileparts.firstKey());
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        const QByteArray data = f.readAll();
        return buildHead(msg, kOctetType, data.size()) + data;
    }
    case Plan::Nothing:
        break;
    }
    return QByteArray();
}

// The null test comes first because SerializeWrite() clears socket_ before it returns.
bool SCI_ExecObj_Send::connected() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void SCI_ExecObj_Send::writeBlock(const QByteArray& block)
{
    const char* data = block.constData();
    qint64 left = block.size();
    // A large block (the pixels) goes to the connection at once, without a
    // copy into the socket's buffer, as far as the connection takes it; only
    // when nothing of earlier blocks still waits, so the order is kept.
    if (left >= kDirectBytes) {
        // Tries to push out bytes buffered earlier; if some remain, bytesToWrite() is not 0 and
        // the direct loop is skipped.
        socket_->flush();
        const qintptr fd = socket_->socketDescriptor();
        while (left > 0 && fd >= 0 && socket_->bytesToWrite() == 0) {
            // MSG_DONTWAIT keeps a slow peer from blocking this thread, and MSG_NOSIGNAL turns a
            // closed connection into an error result instead of a SIGPIPE that would end the
            // process.
            const ssize_t n = ::send(int(fd), data, size_t(left), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                break; // full (or failing): the socket's own writing takes the rest and reports errors
            data += n;
            left -= n;
        }
    }
    // The socket copies what it is given by pointer into its own buffer, so a pixel block may go
    // away after this call.
    if (left > 0)
        socket_->write(data, left);
}

// Returns a streamer only for a file whose sending has begun, and null in the other cases,
// failures included. A return does not mean the bytes have left: the rest may still wait in the
// socket's buffer.
TcpFileStreamer* SCI_ExecObj_Send::SerializeWrite(QTcpSocket* socket)
{
    socket_ = socket;
    TcpFileStreamer* streaming = nullptr;
    switch (planFor(msg_)) {
    case Plan::JsonRequest:
        Integrality_RequestJson(msg_);
        break;
    case Plan::JsonReply:
        Integrality_ResponseJson(msg_, 0, QStringLiteral("OK"));
        break;
    case Plan::FileMissingReply:
        Integrality_ResponseJson(msg_, 1, QString::fromUtf8(fileNotFoundText()));
        break;
    case Plan::Multipart: {
        const qint64 start = Clock::instance().monotonicMs();
        Integrality_Mat(msg_);
        // The time covers building the body and handing it to the socket, not delivery to the
        // peer; 250 ms is recorded as 0.25.
        TcpImageSendStats::instance().record(double(Clock::instance().monotonicMs() - start) / 1000.0);
        break;
    }
    case Plan::File:
        streaming = Integrality_ResponseFile(msg_);
        break;
    case Plan::Nothing:
        break;
    }
    socket_ = nullptr;
    return streaming;
}

void SCI_ExecObj_Send::Integrality_RequestJson(const CTask_FormData& msg)
{
    const QByteArray body = requestJsonBody(msg);
    const QByteArray all = buildHead(msg, kJsonType, body.size()) + body;
    if (connected())
        writeBlock(all);
}

void SCI_ExecObj_Send::Integrality_ResponseJson(const CTask_FormData& msg, int code, QString text)
{
    const QByteArray body = responseJsonBody(msg, code, text);
    const QByteArray all = buildHead(msg, kJsonType, body.size()) + body;
    if (connected())
        writeBlock(all);
}

void SCI_ExecObj_Send::Integrality_Mat(const CTask_FormData& msg)
{
    // body has to be a local that outlives the loop below, since its blocks point into pictures it
    // holds.
    const MultipartBody body = multipartBody(msg);
    const QByteArray head = buildHead(msg, "multipart/form-data;boundary=" + boundary(), body.length);
    if (!connected())
        return;
    writeBlock(head);
    for (const QByteArray& b : body.blocks)
        writeBlock(b);
}

TcpFileStreamer* SCI_ExecObj_Send::Integrality_ResponseFile(const CTask_FormData& msg)
{
    if (!connected() || msg.fileparts.isEmpty())
        return nullptr;
    auto* streamer = new TcpFileStreamer(socket_, msg.fileparts.firstKey());
    // A negative size counts as failure. The streamer is deleted before anything is written, so
    // the peer does not see a head announcing a file that will not follow.
    if (streamer->size() < 0) {
        delete streamer;
        return nullptr;
    }
    streamer->begin(buildHead(msg, kOctetType, streamer->size()));
    return streamer;
}

// Sends in chunks of at most kChunkBytes, each later one started by the socket's bytesWritten
// signal. The method blocks its caller in a local event loop, so other events of this thread run
// meanwhile.
void SCI_ExecObj_Send::SendFixLand(const QByteArray& data)
{
    if (!connected())
        return;
    QTcpSocket* socket = socket_;
    qint64 count = data.size();
    qint64 offset = 0;
    QEventLoop loop;
    auto writeNext = [&] {
        if (count < 1) {
            loop.quit();
            return;
        }
        const qint64 len = qMin<qint64>(count, TcpFileStreamer::kChunkBytes);
        const qint64 accepted = socket->write(data.constData() + offset, len);
        if (accepted < 0) {
            loop.quit();
            return;
        }
        count -= accepted;
        offset += len;
    };
    const auto conn = QObject::connect(socket, &QTcpSocket::bytesWritten, &loop, writeNext);
    // The wait ends about 1000 ms after this point even if data is left; the timer below checks
    // that every 20 ms, so a peer that stops reading cannot hold the loop forever.
    const qint64 deadline = Clock::instance().monotonicMs() + 1000;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (Clock::instance().monotonicMs() >= deadline)
            loop.quit();
    });
    tick.start(20);
    writeNext();
    if (count > 0)
        loop.exec();
    tick.stop();
    // writeNext refers to locals of this method, so the connection must not outlive it.
    QObject::disconnect(conn);
}
