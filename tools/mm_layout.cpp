// mm_layout <dir> [--serial-device PATH]: lays out an installation folder for
// the demo; PATH (relative to the folder) is the IO board's serial device.

#include "tools/DemoLayout.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool withDevice = args.size() == 4 && args[2] == QLatin1String("--serial-device") && !args[3].isEmpty();
    if ((args.size() != 2 && !withDevice) || args[1].isEmpty()) {
        std::fprintf(stderr, "usage: mm_layout <installation folder> [--serial-device PATH]\n");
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
    return 0;
}
