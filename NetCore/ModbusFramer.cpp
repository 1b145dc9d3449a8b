/*
 * Buffers a connection's bytes and hands out whole requests: append adds what was read, then next
 * is called until it stops returning Frame. A bad length latches the broken state, after which
 * append ignores its input and next keeps returning Broken.
 */
#include "NetCore/ModbusFramer.h"

#include "NetCore/ModbusPdu.h"

void ModbusFramer::append(const QByteArray& bytes)
{
    if (broken_)
        return;
    if (offset_ > 0) {
        buffer_.remove(0, offset_);
        offset_ = 0;
    }
    buffer_.append(bytes);
}

ModbusFramer::Status ModbusFramer::next(QByteArray* frame)
{
    if (broken_)
        return Status::Broken;
    const int available = buffer_.size() - offset_;
    if (available < ModbusPdu::kHeaderSize)
        return Status::NeedMore;
    const int length = ModbusPdu::lengthField(buffer_.constData() + offset_);
    if (length < ModbusPdu::kMinLength || length > ModbusPdu::kMaxLength) {
        broken_ = true;
        buffer_.clear();
        offset_ = 0;
        return Status::Broken;
    }
    // The length field counts the unit id, the header's seventh byte, so length 6 means 7 - 1 + 6
    // = 12 bytes.
    const int size = ModbusPdu::kHeaderSize - 1 + length;
    if (available < size)
        return Status::NeedMore;
    *frame = buffer_.mid(offset_, size);
    offset_ += size;
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    return Status::Frame;
}
