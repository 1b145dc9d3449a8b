// Runs the fake remote-monitor helper on loopback until ended:
//   mm_fake_helper [--port N] [--mode NAME] [--time-port N] [--record FILE]
//                  [--exit-with-parent] [CONFIG]
// CONFIG is the monitor's configuration file, which a helper is started
// with; it is only reported. The port and mode default to the environment
// (MOULDMON_FAKE_HELPER_PORT, MOULDMON_FAKE_HELPER_MODE), then to NetPolicy's
// helper port and "healthy". Modes: healthy, silent, slow, wrong-types,
// garbage-body, repeated-keys, crash-after-accept (the process ends at its
// first accepted connection), refuse. --time-port also serves the monitoring
// server's time request on that port. --record appends every message
// received as one JSON line to FILE.

#include "platform/NetPolicy.h"
#include "tools/helper/FakeRemoteHelper.h"
#include "tools/helper/FakeTimeServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <sys/prctl.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake remote-monitor helper on loopback"));
    parser.addHelpOption();
    const QString envPort = qEnvironmentVariable("MOULDMON_FAKE_HELPER_PORT");
    const QString envMode = qEnvironmentVariable("MOULDMON_FAKE_HELPER_MODE");
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port of the helper link."), QStringLiteral("n"),
                      envPort.isEmpty() ? QString::number(NetPolicy::instance().helperPort) : envPort});
    parser.addOption({QStringLiteral("mode"), QStringLiteral("Behaviour."), QStringLiteral("name"),
                      envMode.isEmpty() ? QStringLiteral("healthy") : envMode});
    parser.addOption({QStringLiteral("time-port"), QStringLiteral("Port of the time service."), QStringLiteral("n")});
    parser.addOption({QStringLiteral("record"), QStringLiteral("File of received messages."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("exit-with-parent"), QStringLiteral("End when the parent process ends.")});
    parser.addPositionalArgument(QStringLiteral("config"), QStringLiteral("The monitor's configuration file."));
    parser.process(app);
    if (parser.isSet(QStringLiteral("exit-with-parent")))
        prctl(PR_SET_PDEATHSIG, SIGTERM);

    FakeRemoteHelper::Mode mode;
    if (!FakeRemoteHelper::modeFromName(parser.value(QStringLiteral("mode")), &mode)) {
        std::fprintf(stderr, "unknown mode %s\n", qPrintable(parser.value(QStringLiteral("mode"))));
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "bad port\n");
        return 2;
    }
    FakeRemoteHelper helper;
    if (!helper.start(mode, quint16(port)))
        return 1;
    FakeTimeServer timeServer;
    if (parser.isSet(QStringLiteral("time-port"))
        && !timeServer.start(quint16(parser.value(QStringLiteral("time-port")).toUInt()))) {
        std::fprintf(stderr, "time service not started (port in use?)\n");
    }
    const QStringList rest = parser.positionalArguments();
    std::printf("fake helper on %s:%u, mode %s%s%s\n", qPrintable(NetPolicy::instance().helperHost), helper.port(),
                qPrintable(FakeRemoteHelper::modeName(mode)), rest.isEmpty() ? "" : ", config ",
                rest.isEmpty() ? "" : qPrintable(rest.first()));
    std::fflush(stdout);

    QFile record(parser.value(QStringLiteral("record")));
    if (!record.fileName().isEmpty() && !record.open(QIODevice::Append))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(record.fileName()));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (mode == FakeRemoteHelper::Mode::CrashAfterAccept && helper.connectionsAccepted() > 0)
            ::_exit(3);
        const QList<FakeRemoteHelper::Message> got = helper.messages();
        helper.clearMessages();
        if (!record.isOpen())
            return;
        for (const FakeRemoteHelper::Message& m : got) {
            const QJsonObject line{{QStringLiteral("path"), m.path}, {QStringLiteral("body"), m.body}};
            record.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        }
        record.flush();
    });
    poll.start(20);
    return app.exec();
}
