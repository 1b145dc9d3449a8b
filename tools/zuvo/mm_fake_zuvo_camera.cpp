// Runs one fake network smart camera on loopback until interrupted:
//   mm_fake_zuvo_camera [--address 127.0.0.1] [--id ZV-DEMO-0001] [--size 1920x1080]
// Discovery is answered on NetPolicy's limited broadcast address and ports,
// which the monitor uses under MOULDMON_DRY_RUN=1 only on loopback.

#include "platform/NetPolicy.h"
#include "tools/zuvo/FakeZuvoCamera.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>

#include <cstdio>

// Ends with 2 for an address outside loopback and 1 when a camera port cannot be bound.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake network smart camera on loopback"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("address"), QStringLiteral("Camera address."), QStringLiteral("ip"),
                      QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("id"), QStringLiteral("Device identity."), QStringLiteral("id"),
                      QStringLiteral("ZV-DEMO-0001")});
    parser.addOption({QStringLiteral("size"), QStringLiteral("Picture size WxH."), QStringLiteral("size"),
                      QStringLiteral("1920x1080")});
    // process() ends the program itself after --help or an unknown option.
    parser.process(app);

    const QString address = parser.value(QStringLiteral("address"));
    if (!NetPolicy::isLoopback(QHostAddress(address))) {
        std::fprintf(stderr, "the fake camera runs on loopback addresses only\n");
        return 2;
    }
    const QStringList size = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
    // Declared after app, so the network stops its thread before the application object goes.
    FakeZuvoNetwork network;
    // Not fatal: the camera can still be reached directly at its address.
    if (!network.startDiscovery())
        std::fprintf(stderr, "discovery not answered (port in use?)\n");
    FakeZuvoCamera* camera = network.addCamera(parser.value(QStringLiteral("id")), address);
    if (!camera)
        return 1;
    // "800x600" gives two positive parts and is applied. "800" or "0x600" fails the test, and the
    // camera keeps its initial 640 x 480.
    if (size.size() == 2 && size[0].toInt() > 0 && size[1].toInt() > 0)
        camera->setPictureSize(size[0].toInt(), size[1].toInt());
    std::printf("fake network camera %s on %s ports %u/%u\n", qPrintable(camera->deviceId()), qPrintable(address),
                NetPolicy::instance().netCameraPort, NetPolicy::instance().netCameraStreamPort);
    // Output to a pipe is buffered, and exec() blocks, so without the flush a waiting reader might
    // not see the line.
    std::fflush(stdout);
    return app.exec();
}
