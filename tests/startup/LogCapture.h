#pragma once
// Captures what reaches glog while the test runs: the Qt message handler of
// the logging is installed and a glog sink records every line.

#include "startup/LogManager.h"

#include <QString>
#include <QVector>

#include <glog/logging.h>

struct LoggedLine {
    int severity;
    QString file;
    int line;
    QString text;
};

class LogCapture : public google::LogSink {
public:
    LogCapture()
    {
        previous_ = qInstallMessageHandler(&LogManager::outputMessage);
        google::AddLogSink(this);
    }
    ~LogCapture() override
    {
        google::RemoveLogSink(this);
        qInstallMessageHandler(previous_);
    }

    void send(google::LogSeverity severity, const char*, const char* base_filename, int line,
              const google::LogMessageTime&, const char* message, size_t message_len) override
    {
        lines.push_back({int(severity), QString::fromUtf8(base_filename), line,
                         QString::fromUtf8(message, int(message_len))});
    }

    bool contains(const QString& text) const
    {
        for (const auto& l : lines)
            if (l.text == text)
                return true;
        return false;
    }

    QVector<LoggedLine> lines;

private:
    QtMessageHandler previous_;
};
