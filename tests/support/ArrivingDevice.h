#pragma once
// A socket stand-in for the TCP reader (tests and fuzz targets): the reads
// arrive one at a time (arrive()); what has arrived and is not read yet is
// available, handed out no further than the end of the read it belongs to.

#include <QByteArray>
#include <QIODevice>
#include <QList>

#include <cstring>
#include <utility>

class ArrivingDevice : public QIODevice {
public:
    explicit ArrivingDevice(QList<QByteArray> reads) : reads_(std::move(reads)) { open(ReadOnly | Unbuffered); }
    bool isSequential() const override { return true; }
    bool arrive()
    {
        if (next_ >= reads_.size())
            return false;
        arrived_ << reads_[next_++];
        return true;
    }
    qint64 bytesAvailable() const override
    {
        qint64 n = -pos_;
        for (const QByteArray& a : arrived_)
            n += a.size();
        return n + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        if (arrived_.isEmpty())
            return 0;
        const QByteArray& a = arrived_.first();
        const qint64 n = qMin<qint64>(max, a.size() - pos_);
        std::memcpy(data, a.constData() + pos_, size_t(n));
        pos_ += int(n);
        if (pos_ == a.size()) {
            arrived_.removeFirst();
            pos_ = 0;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QList<QByteArray> reads_;
    int next_ = 0;
    QList<QByteArray> arrived_;
    int pos_ = 0;
};
