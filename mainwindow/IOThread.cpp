#include "mainwindow/IOThread.h"

#include "mainwindow/ComPort.h"
#include "mainwindow/ControlPort.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "startup/Globals.h"

#include <QDebug>
#include <QMutexLocker>

IOThread::IOThread(QObject* parent) : QThread(parent) {}

IOThread::~IOThread()
{
    requestStop();
    wait();
}

void IOThread::requestStop()
{
    QMutexLocker lock(&sleepMutex_);
    stop_ = true;
    wake_.wakeAll();
}

void IOThread::setHeartbeat(qint64 monotonicMs)
{
    heartbeat_ = monotonicMs;
    if (stale_) {
        QMutexLocker lock(&sleepMutex_);
        wake_.wakeAll();
    }
}

void IOThread::pause(int ms)
{
    QMutexLocker lock(&sleepMutex_);
    if (!stop_)
        wake_.wait(&sleepMutex_, ulong(ms));
}

void IOThread::run()
{
    Clock& clock = Clock::instance();
    heartbeat_ = clock.monotonicMs();
    lastStatusMs_ = heartbeat_;
    lastOpenTryMs_ = heartbeat_;

    while (!stop_) {
        const qint64 now = clock.monotonicMs();
        if (now - heartbeat_ > kHeartbeatLimitMs) {
            if (!stale_) {
                stale_ = true;
                const int safe = safeWord_;
                if (gIOID != 0 && gpCom && gpCom->isOpen()) {
                    ComSend(IOCmdSetOutputs, safe);
                    qWarning().noquote() << QStringLiteral("IO board: GUI heartbeat stale, safe word 0x%1 sent, board left alone")
                                                .arg(safe, 3, 16, QLatin1Char('0'));
                } else {
                    qWarning() << "IO board: GUI heartbeat stale, board left alone (port closed)";
                }
            }
            qWarning("controlport_thread - main_thread > 10s will timeout exit");
            pause(kStalePauseMs);
            continue;
        }
        if (stale_) {
            stale_ = false;
            lastStatusMs_ = now;
            qInfo() << "IO board: GUI heartbeat back, polling resumes";
        }

        int wanted;
        {
            QMutexLocker lock(pMutexIO);
            wanted = gDataOut;
        }
        if (gIOID != 0)
            pollTick(wanted, now);
        pause(kPollIntervalMs);
    }
}

void IOThread::ensurePortOpen(qint64 now)
{
    if (!gpCom || gpCom->isOpen() || now - lastOpenTryMs_ < kReopenIntervalMs)
        return;
    lastOpenTryMs_ = now;
    if (ComReopen(false))
        scanner_.clear();
}

void IOThread::pollTick(int wanted, qint64 now)
{
    ensurePortOpen(now);
    bool sawStatus = false;
    if (gpCom && gpCom->isOpen()) {
        const qint64 waiting = gpCom->bytesAvailable();
        if (gpCom->lineError()) {
            qWarning().noquote() << QStringLiteral("IO board: serial line %1 lost, re-opening").arg(gpCom->portName());
            gpCom->close();
            lastOpenTryMs_ = now;
        } else if (waiting > 0) {
            const qint64 n = gpCom->read(reinterpret_cast<char*>(sDataB), qMin<qint64>(waiting, sizeof(sDataB)));
            if (n > 0)
                scanner_.append(sDataB, int(n));
        }
    }

    bool resend = false;
    scanner_.scan([&](const BoardFrame& frame) {
        if (frame.type == IOReplyStatus) {
            sawStatus = true;
            const int word = frame.inputWord();
            bool changed;
            {
                QMutexLocker lock(pMutexIO);
                changed = word != gDataIn;
                gDataIn = word;
            }
            // Stored first, so the cycle pass this wakes reads the new word.
            if (changed)
                emit sigIOChange();
            if (frame.echoWord() != wanted)
                resend = true;
        } else if (frame.type == IOReplyValuesA || frame.type == IOReplyValuesB) {
            schedule_.storeValue(frame);
        }
    });

    bool sent = true;
    if (resend)
        sent = ComSend(IOCmdSetOutputs, wanted);
    sent = ComSend(schedule_.nextCommand(), 0) && sent;
    if (gpCom && gpCom->isOpen()) {
        if (!sent && !writeFailureLogged_) {
            qWarning().noquote() << QStringLiteral("IO board: write to %1 failed: %2").arg(gpCom->portName(), gpCom->errorString());
            writeFailureLogged_ = true;
        } else if (sent) {
            writeFailureLogged_ = false;
        }
    }
    superviseBoard(sawStatus, now);
}

void IOThread::superviseBoard(bool sawStatus, qint64 now)
{
    if (sawStatus) {
        lastStatusMs_ = now;
        if (!alive_) {
            alive_ = true;
            qInfo() << "IO board: status frames arrive again";
            emit sigLinkState(true);
        }
        return;
    }
    if (alive_ && now - lastStatusMs_ > kSilenceLimitMs) {
        alive_ = false;
        const QString port = gpCom ? gpCom->portName() : QStringLiteral("(none)");
        const bool open = gpCom && gpCom->isOpen();
        qWarning().noquote() << QStringLiteral("IO board silent: no status frame for %1 ms on %2 (%3)")
                                    .arg(kSilenceLimitMs)
                                    .arg(port, open ? QStringLiteral("port open") : QStringLiteral("port closed"));
        emit sigLinkState(false);
    }
}
