/*
 * Holds the process's one serial port object and sends frames to the IO board through it. ComInit
 * picks the device name, creates or re-targets the object and leaves the opening and the line
 * settings to ComReopen, which can run again later on the same object. The safe word goes out
 * through ComSend, while the crash word is only built here and handed over ahead of time.
 */
#include "mainwindow/ComPort.h"

#include "mainwindow/IOBoardFrames.h"
#include "platform/CrashWrite.h"
#include "platform/PlatformPaths.h"
#include "platform/SentinelLink.h"
#include "platform/SerialPort.h"
#include "startup/Globals.h"

#include <QDebug>

Posix_QextSerialPort* gpCom = nullptr;

QString ioBoardDeviceName(int number)
{
    const QString pattern = PlatformPaths::instance().serialDevicePattern();
    // With "/dev/ttyS%1" and 3 this gives "/dev/ttyS3"; a pattern without the marker names one
    // fixed device, whatever the number.
    return pattern.contains(QLatin1String("%1")) ? pattern.arg(number) : pattern;
}

bool ComReopen(bool logFailure)
{
    if (!gpCom)
        return false;
    if (gpCom->isOpen())
        gpCom->close();
    // The result is kept before the settings are applied, so the return value tells of the opening
    // alone; the settings are applied after a failed opening too.
    const bool ok = gpCom->open(QIODevice::ReadWrite);
    gpCom->setBaudRate(BAUD115200);
    gpCom->setDataBits(DATA_8);
    gpCom->setParity(PAR_NONE);
    gpCom->setStopBits(STOP_1);
    gpCom->setFlowControl(FLOW_OFF);
    gpCom->setTimeout(1);
    if (ok)
        qInfo().noquote() << QStringLiteral("IO board: serial port %1 open, 115200 8N1").arg(gpCom->portName());
    else if (logFailure)
        qCritical().noquote() << QStringLiteral("IO board: cannot open serial port %1: %2")
                                     .arg(gpCom->portName(), gpCom->errorString());
    return ok;
}

bool ComInit()
{
    const QString name = ioBoardDeviceName(gisCOM);
    if (!gpCom) {
        gpCom = new Posix_QextSerialPort(name, QextSerialBase::Polling);
        gpCom->makeCrashDevice();
        // The sentinel writes the same frame to the same port.
        gpCom->setDescriptorWatcher(&SentinelLink::portChanged);
    } else {
        // The port is closed before its name changes, and the object stays the same, so the crash
        // device mark and the watcher from its creation are not set again.
        gpCom->close();
        gpCom->setPortName(name);
    }
    return ComReopen(true);
}

bool ComSend(int command, int value)
{
    return writeHostFrame(gpCom, command, value);
}

void ComPrepareCrashWord(int word)
{
    const HostFrame frame = makeHostFrame(IOCmdSetOutputs, word);
    CrashWrite::prepare(frame.data(), int(frame.size()));
    SentinelLink::prepareFrame(frame.data(), int(frame.size()));
}

bool ComSendSafeWord(int word, SafeWordPlace place, const QString& occasion)
{
    const QString which = place == SafeWordPlace::First ? QStringLiteral("first") : QStringLiteral("last");
    if (!gpCom || !gpCom->isOpen()) {
        qWarning().noquote() << QStringLiteral("IO board: %1, no safe word sent (port closed)").arg(occasion);
        return false;
    }
    const long usual = gpCom->timeout();
    gpCom->setTimeout(kSafeWordWriteMs);
    const bool sent = ComSend(IOCmdSetOutputs, word);
    // Put back before the result is looked at, so a failed write leaves the usual timeout in place
    // too.
    gpCom->setTimeout(usual);
    // The word is logged as at least three hex digits: 5 appears as 0x005.
    if (sent)
        qInfo().noquote() << QStringLiteral("IO board: %1, safe word 0x%2 sent as the %3 word")
                                 .arg(occasion)
                                 .arg(word, 3, 16, QLatin1Char('0'))
                                 .arg(which);
    else
        qWarning().noquote() << QStringLiteral("IO board: %1, the safe word could not be sent: %2")
                                    .arg(occasion, gpCom->errorString());
    return sent;
}
