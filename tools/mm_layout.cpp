// mm_layout <dir> [--serial-device PATH] [--screen WxH] [--cameras MAKES]
//           [--helper-port N] [--time-port N] [--modbus-port N] [--update-port N]:
// lays out an installation folder for the demo; PATH (relative to the
// folder) is the IO board's serial device. A folder laid out for the first
// time is trained: the empty mould as template of the simulated cameras,
// regions over the cavities and the sprue, drawn for a full screen of WxH
// (1920x1080). MAKES (e.g. "mindvision,mindvision,hikvision") names the
// simulated cameras of the makers' SDKs the monitor starts on ("none"
// removes them again). The ports are those of the demo's peers on loopback
// (the fake helper, its time service, the register server, where 0 takes
// any free port, and the update server); without them the folder keeps its
// settings, or the monitor's defaults 10431, 10432, 8888 and 10440.

#include "tools/DemoLayout.h"
#include "tools/DemoTraining.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {

// The simulated camera stands in for two cameras.
constexpr int kSimulatedCameras = 2;

int usage()
{
    std::fprintf(stderr,
                 "usage: mm_layout <installation folder> [--serial-device PATH] [--screen WxH] [--cameras MAKES]\n"
                 "                 [--helper-port N] [--time-port N] [--modbus-port N] [--update-port N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // The region store is written through a widget of the main window's kind;
    // no screen is needed for that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args[1].isEmpty() || args.size() % 2 != 0)
        return usage();
    QString device;
    QString cameras;
    QSize screen(1920, 1080);
    DemoLayout::Ports ports;
    const QMap<QString, int*> portOptions = {{QStringLiteral("--helper-port"), &ports.helper},
                                             {QStringLiteral("--time-port"), &ports.time},
                                             {QStringLiteral("--modbus-port"), &ports.modbus},
                                             {QStringLiteral("--update-port"), &ports.update}};
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (portOptions.contains(args[i])) {
            bool ok = false;
            const int port = args[i + 1].toInt(&ok);
            const bool anyAllowed = args[i] == QLatin1String("--modbus-port");
            if (!ok || port > 65535 || port < (anyAllowed ? 0 : 1))
                return usage();
            *portOptions[args[i]] = port == 0 ? DemoLayout::Ports::kAnyPort : port;
        } else if (args[i] == QLatin1String("--serial-device") && !args[i + 1].isEmpty()) {
            device = args[i + 1];
        } else if (args[i] == QLatin1String("--cameras") && !args[i + 1].isEmpty()) {
            cameras = args[i + 1];
        } else if (args[i] == QLatin1String("--screen")) {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d{3,5})x(\\d{3,5})$")).match(args[i + 1]);
            if (!m.hasMatch())
                return usage();
            screen = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        } else {
            return usage();
        }
    }

    const QString dir = args[1];
    const QStringList makes = cameras.isEmpty() || cameras == QLatin1String("none")
        ? QStringList()
        : cameras.split(QLatin1Char(','));
    const int trained = std::max(kSimulatedCameras, int(makes.size()));
    const bool fresh = !QFileInfo::exists(QDir(dir).filePath(QStringLiteral("PARAM.db")));
    QStringList report;
    QString error;
    bool ok = DemoLayout::write(dir, &report, &error, device, ports);
    if (ok && fresh) {
        const QString back = QDir::currentPath();
        ok = QDir::setCurrent(dir) && DemoTraining::trainDemo(trained, screen, &error);
        QDir::setCurrent(back);
        if (ok)
            report << QStringLiteral("trained: %1 simulated cameras, the empty mould as template, regions over the "
                                     "four cavities and the sprue (%2x%3 screen)")
                          .arg(trained)
                          .arg(screen.width())
                          .arg(screen.height());
    } else if (ok) {
        report << QStringLiteral("training: kept (PARAM.db was there)");
    }
    for (const QString& line : report)
        std::printf("mm_layout: %s\n", qPrintable(line));
    if (!ok) {
        std::fprintf(stderr, "mm_layout: %s\n", qPrintable(error));
        return 1;
    }
    if (!cameras.isEmpty()) {
        if (!DemoLayout::writeCameraLayout(dir, makes, &error)) {
            std::fprintf(stderr, "mm_layout: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("mm_layout: cameralayout.json: %s\n",
                    makes.isEmpty() ? "removed" : qPrintable(makes.join(QLatin1Char(','))));
    }
    return 0;
}
