#pragma once
// The monitor's own start (monitor_start_child) with the IO board emulator,
// run by a shell script in a mount namespace of the test's own on a disk
// the script makes: the trained demo installation, a scratch folder whose
// "log" folder the script binds over the installation's log folder (outside
// the disk), the child that runs the script, and the lines of the starts'
// logs.

#include "tests/tools/MonitorOnBoard.h"

#include <QDirIterator>
#include <QSet>
#include <QTemporaryDir>

class MonitorOnOwnDisk : protected MonitorOnBoard {
protected:
    // The installation whose start passes its mould check with sound
    // stores, and the log folders.
    void setUpInstallation()
    {
        prepare(QString());
        train();
        ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("cnt_net/workspace/log"))));
        ASSERT_TRUE(scratch.isValid());
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("log"))));
    }
    void tearDownChild()
    {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(kEndWaitMs);
        }
        board.stop();
    }

    // Every line of the starts' logs once (glog writes a line into the file
    // of each severity up to its own).
    QStringList logLines() const
    {
        QSet<QString> seen;
        QStringList lines;
        QDirIterator it(scratch.filePath(QStringLiteral("log")), QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
                if (!seen.contains(line)) {
                    seen.insert(line);
                    lines << line;
                }
            }
        }
        return lines;
    }
    static int count(const QStringList& lines, const QString& part)
    {
        int n = 0;
        for (const QString& line : lines)
            n += line.contains(part) ? 1 : 0;
        return n;
    }

    QTemporaryDir scratch;
    QProcess child;
};
