#pragma once
// Cuts the byte stream of one connection into messages: a head ends at the
// first blank line (CR LF CR LF), its start line is the first line holding
// "HTTP/1.1", and the body is Content-Length bytes. Every complete message
// already received is handled at once, also when several arrive in one read.
// A head longer than maxHeadBytes, a Content-Length that is no length or is
// above maxBodyBytes, or bytes past the reactor's receive budget break the
// stream: the caller must close the connection.

#include "NetCore/SCI_ExecObj_Recv.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class QIODevice;
class RateLimitedLog;
class TcpReceiveBudget;

class TcpStreamFramer {
public:
    struct Limits {
        int maxHeadBytes = 64 * 1024;
        int maxBodyBytes = 256 * 1024 * 1024;
    };
    // Progress of the reply of a task: the slot name of TcpTsk_Info and its arguments.
    using Reporter = std::function<void(const QString& taskid, const char* slot, const QVariantList& args)>;
    // A message whose body is complete (accepted or not).
    using Dispatcher = std::function<void(SCI_ExecObj_Recv& reader)>;

    explicit TcpStreamFramer(int sessionid);
    TcpStreamFramer(int sessionid, Limits limits);
    ~TcpStreamFramer();
    TcpStreamFramer(const TcpStreamFramer&) = delete;
    TcpStreamFramer& operator=(const TcpStreamFramer&) = delete;

    // What this connection holds is charged to `budget` (shared by the
    // connections of a reactor); none set: no common limit.
    void setBudget(std::shared_ptr<TcpReceiveBudget> budget);
    // Lines about dropped messages go through `log` when set.
    void setLog(RateLimitedLog* log) { log_ = log; }
    qint64 charged() const { return charged_; }

    void setReporter(Reporter r) { reporter_ = std::move(r); }
    void setDispatcher(Dispatcher d) { dispatcher_ = std::move(d); }

    // Appends received bytes and handles every complete message. False when
    // the stream broke a limit; error() then tells how, and the framer takes
    // no more bytes.
    bool feed(const QByteArray& bytes);
    // Takes what `device` holds: the bytes of a body that is being received go
    // straight into the body, the rest through feed(). Same result as
    // feed(device.readAll()).
    bool feedFrom(QIODevice& device);
    bool process();

    bool broken() const { return broken_; }
    QString error() const { return error_; }
    bool receivingBody() const { return receivingbody_; }
    int buffered() const { return buffer_.size() - consumed_; }
    // What is left of a message not yet complete, for a log line; empty
    // when nothing is pending.
    QString unfinished() const;

private:
    enum class Step { Idle, Progress, Broken };
    Step step();
    Step readHead();
    void moveBody();
    // Room in the body for `incoming` more bytes (never past its length).
    void makeRoom(int incoming);
    bool completeIfDone();
    Step breakWith(const QString& why);
    void report(const char* slot, const QVariantList& args = QVariantList());
    void consume(int n);
    bool chargeHeld();
    bool afterTaken(bool ok);

    int sessionid_;
    Limits limits_;
    QByteArray buffer_;
    int consumed_ = 0;  // bytes at the front of buffer_ already taken
    std::unique_ptr<SCI_ExecObj_Recv> recv_;
    bool receivingbody_ = false;
    bool broken_ = false;
    QString error_;
    Reporter reporter_;
    Dispatcher dispatcher_;
    std::shared_ptr<TcpReceiveBudget> budget_;
    qint64 charged_ = 0;
    RateLimitedLog* log_ = nullptr;
};
