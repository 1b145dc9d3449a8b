// store_kill_child <operation> <installation folder> <step>: runs one store
// operation in the installation folder and kills itself (SIGKILL, by its own
// process id) once the given step that changes a stored file is done; with
// step 0 it runs to the end and prints "steps <n>", the number of steps.
// Operations: restore, backup and delete of the parameter group "g" (one
// camera, two detections), factory (the factory reset's copy), record-day (the end of
// the day 2026-03-14: operation record, temperature history, time.txt),
// statistics (the end of the statistics day, the clock at 2026-03-15 09:00),
// statistics-export (the export of a 300 kB table as
// "drive/2026-03-15_09.00.00.xls"), temperature-start (the temperature store
// made at a start without its live file, from its template), small-files
// (every small file the program owns written anew, "new <name>", one after
// the other; the network-card files in "netplan"), install-backup (the
// back-up of the installation beside it), usb-copy (the package
// "../drive/V17new.tar.gz" copied in as from a USB drive) and download (the
// package at $STORE_KILL_URL, checked against the checksum at
// $STORE_KILL_SUM_URL, with its back-up). tar is played by a stand-in that
// writes kTarBlocks blocks "tar block <i>\n", each one a step.
// Operations that end in a kill of their own, whatever the step: temperature-
// open-wal and statistics-open-wal (the store made at a start, 40 readings
// or 7 results saved, killed with the store open: its write-ahead log beside
// it), temperature-open-journal and statistics-open-journal (the same
// readings or results, the store closed, then a write of its file killed
// half-way: a hot journal beside it), temperature-replaced-open (40
// readings, the day's file replaced by a copy of the template while the
// store has it open, 5 readings more, then killed).

#include "mainwindow/RecordDay.h"
#include "platform/Clock.h"
#include "platform/FileSteps.h"
#include "platform/PlatformPaths.h"
#include "platform/SmallFile.h"
#include "platform/SmallFileList.h"
#include "platform/SystemPort.h"
#include "records/ResStatisticsParam.h"
#include "records/StatisticsExport.h"
#include "records/TemperatureChartData.h"
#include "records/TemperatureDataFile.h"
#include "settings/ParaGroupStore.h"
#include "settings/UpdateDownload.h"
#include "settings/UpdatePackage.h"
#include "startup/Globals.h"
#include "tests/support/KillAtStep.h"
#include "tests/support/StoreFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace {

constexpr int kTarBlocks = 8;

// tar, writing its archive block by block; nothing else runs.
class TarStandIn : public SystemPort {
public:
    SystemResult run(const SystemAction& a) override
    {
        SystemResult r;
        r.exitCode = -1;
        if (a.kind != SystemAction::Exec || a.program != QLatin1String("tar"))
            return r;
        QFile archive(a.args.value(a.args.indexOf(QStringLiteral("-zcf")) + 1));
        if (!archive.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return r;
        for (int i = 1; i <= kTarBlocks; ++i) {
            const QByteArray block = "tar block " + QByteArray::number(i) + '\n';
            if (archive.write(block) != block.size() || !archive.flush())
                return r;
            FileSteps::passed("tar: block written");
        }
        r.exitCode = 0;
        return r;
    }
};

bool download()
{
    UpdateDownload::Request request;
    request.name = QStringLiteral("V17new.tar.gz");
    request.url = QString::fromLocal8Bit(qgetenv("STORE_KILL_URL"));
    request.checksumUrl = QString::fromLocal8Bit(qgetenv("STORE_KILL_SUM_URL"));
    request.installDir = QDir::currentPath();
    const UpdateDownload::Result r = UpdateDownload::downloadPackage(request);
    if (!r.ok)
        std::fprintf(stderr, "%s\n", qPrintable(r.error));
    return r.ok;
}

// Killed in the middle of a write of the database `file`: a hot journal
// beside it.
[[noreturn]] void killInAWriteOf(const QString& file, const QString& table)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("half-way"));
    db.setDatabaseName(file);
    if (!db.open() || !StoreFiles::beginSpilledChange(db, table))
        std::_Exit(1);
    ::kill(::getpid(), SIGKILL);
    std::_Exit(1);
}

// The store of a start, its day's readings or results written, then killed
// with the store open (a write-ahead log beside its file) or, the store
// closed, in a write of its file (a hot journal).
[[noreturn]] void killWithTheStoreOpen(const QByteArray& op)
{
    const bool journal = op.endsWith("-journal");
    if (op.startsWith("temperature-")) {
        TemperatureChartData* store = TemperatureChartData::get();
        for (int i = 0; i < 40; ++i)
            store->insertDataBase(0, 0, {0, 1}, {1773565200000L + i * 1000L, 1773565200000L + i * 1000L},
                                  {30.0 + i, 31.5});
        if (op == "temperature-replaced-open") {
            const QString live = TemperatureDataFile::liveFile();
            if (!QFile::copy(TemperatureDataFile::templateFile(), QStringLiteral("copy.db")) ||
                ::rename("copy.db", QFile::encodeName(live).constData()) != 0)
                std::_Exit(1);
            for (int i = 0; i < 5; ++i)
                store->insertDataBase(0, 0, {0}, {1773566200000L + i * 1000L}, {80.0 + i});
        }
        if (journal) {
            delete store;
            killInAWriteOf(TemperatureDataFile::liveFile(), TemperatureDataFile::tableName(0));
        }
    } else {
        auto* store = new ResStatisticsParam;
        for (int i = 0; i < 7; ++i) {
            store->Add(9, true, 0, 0);
            store->save();
        }
        if (journal) {
            delete store;
            killInAWriteOf(QLatin1String(ResStatisticsParam::kFile), QStringLiteral("resstatistics"));
        }
    }
    ::kill(::getpid(), SIGKILL);
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4 || !QDir::setCurrent(QString::fromLocal8Bit(argv[2])))
        return 2;
    const QByteArray op(argv[1]);
    numCamera = 1;
    gDNum = 2;
    Clock::install(std::make_unique<ManualClock>(QDateTime(QDate(2026, 3, 15), QTime(9, 0))));
    KillAtStep::arm(argv[3]);
    if (op == "install-backup" || op == "download")
        SystemPort::install(std::make_unique<TarStandIn>());

    bool ok = false;
    const ParaGroupStore store(QStringLiteral("."));
    if (op == "restore") {
        ok = store.restore(QStringLiteral("g"), 1, 2) == ParaGroupStore::Result::Ok;
    } else if (op == "backup") {
        ok = store.backup(QStringLiteral("g"), 1, 2) == ParaGroupStore::Result::Ok;
    } else if (op == "delete") {
        ok = store.remove(QStringLiteral("g")) == ParaGroupStore::Result::Ok;
    } else if (op == "factory") {
        ok = store.factoryReset(QDir::currentPath()) == ParaGroupStore::Result::Ok;
    } else if (op == "record-day") {
        ok = RecordDay::close(QStringLiteral("./RECORD"), QStringLiteral("2026-03-14"), QStringLiteral("2026-03-15"));
    } else if (op == "statistics") {
        ResStatisticsParam statistics;
        statistics.checkDate();
        ok = statistics.dayName == QLatin1String("2026-03-15");
    } else if (op == "statistics-export") {
        QByteArray table;
        for (int row = 0; table.size() < 300 * 1024; ++row)
            table += "2026-03-15\tall\tall\tOK\t" + QByteArray::number(row) + '\n';
        ok = StatisticsExport::writeToDrive(QStringLiteral("drive"), QStringLiteral("2026-03-15_09.00.00"), table).ok;
    } else if (op == "temperature-start") {
        TemperatureChartData::get();
        ok = QFileInfo(TemperatureDataFile::liveFile()).size() > 0;
    } else if (op == "small-files") {
        PlatformPaths::instance().set(QStringLiteral("netplanDir"), QDir::current().filePath(QStringLiteral("netplan")));
        ok = true;
        for (const QString& file : SmallFileList::owned(QStringLiteral(".")))
            ok = SmallFile::write(file, "new " + QFileInfo(file).fileName().toUtf8()) && ok;
    } else if (op == "install-backup") {
        QString error;
        ok = !UpdateDownload::backUpPackage(QDir::currentPath(), &error).isEmpty();
    } else if (op == "usb-copy") {
        ok = UpdatePackage::copyInto(QStringLiteral("../drive/V17new.tar.gz"), QDir::currentPath()).ok;
    } else if (op == "download") {
        ok = download();
    } else if (op.endsWith("-open-wal") || op.endsWith("-open-journal") || op == "temperature-replaced-open") {
        killWithTheStoreOpen(op);
    } else {
        return 2;
    }
    KillAtStep::printSteps();
    return ok ? 0 : 1;
}
