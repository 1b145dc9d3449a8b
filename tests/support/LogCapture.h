#pragma once
// Collects the Qt log lines written while it lives, from any thread: a
// camera's or a pool's thread may log while the test reads. One lives at a
// time.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    // What the handler that was installed before also gets.
    enum class PassOn { Nothing, AboveDebug, Everything };

    explicit LogCapture(PassOn passOn = PassOn::AboveDebug);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    // Lines that contain part.
    int count(const QString& part) const;
    bool contains(const QString& part) const { return count(part) > 0; }
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable QMutex mutex_;
    QStringList lines_;
    const PassOn passOn_;
    QtMessageHandler previous_ = nullptr;
};
