#include "startup/LogManager.h"

#include "platform/CrashWrite.h"
#include "startup/LogArchive.h"

#include <QCoreApplication>

#include <glog/logging.h>

#include <cstdlib>
#include <string>

LogManager* LogManager::__instance = nullptr;

namespace {
const char kLogDir[] = "./cnt_net/workspace/log/";
const char kStdoutLogDir[] = "./cnt_net/workspace/log_stdout/";

// glog keeps the pointer it is given as the program name for the whole run.
QByteArray& programName()
{
    static QByteArray name;
    return name;
}

void startGlog()
{
    if (!google::IsGoogleLoggingInitialized()) {
        QByteArray& name = programName();
        name = QCoreApplication::instance() ? QCoreApplication::applicationFilePath().toLatin1()
                                            : QByteArray("mouldmon");
        if (name.isEmpty())
            name = "mouldmon";
        google::InitGoogleLogging(name.constData());
    }
    FLAGS_log_dir = kLogDir;
    FLAGS_logbufsecs = 0;
    FLAGS_max_log_size = 100;
    FLAGS_stop_logging_if_full_disk = true;
    FLAGS_logtostderr = false;
    google::SetLogFilenameExtension(".log");
    google::SetLogDestination(google::GLOG_INFO, "./cnt_net/workspace/log/LOG_");
    google::SetLogDestination(google::GLOG_WARNING, "./cnt_net/workspace/log/WARNING_");
    google::SetLogDestination(google::GLOG_ERROR, "./cnt_net/workspace/log/ERROR_");
    google::SetLogDestination(google::GLOG_FATAL, "./cnt_net/workspace/log/FATAL_");
}

// glog's failure function (a fatal log line, a failed CHECK): the crash's
// bytes first, then the abort, whose signal handler writes the report. The
// attribute of the compilers (not [[noreturn]]) makes it part of the
// function's type, which glog's function pointer has (clang checks it).
__attribute__((noreturn)) void failure()
{
    CrashWrite::writeNow();
    std::abort();
}
} // namespace

QString LogManager::logDir() { return QString::fromLatin1(kLogDir); }
QString LogManager::stdoutLogDir() { return QString::fromLatin1(kStdoutLogDir); }

LogManager::LogManager(QObject* parent) : LogManager(parent, Setup{}) {}

LogManager::LogManager(QObject* parent, const Setup& setup) : QObject(parent)
{
    LogArchive::tidyAtStart(logDir(), stdoutLogDir());

    qInstallMessageHandler(&LogManager::outputMessage);

    if (setup.startGlog)
        startGlog();
    if (setup.failureSignalHandler) {
        google::InstallFailureSignalHandler();
        google::InstallFailureWriter(&SignalHandle);
        // glog takes SIGSEGV, SIGILL, SIGFPE, SIGABRT, SIGBUS and SIGTERM.
        // The crash write goes in front of it (the crash's bytes, the IO
        // board's safe word, go out before its report) and takes every other
        // signal that ends a process too; the end signals take SIGTERM back
        // (EndSignals).
        CrashWrite::install();
        google::InstallFailureFunction(&failure);
    }
}

LogManager::~LogManager() = default;

void LogManager::outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    QByteArray file = context.file ? QByteArray(context.file) : QByteArray("unknow");
    file = file.mid(file.lastIndexOf('/') + 1);
    const QByteArray text = msg.toUtf8();

    switch (type) {
    case QtDebugMsg:
        return;
    case QtInfoMsg:
        google::LogMessage(file.constData(), context.line).stream() << text.constData();
        return;
    case QtWarningMsg:
        google::LogMessage(file.constData(), context.line).stream() << "---warning---" << text.constData();
        return;
    case QtCriticalMsg:
        google::LogMessage("logmanager", 200, google::GLOG_ERROR).stream() << "\t" << text.constData();
        return;
    case QtFatalMsg:
        google::LogMessageFatal("logmanager", 204).stream() << "\t" << text.constData();
        return;
    }
}

void SignalHandle(const char* data, size_t size)
{
    const std::string piece(data, size);
    google::LogMessage("logmanager", 24, google::GLOG_ERROR).stream() << piece;
    google::FlushLogFiles(google::GLOG_ERROR);
}
