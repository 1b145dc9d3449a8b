/*
 * Polls for a caught end signal at the start point chosen through the environment, and gives up
 * after a time limit.
 */
#include "platform/StartHold.h"

#include "platform/EndSignals.h"

#include <QByteArray>
#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

void StartHold::reached(const char* point)
{
    // Read once, at the first call: a later change of the variable has no effect.
    static const QByteArray held = qgetenv("MOULDMON_START_HOLD");
    if (held.isEmpty() || held != point)
        return;
    std::fprintf(stderr, "mouldmon: start held at %s\n", point);
    std::fflush(stderr);
    qInfo().noquote() << "start held at" << point;
    QElapsedTimer waited;
    waited.start();
    while (!EndSignals::pending()) {
        if (waited.elapsed() > kLongestHoldMs) {
            qWarning().noquote() << "start held at" << point << "without an end signal: the start goes on";
            return;
        }
        QThread::msleep(5);
    }
}
