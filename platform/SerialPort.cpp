/*
 * Runs a serial line through a non-blocking termios descriptor behind QIODevice. The setters
 * record a value in the base class, and the POSIX class then pushes the whole set to the open
 * descriptor; opening applies the same set. Incoming bytes move from the device into pending_ and
 * are read from there, while writes go straight to the descriptor. On the crash device, opening,
 * closing and writing each ask for a CrashWrite::DeviceUse first and leave the descriptor alone
 * when it is not granted.
 */
#include "platform/SerialPort.h"

#include "platform/CrashWrite.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A value outside the enumerators ends at B115200, matching the default of baud_.
speed_t speedOf(BaudRateType rate)
{
    switch (rate) {
    case BAUD9600: return B9600;
    case BAUD19200: return B19200;
    case BAUD38400: return B38400;
    case BAUD57600: return B57600;
    case BAUD115200: return B115200;
    }
    return B115200;
}

tcflag_t sizeOf(DataBitsType bits)
{
    switch (bits) {
    case DATA_5: return CS5;
    case DATA_6: return CS6;
    case DATA_7: return CS7;
    case DATA_8: return CS8;
    }
    return CS8;
}

} // namespace

QextSerialBase::QextSerialBase(const QString& name, QueryMode mode, QObject* parent)
    : QIODevice(parent), name_(name), mode_(mode)
{
}

QextSerialBase::~QextSerialBase() = default;

void QextSerialBase::setBaudRate(BaudRateType rate) { baud_ = rate; }
void QextSerialBase::setDataBits(DataBitsType bits) { dataBits_ = bits; }
void QextSerialBase::setParity(ParityType parity) { parity_ = parity; }
void QextSerialBase::setStopBits(StopBitsType bits) { stopBits_ = bits; }
void QextSerialBase::setFlowControl(FlowType flow) { flow_ = flow; }
// A negative time-out becomes 0 because poll() in writeData() would take it as a wait without end.
void QextSerialBase::setTimeout(long millisec) { timeoutMs_ = millisec < 0 ? 0 : millisec; }

Posix_QextSerialPort::Posix_QextSerialPort(const QString& name, QueryMode mode, QObject* parent)
    : QextSerialBase(name, mode, parent)
{
}

Posix_QextSerialPort::~Posix_QextSerialPort()
{
    // In a destructor the call reaches this class's close(); the base classes know nothing of fd_
    // and would leave it open.
    if (isOpen())
        close();
}

bool Posix_QextSerialPort::open(OpenMode mode)
{
    if (isOpen())
        return true;
    // The whole opening is one use: its settings and its flush of the
    // line (which would throw away a crash's frame not yet sent) come
    // before a crash's frame, or not at all.
    std::optional<CrashWrite::DeviceUse> use;
    // Every early return below ends the use through the optional's destructor.
    if (crashDevice_) {
        use.emplace();
        if (!use->granted()) {
            setErrorString(QStringLiteral("the device was taken by a crash"));
            return false;
        }
    }
    // O_NONBLOCK keeps the opening from waiting for a carrier and lets a full line show as EAGAIN
    // in writeData(). O_NOCTTY keeps the device from becoming the process's controlling terminal.
    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    // ReadWrite is both bits together, so it is compared whole and first; the WriteOnly test alone
    // would also match it.
    if ((mode & ReadWrite) == ReadWrite)
        flags |= O_RDWR;
    else if (mode & WriteOnly)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    const QByteArray path = QFile::encodeName(name_);
    fd_ = ::open(path.constData(), flags);
    if (fd_ < 0) {
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!::isatty(fd_)) {
        setErrorString(QStringLiteral("not a terminal device"));
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    if (!applySettings()) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    tcflush(fd_, TCIOFLUSH);
    // Bytes and error belong to the previous descriptor. A lineError_ left set would stop
    // takeWaitingBytes() from ever reading the new one.
    pending_.clear();
    lineError_ = false;
    if (!QIODevice::open(mode | Unbuffered))
        return false;
    if (crashDevice_)
        CrashWrite::descriptor().store(fd_);
    // The use ends here so that the watcher is not called inside it.
    use.reset();
    if (watcher_)
        watcher_(fd_);
    return true;
}

void Posix_QextSerialPort::setDescriptorWatcher(void (*watcher)(int fd))
{
    watcher_ = watcher;
    if (watcher_ && isOpen())
        watcher_(fd_);
}

void Posix_QextSerialPort::makeCrashDevice()
{
    // Set even when the use is refused, so that later openings and writes still ask for one.
    crashDevice_ = true;
    const CrashWrite::DeviceUse use;
    if (use.granted())
        CrashWrite::descriptor().store(isOpen() ? fd_ : -1);
}

void Posix_QextSerialPort::close()
{
    if (fd_ >= 0) {
        bool release = true;
        if (crashDevice_) {
            const CrashWrite::DeviceUse use;
            if (use.granted())
                CrashWrite::descriptor().store(-1);
            else
                release = false; // the crash's from now on
        }
        // The watcher lets go before ::close(), since the system may give the same number to the
        // next file opened.
        if (release) {
            if (watcher_)
                watcher_(-1);
            ::close(fd_);
        }
        // Forgotten even when the crash keeps the descriptor, so this port cannot touch it again.
        fd_ = -1;
    }
    pending_.clear();
    QIODevice::close();
}

bool Posix_QextSerialPort::applySettings()
{
    // On a closed port the stored values simply wait for open().
    if (fd_ < 0)
        return true;
    termios tio;
    if (tcgetattr(fd_, &tio) != 0) {
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // cfmakeraw() itself chooses 8 bits without parity, so the port's own settings must follow it.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // The size is a field of several bits: with CS8 still set, adding CS7 would leave 8 data bits.
    tio.c_cflag &= ~CSIZE;
    tio.c_cflag |= sizeOf(dataBits_);
    tio.c_cflag &= ~(PARENB | PARODD);
    if (parity_ == PAR_EVEN)
        tio.c_cflag |= PARENB;
    else if (parity_ == PAR_ODD)
        tio.c_cflag |= PARENB | PARODD;
    if (stopBits_ == STOP_2)
        tio.c_cflag |= CSTOPB;
    else
        tio.c_cflag &= ~CSTOPB;
    // The structure starts from the device's current state, so both kinds of flow control are
    // cleared before one is chosen.
    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (flow_ == FLOW_HARDWARE)
        tio.c_cflag |= CRTSCTS;
    else if (flow_ == FLOW_XONXOFF)
        tio.c_iflag |= IXON | IXOFF;
    // Reads return at once with whatever is waiting.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speedOf(baud_));
    cfsetospeed(&tio, speedOf(baud_));
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

void Posix_QextSerialPort::setBaudRate(BaudRateType rate)
{
    QextSerialBase::setBaudRate(rate);
    applySettings();
}

void Posix_QextSerialPort::setDataBits(DataBitsType bits)
{
    QextSerialBase::setDataBits(bits);
    applySettings();
}

void Posix_QextSerialPort::setParity(ParityType parity)
{
    QextSerialBase::setParity(parity);
    applySettings();
}

void Posix_QextSerialPort::setStopBits(StopBitsType bits)
{
    QextSerialBase::setStopBits(bits);
    applySettings();
}

void Posix_QextSerialPort::setFlowControl(FlowType flow)
{
    QextSerialBase::setFlowControl(flow);
    applySettings();
}

// Moves what the device holds into pending_ without waiting. Once lineError_ is set it does
// nothing until the next open().
void Posix_QextSerialPort::takeWaitingBytes() const
{
    if (fd_ < 0 || lineError_)
        return;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // The device went away (a pty whose other end closed, an unplugged adapter).
        lineError_ = true;
        return;
    }
    char chunk[1024];
    for (;;) {
        const ssize_t n = ::read(fd_, chunk, sizeof(chunk));
        if (n > 0) {
            pending_.append(chunk, int(n));
            // A short read means the line is drained. With 1500 bytes waiting, the first read
            // gives 1024 and loops, the second gives 476 and returns.
            if (n < ssize_t(sizeof(chunk)))
                return;
            continue;
        }
        // With VMIN and VTIME at 0 this means nothing is waiting, not an end of file.
        if (n == 0)
            return;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            lineError_ = true;
        return;
    }
}

qint64 Posix_QextSerialPort::bytesAvailable() const
{
    takeWaitingBytes();
    return pending_.size() + QIODevice::bytesAvailable();
}

qint64 Posix_QextSerialPort::readData(char* data, qint64 maxSize)
{
    if (fd_ < 0)
        return -1;
    // A request that pending_ already covers costs no system call.
    if (pending_.size() < maxSize)
        takeWaitingBytes();
    const qint64 n = qMin<qint64>(maxSize, pending_.size());
    if (n > 0) {
        std::memcpy(data, pending_.constData(), size_t(n));
        pending_.remove(0, int(n));
        return n;
    }
    // Bytes taken before an error are handed out first; -1 comes only once pending_ is empty.
    return lineError_ ? -1 : 0;
}

qint64 Posix_QextSerialPort::writeData(const char* data, qint64 maxSize)
{
    if (fd_ < 0)
        return -1;
    // The whole write is one use: a crash writes its bytes after it.
    std::optional<CrashWrite::DeviceUse> use;
    if (crashDevice_) {
        use.emplace();
        if (!use->granted()) {
            setErrorString(QStringLiteral("the device was taken by a crash"));
            return -1;
        }
    }
    qint64 done = 0;
    while (done < maxSize) {
        const ssize_t n = ::write(fd_, data + done, size_t(maxSize - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The wait starts afresh each time the line is full, so a write that keeps advancing
            // may last longer than timeoutMs_ in all.
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, int(timeoutMs_)) > 0)
                continue;
            break;  // the line did not take the rest within the time-out
        }
        lineError_ = true;
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        // Bytes already accepted are reported rather than the error: failing after 60 of 100
        // returns 60.
        return done > 0 ? done : -1;
    }
    // May be less than maxSize after a time-out, even 0, which is no error; the caller has to send
    // the rest.
    return done;
}
