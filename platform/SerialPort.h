#pragma once
// Serial port of the IO board: construction from a device name and a query
// mode, open for reading and writing, line settings (baud rate, data bits,
// parity, stop bits, flow control, time-out), the number of bytes waiting and
// raw reads and writes. Built on POSIX termios in raw mode (no echo, no line
// editing, no character translation) with flow control off unless asked for.
// Reads never block: a read takes what is waiting and returns at once.

#include <QByteArray>
#include <QIODevice>
#include <QString>

enum BaudRateType {
    BAUD9600 = 9600,
    BAUD19200 = 19200,
    BAUD38400 = 38400,
    BAUD57600 = 57600,
    BAUD115200 = 115200
};
enum DataBitsType { DATA_5 = 5, DATA_6 = 6, DATA_7 = 7, DATA_8 = 8 };
enum ParityType { PAR_NONE, PAR_ODD, PAR_EVEN };
enum StopBitsType { STOP_1, STOP_2 };
enum FlowType { FLOW_OFF, FLOW_HARDWARE, FLOW_XONXOFF };

// Settings and naming shared by every port implementation.
class QextSerialBase : public QIODevice {
    Q_OBJECT
public:
    enum QueryMode { Polling = 0, EventDriven = 1 };

    explicit QextSerialBase(const QString& name, QueryMode mode = Polling, QObject* parent = nullptr);
    ~QextSerialBase() override;

    void setPortName(const QString& name) { name_ = name; }
    QString portName() const { return name_; }
    QueryMode queryMode() const { return mode_; }

    // Setters take effect at once on an open port and at the next open otherwise.
    virtual void setBaudRate(BaudRateType rate);
    virtual void setDataBits(DataBitsType bits);
    virtual void setParity(ParityType parity);
    virtual void setStopBits(StopBitsType bits);
    virtual void setFlowControl(FlowType flow);
    // Longest wait, in milliseconds, of a write the line cannot take at once.
    virtual void setTimeout(long millisec);

    BaudRateType baudRate() const { return baud_; }
    DataBitsType dataBits() const { return dataBits_; }
    ParityType parity() const { return parity_; }
    StopBitsType stopBits() const { return stopBits_; }
    FlowType flowControl() const { return flow_; }
    long timeout() const { return timeoutMs_; }

    bool isSequential() const override { return true; }

protected:
    QString name_;
    QueryMode mode_;
    BaudRateType baud_ = BAUD115200;
    DataBitsType dataBits_ = DATA_8;
    ParityType parity_ = PAR_NONE;
    StopBitsType stopBits_ = STOP_1;
    FlowType flow_ = FLOW_OFF;
    long timeoutMs_ = 1;
};

class Posix_QextSerialPort : public QextSerialBase {
    Q_OBJECT
public:
    explicit Posix_QextSerialPort(const QString& name, QueryMode mode = Polling, QObject* parent = nullptr);
    ~Posix_QextSerialPort() override;

    // Opens the device (always unbuffered); false with errorString() set when
    // the device cannot be opened or is not a terminal.
    bool open(OpenMode mode) override;
    void close() override;

    // Bytes that a read returns at once.
    qint64 bytesAvailable() const override;

    // True once the line reported an error other than "nothing waiting" (for
    // example the device went away); the port should be closed and re-opened.
    bool lineError() const { return lineError_; }

    // Makes this port the device the crash write writes its bytes to
    // (CrashWrite): the device's descriptor is kept in
    // CrashWrite::descriptor() (stored when it opens, and now when it is
    // open; -1 before it closes), and every use of it (the opening up to
    // that store, the closing, each write) is a CrashWrite::DeviceUse. Once a
    // crash has taken the device, a write writes nothing and fails, an
    // opening fails, and a closing leaves the descriptor open to the crash
    // (and tells the watcher nothing: the sentinel keeps its copy).
    void makeCrashDevice();
    // Calls `watcher` with the device's descriptor when it opens (and now,
    // when it is open) and with -1 right before it closes: for one who holds
    // a copy of the descriptor and must let it go. Null: none.
    void setDescriptorWatcher(void (*watcher)(int fd));

    void setBaudRate(BaudRateType rate) override;
    void setDataBits(DataBitsType bits) override;
    void setParity(ParityType parity) override;
    void setStopBits(StopBitsType bits) override;
    void setFlowControl(FlowType flow) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    bool applySettings();
    void takeWaitingBytes() const;

    int fd_ = -1;
    bool crashDevice_ = false;
    void (*watcher_)(int) = nullptr;
    mutable QByteArray pending_;   // bytes taken from the device, not yet read
    mutable bool lineError_ = false;
};
