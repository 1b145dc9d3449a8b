/*
 * Takes over Qt's message handler for its lifetime, stores each line and hands it to the earlier
 * handler as passOn_ says. gCurrentLock keeps the capture alive while a handler uses it and is
 * taken before mutex_, which guards the lines; the readers take mutex_ alone.
 */
#include "tests/support/LogCapture.h"

#include <QMutexLocker>

namespace {
// Guards which capture is current, so that a capture never ends while a
// handler on another thread still writes to it.
QMutex gCurrentLock;
LogCapture* gCurrent = nullptr;
} // namespace

LogCapture::LogCapture(PassOn passOn) : passOn_(passOn)
{
    QMutexLocker lock(&gCurrentLock);
    if (gCurrent) {
        lock.unlock(); // the fatal line goes through the living capture
        qFatal("a log capture made while another lives");
    }
    gCurrent = this;
    previous_ = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&gCurrentLock);
    qInstallMessageHandler(previous_);
    gCurrent = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The earlier handler is only noted under the lock and called after its release, so that it
    // never runs with gCurrentLock held.
    QtMessageHandler next = nullptr;
    {
        QMutexLocker lock(&gCurrentLock);
        LogCapture* capture = gCurrent;
        // Another thread may have entered this handler just before the destructor took the lock;
        // its line is dropped.
        if (!capture)
            return;
        {
            QMutexLocker own(&capture->mutex_);
            capture->lines_ << message;
        }
        const bool passOn = capture->passOn_ == PassOn::Everything
                            || (capture->passOn_ == PassOn::AboveDebug && type != QtDebugMsg);
        if (passOn)
            next = capture->previous_;
    }
    if (next)
        next(type, context, message);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&mutex_);
    return lines_;
}

int LogCapture::count(const QString& part) const
{
    QMutexLocker lock(&mutex_);
    int n = 0;
    for (const QString& line : lines_)
        n += line.contains(part) ? 1 : 0;
    return n;
}

void LogCapture::clear()
{
    QMutexLocker lock(&mutex_);
    lines_.clear();
}
