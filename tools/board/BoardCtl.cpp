// mm_boardctl: sends one command to a running mm_board and prints its answer.
//
//   mm_boardctl [--control ./board.sock] set 0 1
//   mm_boardctl inputs 0x005
//   mm_boardctl status
//
// Commands: see BoardControl.h (status, inputs, set, pulse, silent, garbage,
// drop, corrupt, split, latency, line-time, apply-delay, burst, quit).

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString control = QStringLiteral("./board.sock");
    if (args.size() >= 2 && args[0] == QLatin1String("--control")) {
        control = args[1];
        args = args.mid(2);
    }
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        std::fprintf(stderr,
                     "usage: mm_boardctl [--control PATH] COMMAND [ARGS]\n"
                     "commands: status | inputs WORD | set INPUT 0|1 | pulse INPUT MS | silent on|off |\n"
                     "          garbage N | drop N | corrupt N [checksum|end] | split AT DELAY_US |\n"
                     "          latency US | line-time US | apply-delay MS | burst N | quit\n");
        return 2;
    }
    QLocalSocket socket;
    socket.connectToServer(QFileInfo(control).absoluteFilePath());
    if (!socket.waitForConnected(2000)) {
        std::fprintf(stderr, "mm_boardctl: no board at %s: %s\n", qPrintable(control), qPrintable(socket.errorString()));
        return 1;
    }
    socket.write(args.join(QLatin1Char(' ')).toUtf8() + '\n');
    socket.flush();
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(2000))
        answer += socket.readAll();
    if (answer.isEmpty()) {
        std::fprintf(stderr, "mm_boardctl: no answer from %s\n", qPrintable(control));
        return 1;
    }
    std::fputs(answer.constData(), stdout);
    return answer.startsWith("ok") ? 0 : 1;
}
