// The end signals as the program catches them: from the first instruction
// on, before anything that delivers them exists; kept through a step that
// takes SIGTERM away (the logging's failure handler) while they wait; and
// delivered once, by the event loop or by a look between the start-up's
// steps. Each case runs in a child process of its own, where a signal that
// was not caught ends the child by the signal.

#include "platform/EndSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// In the child: fails with exit status 2 (and a line) when `ok` is false.
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::exit(2);
    }
}

} // namespace

TEST(EndSignalsDeathTest, ASignalBeforeAnythingDeliversItIsKeptAndDeliveredOnce)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        EXPECT_EXIT(
            {
                check(EndSignals::catchNow(), "caught");
                ::raise(number);
                check(EndSignals::pending(), "pending after the signal");
                std::vector<int> got;
                EndSignals caught([&](int n) { got.push_back(n); });
                check(caught.installed(), "installed");
                caught.deliverPending();
                check(got == std::vector<int>{number}, "delivered with its number");
                check(!EndSignals::pending(), "delivered once");
                caught.deliverPending();
                check(got.size() == 1, "nothing more");
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(EndSignalsDeathTest, ASignalWhileAStepTakesSigtermAwayWaitsAndIsCaught)
{
    EXPECT_EXIT(
        {
            check(EndSignals::catchNow(), "caught");
            std::vector<int> got;
            std::unique_ptr<EndSignals> caught;
            {
                EndSignals::Held held;
                // A step that takes SIGTERM (as the logging's failure handler does).
                std::signal(SIGTERM, SIG_DFL);
                ::raise(SIGTERM);
                caught = std::make_unique<EndSignals>([&](int n) { got.push_back(n); });
            }
            check(EndSignals::pending(), "kept");
            // The event loop delivers it.
            QTimer::singleShot(10000, [] { std::exit(3); });
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (!got.empty())
                    QCoreApplication::exit(0);
            });
            poll.start(1);
            QCoreApplication::exec();
            check(got == std::vector<int>{SIGTERM}, "delivered by the event loop");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
