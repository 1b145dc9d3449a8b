// The termios serial port over a real pseudo-terminal: raw bytes both ways
// (no echo, no CR/LF translation, no XON/XOFF, no signal characters) and
// reads that never block.

#include "platform/SerialPort.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// A pty pair whose slave is left in the default (cooked) mode.
struct PtyPair {
    // Stays -1 when no master could be opened, which is how the destructor knows there is nothing
    // to close.
    int master = -1;
    QString slave;
    PtyPair()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // On a failure here `slave` stays empty, which a test can check before it opens the port;
        // a master already opened is still closed by the destructor.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        char name[128];
        if (ptsname_r(master, name, sizeof(name)) == 0)
            slave = QString::fromLocal8Bit(name);
    }
    ~PtyPair()
    {
        if (master >= 0)
            ::close(master);
    }
    // Gathers what the port sent until `expected` bytes are there or the time is up. The result
    // can be shorter after a time-out, or longer, since one read takes up to 256 bytes.
    QByteArray readMaster(int expected, int timeoutMs = 1000) const
    {
        QByteArray got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < expected && std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            // Waiting in slices of 20 ms keeps the blocking read from being entered with nothing
            // to read and lets the loop look at its deadline again.
            if (::poll(&p, 1, 20) > 0) {
                char buf[256];
                const ssize_t n = ::read(master, buf, sizeof(buf));
                if (n > 0)
                    got.append(buf, int(n));
            }
        }
        return got;
    }
};

// The length is given because the ninth byte is zero: without it the array would end there, with 8
// bytes instead of 12.
const QByteArray kAwkward("\x5F\x0D\x0A\x11\x13\x03\x1A\x7F\x00\xF5\x04\x1C", 12);

} // namespace

TEST(SerialPort, RawBytesBothWays)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    Posix_QextSerialPort port(pty.slave, QextSerialBase::Polling);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    port.setBaudRate(BAUD115200);
    port.setDataBits(DATA_8);
    port.setParity(PAR_NONE);
    port.setStopBits(STOP_1);
    port.setFlowControl(FLOW_OFF);
    port.setTimeout(1);

    // Host to line: every byte unchanged, nothing echoed back to the port.
    ASSERT_EQ(port.write(kAwkward), kAwkward.size());
    EXPECT_EQ(pty.readMaster(kAwkward.size()), kAwkward);

    // Line to host.
    ASSERT_EQ(::write(pty.master, kAwkward.constData(), size_t(kAwkward.size())), kAwkward.size());
    QByteArray got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (got.size() < kAwkward.size() && std::chrono::steady_clock::now() < end) {
        if (port.bytesAvailable() > 0)
            got += port.read(1024);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(got, kAwkward);
    // All 12 bytes have been taken, so a byte still waiting would be one the line had added.
    EXPECT_EQ(port.bytesAvailable(), 0);
    EXPECT_TRUE(port.read(16).isEmpty());  // nothing waiting: returns at once
    EXPECT_FALSE(port.lineError());
    // Asks for a single byte so that any echo of the line-to-host bytes ends the wait; a silent
    // line costs the full 50 ms.
    EXPECT_TRUE(pty.readMaster(1, 50).isEmpty()) << "the line must not echo";
}

TEST(SerialPort, OpenFailuresAreReported)
{
    QTemporaryDir dir;
    // A name inside a fresh temporary folder cannot exist, whatever serial ports the test machine
    // has.
    Posix_QextSerialPort missing(dir.filePath(QStringLiteral("ttyS0")), QextSerialBase::Polling);
    EXPECT_FALSE(missing.open(QIODevice::ReadWrite));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(missing.errorString().isEmpty());
    EXPECT_EQ(missing.write("x", 1), -1);

    // This file exists and can be opened, so the refusal has to come from its not being a
    // terminal.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    Posix_QextSerialPort notTty(plain.fileName(), QextSerialBase::Polling);
    EXPECT_FALSE(notTty.open(QIODevice::ReadWrite));
    EXPECT_EQ(notTty.errorString(), QStringLiteral("not a terminal device"));
}

TEST(SerialPort, LostLineIsSeen)
{
    // Held by pointer so that the master can be closed while the port is still open.
    auto pty = std::make_unique<PtyPair>();
    Posix_QextSerialPort port(pty->slave, QextSerialBase::Polling);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    pty.reset();  // the other end goes away
    // Called for its look at the line, not for the count: the loss is expected to show in
    // `lineError` afterwards.
    port.bytesAvailable();
    EXPECT_TRUE(port.lineError());
    port.close();
    EXPECT_FALSE(port.isOpen());
}
