#pragma once
// Writer of the TCP message protocol. One message is a head of five CR LF
// lines (start line, "User-Agent: <task id>", "Content-Type: …",
// "Content-Length: …", empty line) and a body of exactly Content-Length bytes:
// a compact JSON object, a multipart body of JSON parts and raw images, or
// the bytes of a file. The writer runs in the thread that owns the socket.

#include "NetCore/CTask_FormData.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>

#include <vector>

class QTcpSocket;
class TcpFileStreamer;

class SCI_ExecObj_Send {
public:
    SCI_ExecObj_Send() = default;
    explicit SCI_ExecObj_Send(const CTask_FormData& message);

    // Writes the message on the socket. JSON and image messages are handed to
    // the socket at once. A file message is streamed in chunks by the returned
    // object (a child of the socket that deletes itself when done); nullptr
    // when nothing is left to stream. A socket that is null or not connected
    // gets nothing.
    TcpFileStreamer* SerializeWrite(QTcpSocket* socket);

    void Integrality_RequestJson(const CTask_FormData& msg);
    void Integrality_ResponseJson(const CTask_FormData& msg, int code, QString text);
    void Integrality_Mat(const CTask_FormData& msg);
    TcpFileStreamer* Integrality_ResponseFile(const CTask_FormData& msg);
    // Writes prepared bytes in chunks of at most 65536 bytes, each after the
    // previous one left (at most 1000 ms in all).
    void SendFixLand(const QByteArray& data);

    const CTask_FormData& message() const { return msg_; }

    // The multipart boundary, 24 hyphens and "tcpservreactor".
    static QByteArray boundary();
    static QByteArray fileNotFoundText();  // the code 1 reply text

    // Byte layout, without any socket.
    static QByteArray buildHead(const CTask_FormData& msg, const QByteArray& contentType, qint64 length);
    static QByteArray requestJsonBody(const CTask_FormData& msg);
    static QByteArray responseJsonBody(const CTask_FormData& msg, int code, const QString& text);

    // A multipart body as blocks to write one after the other. Pixel blocks
    // point into the images kept in `images` (no copy); keep the body alive
    // while its blocks are used.
    struct MultipartBody {
        QList<QByteArray> blocks;
        std::vector<cv::Mat> images;
        qint64 length = 0;
    };
    static MultipartBody multipartBody(const CTask_FormData& msg);

    // The whole message as SerializeWrite would put it on the wire (a file is
    // read whole); empty when nothing would be written.
    static QByteArray encode(const CTask_FormData& msg);

private:
    // Blocks from this size on are written to the connection directly.
    static constexpr qint64 kDirectBytes = 64 * 1024;

    bool connected() const;
    void writeBlock(const QByteArray& block);

    CTask_FormData msg_;
    QTcpSocket* socket_ = nullptr;
};

Q_DECLARE_METATYPE(SCI_ExecObj_Send)
