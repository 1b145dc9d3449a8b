#pragma once
// Cuts one connection's Modbus/TCP byte stream into requests by the length
// field of each 7-byte application header. Bytes are appended as they
// arrive; a request split over several reads waits for its rest, and several
// requests in one read come out one after the other. A length field outside
// 2..254 leaves no way to find the next request: the stream is broken and
// the connection has to be closed. The buffer never holds more than one
// incomplete request beyond what was appended last.

#include <QByteArray>

class ModbusFramer {
public:
    enum class Status {
        NeedMore, // no complete request buffered
        Frame,    // one request taken off the buffer
        Broken,   // a length field out of range: close the connection
    };

    void append(const QByteArray& bytes);
    // Takes the next complete request into *frame.
    Status next(QByteArray* frame);
    // Bytes waiting for the rest of a request.
    int buffered() const { return buffer_.size() - offset_; }

private:
    QByteArray buffer_;
    int offset_ = 0;
    bool broken_ = false;
};
