// statistics_writer_child <installation folder> <start time, seconds since the
// epoch>: counts evaluations of 8 cameras into the hourly statistics without
// end, saving after each, with the statistics day ending every 4 evaluations,
// and prints the number of each evaluation once its save returned. The
// power-loss test kills it.

#include "platform/Clock.h"
#include "records/ResStatisticsParam.h"
#include "startup/Globals.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3 || !QDir::setCurrent(QString::fromLocal8Bit(argv[1])))
        return 2;
    numCamera = 8;
    gDNum = 4;
    auto clock = std::make_unique<ManualClock>(QDateTime::fromSecsSinceEpoch(QByteArray(argv[2]).toLongLong()));
    ManualClock* manual = clock.get();
    Clock::install(std::move(clock));

    ResStatisticsParam store;
    store.checkDate();
    for (int n = 1;; ++n) {
        // One evaluation: a result of every camera, saved together.
        const int hour = Clock::instance().now().time().hour();
        for (int camera = 0; camera < 8; ++camera)
            store.Add(hour, (n + camera) % 3 != 0, camera, n % 4);
        if (!store.save())
            return 1;
        std::printf("%d\n", n);
        std::fflush(stdout);
        if (n % 4 == 0)
            manual->setWallTime(Clock::instance().now().addSecs(86400));
        else
            manual->setWallTime(Clock::instance().now().addSecs(600));
    }
}
