#pragma once
// Routes every Qt message into the glog files under "./cnt_net/workspace/log/",
// tidies the log folders left by the previous run and makes a crash write
// its report into the error log, after the bytes prepared for a crash
// (CrashWrite). One instance, created by the start-up.

#include <QObject>
#include <QString>

#include <cstddef>

class LogManager : public QObject {
public:
    // What the constructor sets up besides the folders and the message
    // handler. Unit tests leave the failure signal handler out.
    struct Setup {
        bool startGlog = true;
        bool failureSignalHandler = true;
    };

    explicit LogManager(QObject* parent);
    LogManager(QObject* parent, const Setup& setup);
    ~LogManager() override;

    static LogManager* __instance;

    static void outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg);

    static QString logDir();        // "./cnt_net/workspace/log/"
    static QString stdoutLogDir();  // "./cnt_net/workspace/log_stdout/"
};

// glog's failure writer: each piece of a crash report becomes one error line.
void SignalHandle(const char* data, size_t size);
