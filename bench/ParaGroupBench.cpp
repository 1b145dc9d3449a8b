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
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kCameras = 8;
constexpr int kDetections = 4;
constexpr int kPictureBytes = 1280 * 1024;

class Install {
public:
    Install()
    {
        previous_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        const QByteArray picture(kPictureBytes, 'x');
        for (const QString& item : ParaGroupStore::items(kCameras, kDetections)) {
            if (item == ParaGroupStore::kParamFile) {
                QFile f(item);
                f.open(QIODevice::WriteOnly);
                f.write(QByteArray(512 * 1024, 'p'));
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
