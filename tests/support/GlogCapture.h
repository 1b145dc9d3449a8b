#pragma once
// Captures what reaches glog while the test runs: the Qt message handler of
// the logging is installed and a glog sink records every line.

#include "startup/LogManager.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QVector>

#include <glog/logging.h>

struct LoggedLine {
    int severity;
    QString file;
    int line;
    QString text;
};

class GlogCapture : public google::LogSink {
public:
    GlogCapture()
    {
        previous_ = qInstallMessageHandler(&LogManager::outputMessage);
        google::AddLogSink(this);
    }
    ~GlogCapture() override
    {
        google::RemoveLogSink(this);
        qInstallMessageHandler(previous_);
    }

    void send(google::LogSeverity severity, const char*, const char* base_filename, int line,
              const google::LogMessageTime&, const char* message, size_t message_len) override
    {
        QMutexLocker lock(&mutex_);
        lines_.push_back({int(severity), QString::fromUtf8(base_filename), line,
                          QString::fromUtf8(message, int(message_len))});
    }

    // glog hands lines to its sinks from every thread that logs.
    QVector<LoggedLine> lines() const
    {
        QMutexLocker lock(&mutex_);
        return lines_;
    }

    bool contains(const QString& text) const
    {
        for (const auto& l : lines())
            if (l.text == text)
                return true;
        return false;
    }

private:
    mutable QMutex mutex_;
    QVector<LoggedLine> lines_;
    QtMessageHandler previous_;
};
