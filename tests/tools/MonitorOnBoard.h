#pragma once
// The real monitor (or its own start) as a child process in a demo
// installation whose serial port is the IO board emulator on a
// pseudo-terminal: the installation, its training, the child's start
// (dry run, offscreen) and waits for lines in its output and log.

#include "tests/support/ScopedInstallDir.h"
#include "tools/DemoLayout.h"
#include "tools/DemoTraining.h"
#include "tools/board/BoardEmulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/resource.h>

constexpr int kClamp = 0x001; // output 0, not inverted in the demo
constexpr int kStartWaitMs = 180000;  // a start under the sanitizers on a busy machine
constexpr int kEndWaitMs = 60000;

// A demo installation (on `cameras`, "" the simulated camera) whose serial
// port is the board emulator, and a program started in it.
//
// The sentinel's lines the program's log showed (the trips the monitor
// took, a sentinel it took for one that stands still, and the longest gaps
// between the IO thread's and a sentinel's beats at an orderly end)
// are appended to the file MOULDMON_SENTINEL_REPORT names, when it is set
// (tools/stress_tests.sh fails on any trip there): a case that stops the
// monitor on purpose sets sentinelTripsExpected and reports none. A trip
// the sentinel marked while the process was dying (a crash's handlers hold
// up the IO thread before the process ends) is no trip of ordinary running:
// the monitor never takes it, and it is not reported.
class MonitorOnBoard {
protected:
    ~MonitorOnBoard()
    {
        collectSentinelLines(logText());
        const QString path = qEnvironmentVariable("MOULDMON_SENTINEL_REPORT");
        if (path.isEmpty() || sentinelLines_.isEmpty() || sentinelTripsExpected)
            return;
        QFile report(path);
        if (report.open(QIODevice::WriteOnly | QIODevice::Append))
            report.write((sentinelLines_.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }

    void prepare(const QString& cameras)
    {
        std::string error;
        ASSERT_TRUE(board.start(&error)) << error;
        QString why;
        ASSERT_TRUE(DemoLayout::write(dir.path(), nullptr, &why, QStringLiteral("./dev/ttyEMU0"))) << why.toStdString();
        if (!cameras.isEmpty()) {
            ASSERT_TRUE(DemoLayout::writeCameraLayout(dir.path(), cameras.split(QLatin1Char(',')), &why)) << why.toStdString();
        }
        ASSERT_TRUE(board.createLink(QFile::encodeName(dir.file(QStringLiteral("dev/ttyEMU0"))).toStdString(), &error))
            << error;
    }

    // Trains the installation as the demo is (the simulated camera's two
    // cameras, for the screen the program finds): the start's mould check
    // passes on the empty mould.
    void train()
    {
        const QString back = QDir::currentPath();
        QString error;
        const QSize screen = QGuiApplication::primaryScreen()->size();
        const bool trained = QDir::setCurrent(dir.path()) && DemoTraining::trainDemo(2, screen, &error);
        QDir::setCurrent(back);
        ASSERT_TRUE(trained) << error.toStdString();
    }

    // Starts `program` in the installation (dry run, offscreen, held at
    // `hold` when given).
    void startChild(QProcess& child, const QString& program, const QStringList& arguments, const char* hold = nullptr)
    {
        child.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MOULDMON_DRY_RUN"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (hold)
            env.insert(QStringLiteral("MOULDMON_START_HOLD"), QLatin1String(hold));
        // The monitor frees nothing before its process ends, by design: its
        // leak report would only list that.
        QString asan = env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0");
        if (!preload.isEmpty()) {
            env.insert(QStringLiteral("LD_PRELOAD"), preload);
            // The library comes before the sanitizer's runtime.
            asan += QStringLiteral(":verify_asan_link_order=0");
        }
        env.insert(QStringLiteral("ASAN_OPTIONS"), asan);
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            env.insert(it.key(), it.value());
        if (!tsanOptions.isEmpty())
            env.insert(QStringLiteral("TSAN_OPTIONS"), env.value(QStringLiteral("TSAN_OPTIONS")) + QLatin1Char(' ') + tsanOptions);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(program, arguments);
    }

    // No core file of a program killed in the installation (the limit
    // passes to the program), until allowCoreFiles.
    void forbidCoreFiles()
    {
        ::getrlimit(RLIMIT_CORE, &savedCoreLimit_);
        rlimit none = savedCoreLimit_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &none);
    }
    void allowCoreFiles() { ::setrlimit(RLIMIT_CORE, &savedCoreLimit_); }

    QString logText() const
    {
        QString all;
        const QDir logs(dir.file(QStringLiteral("cnt_net/workspace/log")));
        for (const QString& name : logs.entryList({QStringLiteral("LOG_*")}, QDir::Files))
            all += QString::fromUtf8(dir.read(QStringLiteral("cnt_net/workspace/log/") + name));
        // Kept for the report, also when a case removes the logs between starts.
        collectSentinelLines(all);
        return all;
    }
    void collectSentinelLines(const QString& text) const
    {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if ((line.contains(QLatin1String("sentinel trip taken"))
                 || (line.contains(QLatin1String("sentinel: pid ")) && line.contains(QLatin1String(" stood still")))
                 || line.contains(QLatin1String("longest gap between the IO thread's beats")))
                && !sentinelLines_.contains(line))
                sentinelLines_ << line;
        }
    }
    // The line in the child's output or its log (a start held before the
    // logging writes only to stderr).
    bool waitForOutput(const QString& line, QProcess& child, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            child.waitForReadyRead(50);
            output += QString::fromLocal8Bit(child.readAll());
            if (output.contains(line) || logText().contains(line))
                return true;
            if (child.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }
    bool waitForLog(const QString& line, QProcess& child, int ms) const
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (logText().contains(line))
                return true;
            if (child.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return false;
    }

    ScopedInstallDir dir;
    BoardEmulator board;
    QString output; // the child's, so far
    QString preload; // a library loaded into the child first (LD_PRELOAD)
    QString tsanOptions; // added to the child's TSAN_OPTIONS
    QMap<QString, QString> environment; // more variables of the child's
    bool sentinelTripsExpected = false;
    mutable QStringList sentinelLines_;
    rlimit savedCoreLimit_{};
};
