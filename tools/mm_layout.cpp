// mm_layout <dir> [--serial-device PATH] [--cameras MAKES]: lays out an
// installation folder for the demo; PATH (relative to the folder) is the IO
// board's serial device; MAKES (e.g. "mindvision,mindvision,hikvision")
// names the simulated cameras of the makers' SDKs the monitor starts on
// ("none" removes them again).

#include "tools/DemoLayout.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString cameras;
    const int at = args.indexOf(QStringLiteral("--cameras"));
    if (at > 0 && at + 1 < args.size()) {
        cameras = args[at + 1];
        args.erase(args.begin() + at, args.begin() + at + 2);
    }
    const bool withDevice = args.size() == 4 && args[2] == QLatin1String("--serial-device") && !args[3].isEmpty();
    if ((args.size() != 2 && !withDevice) || args[1].isEmpty()) {
        std::fprintf(stderr, "usage: mm_layout <installation folder> [--serial-device PATH] [--cameras MAKES]\n");
        return 2;
    }
    QStringList report;
    QString error;
    const bool ok = DemoLayout::write(args[1], &report, &error, withDevice ? args[3] : QString());
    for (const QString& line : report)
        std::printf("mm_layout: %s\n", qPrintable(line));
    if (!ok) {
        std::fprintf(stderr, "mm_layout: %s\n", qPrintable(error));
        return 1;
    }
    if (!cameras.isEmpty()) {
        const QStringList makes = cameras == QLatin1String("none") ? QStringList() : cameras.split(QLatin1Char(','));
        if (!DemoLayout::writeCameraLayout(args[1], makes, &error)) {
            std::fprintf(stderr, "mm_layout: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("mm_layout: cameralayout.json: %s\n", makes.isEmpty() ? "removed" : qPrintable(makes.join(QLatin1Char(','))));
    }
    return 0;
}
