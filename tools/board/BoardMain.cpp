// mm_board: a serial IO board on a pseudo-terminal for the demo installation.
//
//   mm_board [--link ./ttyEMU0] [--pty-file ./board.pty] [--control ./board.sock]
//            [--latency-us N] [--line-time-us N] [--inputs WORD] [--exit-with-parent]
//
// Prints the pty path, optionally makes a symlink to it (point the monitor's
// "serialDevicePattern" at it in platform.json) and writes the path to a file.
// mm_boardctl sets inputs and faults through the local control socket.

#include "platform/EndSignals.h"
#include "tools/board/BoardControl.h"
#include "tools/board/BoardEmulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSaveFile>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>

namespace {

// QSaveFile collects the data in a temporary file and commit() renames it into place, so whoever
// waits for the file finds either the old contents or the whole path with its newline. A failed
// write also makes commit() return false.
bool writePathFile(const QString& file, const QString& path)
{
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(path.toLocal8Bit() + '\n');
    return f.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mm_board"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serial IO board emulator on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption linkOpt(QStringLiteral("link"), QStringLiteral("Symlink to the pty (e.g. ./ttyEMU0)."), QStringLiteral("path"));
    const QCommandLineOption fileOpt(QStringLiteral("pty-file"), QStringLiteral("File that receives the pty path."), QStringLiteral("file"));
    const QCommandLineOption ctlOpt(QStringLiteral("control"), QStringLiteral("Control socket path."), QStringLiteral("path"),
                                    QStringLiteral("./board.sock"));
    const QCommandLineOption latOpt(QStringLiteral("latency-us"), QStringLiteral("Reply latency."), QStringLiteral("us"), QStringLiteral("0"));
    const QCommandLineOption lineOpt(QStringLiteral("line-time-us"), QStringLiteral("Line time per byte (87 = 115200 baud)."),
                                     QStringLiteral("us"), QStringLiteral("87"));
    const QCommandLineOption inOpt(QStringLiteral("inputs"), QStringLiteral("Initial raw input word."), QStringLiteral("word"),
                                   QStringLiteral("0"));
    const QCommandLineOption parentOpt(QStringLiteral("exit-with-parent"), QStringLiteral("End when the parent process ends."));
    parser.addOptions({linkOpt, fileOpt, ctlOpt, latOpt, lineOpt, inOpt, parentOpt});
    // Ends the process itself on --help or an unknown option, before any pty exists.
    parser.process(app);

    if (parser.isSet(parentOpt)) {
        // The death signal is asked for first and the parent checked second. A parent that ended
        // before prctl() sends nothing any more, but the process then belongs to process 1, which
        // the check below catches.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == 1)
            return 0;
    }

    BoardEmulator board;
    std::string error;
    if (!board.start(&error)) {
        std::fprintf(stderr, "mm_board: cannot open a pseudo-terminal: %s\n", error.c_str());
        return 1;
    }
    bool ok = false;
    // toInt() gives 0 for text that is no number, so an unreadable latency means an immediate
    // reply.
    board.setReplyLatencyUs(parser.value(latOpt).toInt());
    // With the default of 87 a frame of 7 bytes takes 7 * 87 = 609 us on the line.
    board.setLineTimeUs(parser.value(lineOpt).toInt());
    const QString inputs = parser.value(inOpt);
    // "0x1F" and "31" both give 31. Text that is no number clears ok and leaves the inputs as they
    // are.
    const int word = inputs.startsWith(QLatin1String("0x")) ? inputs.mid(2).toInt(&ok, 16) : inputs.toInt(&ok);
    if (ok)
        board.setRawInputs(word);

    const QString pty = QString::fromStdString(board.slavePath());
    if (parser.isSet(linkOpt) && !board.createLink(QFile::encodeName(parser.value(linkOpt)).toStdString(), &error)) {
        std::fprintf(stderr, "mm_board: cannot make the link %s: %s\n", qPrintable(parser.value(linkOpt)), error.c_str());
        return 1;
    }
    if (parser.isSet(fileOpt) && !writePathFile(parser.value(fileOpt), pty)) {
        std::fprintf(stderr, "mm_board: cannot write %s\n", qPrintable(parser.value(fileOpt)));
        return 1;
    }

    // Control socket: a local (Unix-domain) socket inside the given folder,
    // reachable only by this user.
    const QString control = QFileInfo(parser.value(ctlOpt)).absoluteFilePath();
    // A socket file left by a run that was killed would make listen() fail, so it is removed
    // first.
    QLocalServer::removeServer(control);
    QLocalServer server;
    // Must come before listen(), which creates the socket with these access rights.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(control)) {
        std::fprintf(stderr, "mm_board: cannot listen on %s: %s\n", qPrintable(control), qPrintable(server.errorString()));
        return 1;
    }
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        // One newConnection signal can stand for several waiting clients, so the queue is emptied
        // each time.
        while (QLocalSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QLocalSocket::readyRead, s, [s, &board, &app] {
                // Data may arrive as part of a line or as several lines. After "a\nb" only "a" is
                // run, and "b" stays buffered until its newline comes.
                while (s->canReadLine()) {
                    bool quit = false;
                    const QString line = QString::fromUtf8(s->readLine(4096)).trimmed();
                    s->write(runBoardCommand(board, line, &quit).toUtf8() + '\n');
                    // The quit below is queued and runs after this handler has returned, so the
                    // reply and the remaining lines are dealt with first.
                    s->flush();
                    if (quit)
                        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
                }
            });
        }
    });

    // Leaving through quit() lets exec() return, so that the board is stopped and its link removed
    // below.
    const EndSignals endSignals([](int) { QCoreApplication::quit(); });

    std::printf("mm_board: board on %s%s%s, control %s\n", qPrintable(pty),
                parser.isSet(linkOpt) ? ", link " : "", parser.isSet(linkOpt) ? qPrintable(parser.value(linkOpt)) : "",
                qPrintable(control));
    // Output into a pipe is buffered in blocks; without this a starting script would not see the
    // line while the board runs.
    std::fflush(stdout);

    const int status = app.exec();
    // Closed before the board stops, so no new client reaches a stopped board.
    server.close();
    board.stop();
    return status;
}
