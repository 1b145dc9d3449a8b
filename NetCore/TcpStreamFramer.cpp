/*
 * Collects received bytes and hands each completed message to the dispatcher. feed puts bytes in
 * buffer_, feedFrom reads a body under way straight into recv_, and both run process, which
 * repeats step until more bytes are needed or the stream breaks. readHead creates recv_, moveBody
 * fills it and completeIfDone gives it away, so recv_ lives only from a head to the end of its
 * body. The memory held is charged to the shared budget as it changes; breakWith frees it and is
 * final.
 */
#include "NetCore/TcpStreamFramer.h"

#include "NetCore/RateLimitedLog.h"
#include "NetCore/TcpReceiveBudget.h"

#include <QDebug>
#include <QIODevice>

namespace {
const QByteArray kCrLf("\r\n");
const QByteArray kCrLfCrLf("\r\n\r\n");
// A small part of a body is reserved at once; the rest grows as it arrives,
// so a peer that only announces a length cannot make us allocate it.
constexpr int kReserveBytes = 1024 * 1024;
// Past that, the room grows ahead of what has arrived, to at most this many
// times of it, so a large body is moved once or twice instead of at every
// doubling.
constexpr qint64 kRoomPerArrived = 8;
} // namespace

TcpStreamFramer::TcpStreamFramer(int sessionid) : TcpStreamFramer(sessionid, Limits()) {}

TcpStreamFramer::TcpStreamFramer(int sessionid, Limits limits) : sessionid_(sessionid), limits_(limits) {}

TcpStreamFramer::~TcpStreamFramer()
{
    if (budget_)
        budget_->release(charged_);
}

void TcpStreamFramer::setBudget(std::shared_ptr<TcpReceiveBudget> budget)
{
    // charged_ counts against one budget only, so it goes back to the old one before the switch.
    // If the new one refuses, charged_ stays 0 and the next feed asks for the full amount again.
    if (budget_)
        budget_->release(charged_);
    budget_ = std::move(budget);
    chargeHeld();
}

// Charges the reactor's budget with the bytes this connection holds now.
bool TcpStreamFramer::chargeHeld()
{
    if (!budget_)
        return true;
    // Capacity, not size, because reserved room is memory held too: a 4096-byte buffer and a
    // 1048576-byte body reserve count as 1052672.
    const qint64 held = qint64(buffer_.capacity()) + (recv_ ? qint64(recv_->body.capacity()) : 0);
    return budget_->recharge(charged_, held);
}

bool TcpStreamFramer::feed(const QByteArray& bytes)
{
    if (broken_)
        return false;
    if (consumed_ == buffer_.size()) {
        buffer_ = bytes;  // shares the bytes, no copy
        consumed_ = 0;
    } else {
        buffer_.append(bytes);
    }
    if (!chargeHeld()) {
        breakWith(QStringLiteral("receive budget of %1 bytes for all connections used up").arg(budget_->limit()));
        return false;
    }
    // Processing may enlarge the body or free a finished one, so the charge is settled again
    // afterwards.
    return afterTaken(process());
}

bool TcpStreamFramer::afterTaken(bool ok)
{
    if (ok && !chargeHeld()) {
        breakWith(QStringLiteral("receive budget of %1 bytes for all connections used up").arg(budget_->limit()));
        return false;
    }
    return ok;
}

bool TcpStreamFramer::feedFrom(QIODevice& device)
{
    for (;;) {
        if (broken_)
            return false;
        const qint64 available = device.bytesAvailable();
        if (available <= 0)
            return true;
        // A body under way with nothing of it waiting here: read into it.
        if (receivingbody_ && recv_ && recv_->getNeedLength() > 0 && buffered() == 0) {
            const int n = int(qMin<qint64>(recv_->getNeedLength(), available));
            const int had = recv_->body.size();
            makeRoom(n);
            recv_->body.resize(had + n);
            const qint64 got = device.read(recv_->body.data() + had, n);
            // Cuts the body back to what was really read: with 1460 bytes asked for and 1000 read,
            // 460 go again; an error (-1) restores the old size.
            recv_->body.resize(had + int(qMax<qint64>(got, 0)));
            if (got <= 0)
                return true;
            if (!chargeHeld()) {
                breakWith(QStringLiteral("receive budget of %1 bytes for all connections used up")
                              .arg(budget_->limit()));
                return false;
            }
            report("tskup_recv_times");
            if (!afterTaken(process()))
                return false;
            continue;
        }
        // Heads (and whatever follows them in this read) through the buffer;
        // at most what the message under way still needs, so the next body
        // can again be read straight in.
        const qint64 want = receivingbody_ && recv_ && recv_->getNeedLength() > 0
            ? qMin<qint64>(available, recv_->getNeedLength())
            : available;
        const QByteArray bytes = device.read(want);
        if (bytes.isEmpty())
            return true;
        if (!feed(bytes))
            return false;
    }
}

bool TcpStreamFramer::process()
{
    for (;;) {
        switch (step()) {
        case Step::Progress:
            continue;
        case Step::Idle:
            return true;
        case Step::Broken:
            return false;
        }
    }
}

TcpStreamFramer::Step TcpStreamFramer::step()
{
    if (broken_)
        return Step::Broken;
    if (receivingbody_) {
        if (!recv_) {
            receivingbody_ = false;
            return Step::Progress;
        }
        if (recv_->getNeedLength() > 0) {
            if (buffered() == 0)
                return Step::Idle;
            report("tskup_recv_times");
            moveBody();
        }
        completeIfDone();
        return Step::Progress;
    }
    return readHead();
}

TcpStreamFramer::Step TcpStreamFramer::readHead()
{
    const int found = buffer_.indexOf(kCrLfCrLf, consumed_);
    const int end = found < 0 ? -1 : found - consumed_;
    if (end < 0) {
        // The end marker may be only partly here, so its 4 bytes are allowed on top: with a limit
        // of 65536, 65539 buffered bytes may lack just the last byte of a head of full length.
        if (buffered() > limits_.maxHeadBytes + kCrLfCrLf.size())
            return breakWith(QStringLiteral("no end of head within %1 bytes").arg(limits_.maxHeadBytes));
        return Step::Idle;
    }
    if (end > limits_.maxHeadBytes)
        return breakWith(QStringLiteral("head of %1 bytes exceeds %2").arg(end).arg(limits_.maxHeadBytes));
    // Taken out before consume, which may clear or shift the buffer.
    const QByteArray head = buffer_.mid(consumed_, end);
    consume(end + kCrLfCrLf.size());

    int lineStart = 0;
    for (;;) {
        // The end marker is cut off, so the head's last line never matches here: a start line with
        // no header line after it counts as missing.
        const int lineEnd = head.indexOf(kCrLf, lineStart);
        if (lineEnd < 0) {
            // A head without a start line followed by CR LF has no effect.
            const QString line = QStringLiteral("tcp session %1: dropped a head of %2 bytes without a start line")
                                     .arg(sessionid_)
                                     .arg(head.size());
            if (log_)
                log_->warning(QStringLiteral("head without start line"), line);
            else
                qWarning().noquote() << line;
            break;
        }
        const QByteArray line = QByteArray::fromRawData(head.constData() + lineStart, lineEnd - lineStart);
        if (!line.contains("HTTP/1.1")) {
            lineStart = lineEnd + kCrLf.size();
            continue;
        }
        receivingbody_ = true;
        recv_ = std::make_unique<SCI_ExecObj_Recv>(head.mid(lineStart), sessionid_);
        // The length is checked before anything is reserved, and the error text is built from
        // recv_ before breakWith frees it.
        if (!recv_->contentLengthValid)
            return breakWith(QStringLiteral("Content-Length \"%1\" is no length (%2)")
                                 .arg(recv_->contentLengthText, recv_->describe()));
        if (recv_->contentlength > limits_.maxBodyBytes)
            return breakWith(QStringLiteral("Content-Length %1 exceeds %2 (%3)")
                                 .arg(recv_->contentlength)
                                 .arg(limits_.maxBodyBytes)
                                 .arg(recv_->describe()));
        // An announced 200 MiB reserves 1 MiB here, while 300 KiB is reserved whole.
        recv_->reserveBody(qMin(recv_->contentlength, kReserveBytes));
        report("tskup_firstrecv_timing");
        report("tskup_chg_recvpacklength", QVariantList{QVariant(int(recv_->contentlength))});
        if (recv_->getNeedLength() > 0)
            moveBody();
        break;
    }
    completeIfDone();
    return Step::Progress;
}

void TcpStreamFramer::moveBody()
{
    // Stops at the body's end: with 10 bytes needed and 50 buffered, 40 stay for the next head.
    const int n = qMin(recv_->getNeedLength(), buffered());
    makeRoom(n);
    recv_->appendBody(buffer_.constData() + consumed_, n);
    consume(n);
}

void TcpStreamFramer::makeRoom(int incoming)
{
    QByteArray& body = recv_->body;
    const qint64 needed = qint64(body.size()) + incoming;
    if (needed <= body.capacity())
        return;
    // A 100 MiB body that has filled its first 1 MiB gets room for 8 MiB, then 64, then the full
    // 100. For an empty body the product is 0 and needed decides. Callers pass no more than is
    // still missing, so the cap cannot fall below needed.
    const qint64 room = qMin<qint64>(recv_->contentlength, qMax(needed, kRoomPerArrived * body.size()));
    body.reserve(int(room));
}

void TcpStreamFramer::consume(int n)
{
    consumed_ += n;
    if (consumed_ == buffer_.size()) {
        buffer_.clear();
        consumed_ = 0;
    } else if (consumed_ > 64 * 1024 && consumed_ > buffer_.size() / 2) {
        // Shifting waits until the taken part outweighs the rest, so fewer bytes move than are
        // dropped: with 120000 of 200000 taken, 80000 move; with 40000 of 50000, nothing moves
        // yet.
        buffer_.remove(0, consumed_);
        consumed_ = 0;
    }
}

bool TcpStreamFramer::completeIfDone()
{
    if (!recv_ || recv_->getNeedLength() > 0)
        return false;
    report("tskup_finishrecv_timing");
    // Moved out after the last report, which needs recv_, and before the dispatcher runs, so the
    // framer is by then ready for the next head. The reader dies when this method returns, so a
    // dispatcher must not keep the reference.
    std::unique_ptr<SCI_ExecObj_Recv> done = std::move(recv_);
    receivingbody_ = false;
    if (dispatcher_)
        dispatcher_(*done);
    return true;
}

TcpStreamFramer::Step TcpStreamFramer::breakWith(const QString& why)
{
    broken_ = true;
    error_ = why;
    buffer_.clear();
    consumed_ = 0;
    recv_.reset();
    receivingbody_ = false;
    // Returned at once instead of in the destructor, so other connections can use the bytes;
    // release also zeroes charged_, so the destructor then gives back nothing twice.
    if (budget_)
        budget_->release(charged_);
    return Step::Broken;
}

QString TcpStreamFramer::unfinished() const
{
    if (broken_)
        return QString();
    if (recv_)
        return QStringLiteral("%1 of %2 body bytes (%3)")
            .arg(recv_->body.size())
            .arg(recv_->contentlength)
            .arg(recv_->describe());
    if (buffered() > 0)
        return QStringLiteral("%1 bytes without the end of a head").arg(buffered());
    return QString();
}

void TcpStreamFramer::report(const char* slot, const QVariantList& args)
{
    // Without recv_ there is no task id, so a report has effect only between the making of the
    // reader and its move in completeIfDone.
    if (reporter_ && recv_)
        reporter_(recv_->taskid, slot, args);
}
