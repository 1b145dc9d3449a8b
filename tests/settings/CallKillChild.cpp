// call_kill_child <operation> <installation folder> <point>: runs one
// operation in the installation folder and kills itself (SIGKILL, by its own
// process id) just before or just after one of its calls that change a
// stored file, its libraries' calls (SQLite's, Qt's) included
// (tests/support/KillAtCall.h); with point 0 it runs to the end and prints
// "steps <n>", the number of points. Operations: temperature-bare (the
// temperature store made at a start without its live file and without its
// template: the empty store written by the database writer), log-archive
// (the start's tidying of the log folders) and sn-over-hot-journal (the
// factory SN.db written over an SN.db whose hot journal lies beside it).

#include "records/TemperatureChartData.h"
#include "records/TemperatureDataFile.h"
#include "startup/DefaultDatabases.h"
#include "startup/Globals.h"
#include "startup/LogArchive.h"
#include "startup/LogManager.h"
#include "tests/support/KillAtCall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4 || !QDir::setCurrent(QString::fromLocal8Bit(argv[2])))
        return 2;
    const QByteArray op(argv[1]);
    numCamera = 1;
    gDNum = 2;
    bool ok = false;
    killAtCallArm(argv[3]);
    if (op == "temperature-bare") {
        TemperatureChartData::get();
        ok = QFileInfo(TemperatureDataFile::liveFile()).size() > 0;
    } else if (op == "sn-over-hot-journal") {
        ok = DefaultDatabases::writeSnDb(QStringLiteral("SN.db"));
    } else if (op == "log-archive") {
        LogArchive::tidyAtStart(LogManager::logDir(), LogManager::stdoutLogDir());
        ok = true;
    } else {
        return 2;
    }
    killAtCallDisarm();
    killAtCallPrintSteps();
    return ok ? 0 : 1;
}
