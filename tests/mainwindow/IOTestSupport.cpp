/*
 * Collects log lines of the whole process in one shared list while a LogCapture lives, so that a
 * test can read or count them. Its handler may run on several threads, hence the mutex around the
 * list.
 */
#include "tests/mainwindow/IOTestSupport.h"

#include <QMutexLocker>

namespace {
QMutex gLogMutex;
QStringList gLogLines;
QtMessageHandler gPreviousHandler = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    {
        // Released before the message is passed on, so the previous handler never runs under this
        // lock.
        QMutexLocker lock(&gLogMutex);
        gLogLines << msg;
    }
    if (gPreviousHandler && type != QtDebugMsg)
        gPreviousHandler(type, context, msg);
}
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&gLogMutex);
    gLogLines.clear();
    gPreviousHandler = qInstallMessageHandler(captureHandler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(gPreviousHandler);
}

QStringList LogCapture::messages() const
{
    QMutexLocker lock(&gLogMutex);
    return gLogLines;
}

int LogCapture::count(const QString& part) const
{
    QMutexLocker lock(&gLogMutex);
    int n = 0;
    for (const QString& line : gLogLines)
        n += line.contains(part) ? 1 : 0;
    return n;
}
