// The monitor's own start in the working directory, for the tests of bad
// start-up inputs and of the monitor's end: the real settings check,
// start-up sequence and main window, without the ten-second camera wait of an
// industrial PC. A while after the IO thread started (argument 1:
// milliseconds, default 2500) the process ends as argument 2 says:
//   kill            at once with status 0, nothing run on the way (default)
//   quit            the event loop ends (as when the last window closes)
//   settings-exit   the settings screen's Exit button is pressed
//   nested          a nested event loop runs until a signal ends the program
// Every box is answered at once: yes for settings-exit, no otherwise.

#include "app/MonitorStart.h"
#include "mainwindow/ViZiDorivo.h"
#include "settings/WizardParaWidget.h"
#include "startup/Globals.h"
#include "widgets/BoxResponder.h"
#include "widgets/ColorButton.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
class AnswerEveryBox : public BoxResponder {
public:
    explicit AnswerEveryBox(int answer) : answer_(answer) {}
    int answer(QDialog*, const QString& kind, const QString& text) override
    {
        qInfo().noquote() << "box answered:" << kind << text << answer_;
        return answer_;
    }

private:
    int answer_;
};

void end(const QString& how)
{
    qInfo().noquote() << "start-up test: ending the monitor:" << how;
    if (how == QLatin1String("quit")) {
        // A quit that comes before the main event loop runs (the timer
        // handled while the start still passes events on, on a busy machine)
        // is lost when the loop starts: asked again until the loop ends.
        QCoreApplication::quit();
        auto* again = new QTimer(QCoreApplication::instance());
        QObject::connect(again, &QTimer::timeout, [] { QCoreApplication::quit(); });
        again->start(200);
    } else if (how == QLatin1String("settings-exit")) {
        auto* screen = gpWin ? qobject_cast<WizardParaWidget*>(gpWin->settingsScreen) : nullptr;
        if (!screen) {
            qCritical() << "start-up test: no settings screen";
            std::fflush(nullptr);
            ::_exit(3);
        }
        screen->button(210)->click();
        qCritical() << "start-up test: the Exit button returned";
        std::fflush(nullptr);
        ::_exit(4);
    } else if (how == QLatin1String("nested")) {
        QEventLoop loop;
        QTimer::singleShot(0, [] { qInfo() << "start-up test: a nested loop runs"; });
        loop.exec();
        qCritical() << "start-up test: the nested loop returned";
    } else {
        std::fflush(nullptr);
        ::_exit(0);
    }
}
} // namespace

int main(int argc, char** argv)
{
    const int runMs = argc > 1 ? std::atoi(argv[1]) : 2500;
    const QString how = QString::fromLocal8Bit(argc > 2 ? argv[2] : "kill");
    BoxResponder::install(std::make_unique<AnswerEveryBox>(how == QLatin1String("settings-exit") ? 1 : 0));
    return runMonitor(argc, argv, [runMs, how](StartupSequence::Hooks& hooks) {
        hooks.isDesktop = [] { return true; };
        const auto startIo = hooks.startIoThread;
        hooks.startIoThread = [startIo, runMs, how] {
            if (startIo)
                startIo();
            QTimer::singleShot(runMs, [how] { end(how); });
        };
    });
}
