// The parameter-group backup of eight cameras with four detections each
// (two 1.3 MB template pictures per folder): the backup alone on the calling
// thread (what the GUI would stall for if it copied itself), and the backup
// behind the wait dialog with a 5 ms GUI timer, whose longest gap between
// ticks is the longest GUI stall.

#include "settings/ParaGroupStore.h"
#include "widgets/CComp_DiaWait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kCameras = 8;
constexpr int kDetections = 4;
constexpr int kPictureBytes = 1280 * 1024;

// A parameter database of about 512 KB: the table sysparam and region rows
// (a backup takes only a whole database).
void writeParameters(const QString& file)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("CREATE TABLE sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)"));
        q.exec(QStringLiteral("INSERT INTO sysparam VALUES ('mould', 'bench')"));
        q.exec(QStringLiteral("CREATE TABLE cammer1 (id INTEGER PRIMARY KEY, region BLOB)"));
        q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 128) "
                              "INSERT INTO cammer1 SELECT i, zeroblob(4000) FROM n"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
}

class Install {
public:
    Install()
    {
        previous_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        const QByteArray picture(kPictureBytes, 'x');
        for (const QString& item : ParaGroupStore::items(kCameras, kDetections)) {
            if (item == ParaGroupStore::kParamFile) {
                writeParameters(item);
                continue;
            }
            QDir().mkpath(item);
            for (const char* name : {"/template0.bmp", "/ignorepoint.bmp"}) {
                QFile f(item + QLatin1String(name));
                f.open(QIODevice::WriteOnly);
                f.write(picture);
            }
        }
    }
    ~Install() { QDir::setCurrent(previous_); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

void BM_GroupBackupOnCallingThread(benchmark::State& state)
{
    Install install;
    for (auto _ : state)
        benchmark::DoNotOptimize(ParaGroupStore().backup(QStringLiteral("bench"), kCameras, kDetections));
}
BENCHMARK(BM_GroupBackupOnCallingThread)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GroupBackupBehindWaitDialog(benchmark::State& state)
{
    Install install;
    qint64 longest = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&]() {
            longest = std::max(longest, sinceTick.restart());
        });
        tick.start(5);
        CComp_DiaWait wait([]() { ParaGroupStore().backup(QStringLiteral("bench"), kCameras, kDetections); },
                           nullptr);
        wait.exec();
        tick.stop();
    }
    state.counters["longest_gui_stall_ms"] = double(longest);
}
BENCHMARK(BM_GroupBackupBehindWaitDialog)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
