// The monitor's own start in the working directory, for the tests of bad
// start-up inputs: the real settings check, start-up sequence and main
// window, without the ten-second camera wait of an industrial PC. Every box
// is answered at once (no), and the process ends itself with status 0 a
// while after the IO thread started (argument 1: milliseconds, default 2500).

#include "app/MonitorStart.h"
#include "widgets/BoxResponder.h"

#include <QDebug>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
class AnswerEveryBox : public BoxResponder {
public:
    int answer(QDialog*, const QString& kind, const QString& text) override
    {
        qInfo().noquote() << "box answered:" << kind << text;
        return 0;
    }
};
} // namespace

int main(int argc, char** argv)
{
    const int runMs = argc > 1 ? std::atoi(argv[1]) : 2500;
    BoxResponder::install(std::make_unique<AnswerEveryBox>());
    return runMonitor(argc, argv, [runMs](StartupSequence::Hooks& hooks) {
        hooks.isDesktop = [] { return true; };
        const auto startIo = hooks.startIoThread;
        hooks.startIoThread = [startIo, runMs] {
            if (startIo)
                startIo();
            QTimer::singleShot(runMs, [] {
                qInfo() << "start-up test: ending the monitor";
                std::fflush(nullptr);
                ::_exit(0);
            });
        };
    });
}
