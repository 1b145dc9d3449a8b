// Entry point of every test executable: a Qt application on the offscreen
// platform, the dry-run flag, and for every test a fresh recording system port,
// a real clock and the loopback guard that fails a test reaching past 127/8.

#include "platform/Clock.h"
#include "platform/NetPolicy.h"
#include "platform/SystemPort.h"
#include "tests/support/RecordingSystemPort.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {
class SeamListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        SystemPort::install(std::make_unique<RecordingSystemPort>());
        Clock::install(std::make_unique<SteadyClock>());
        NetPolicy& policy = NetPolicy::instance();
        policy.loopbackOnly = true;
        policy.onViolation = [](const QString& msg) { ADD_FAILURE() << msg.toStdString(); };
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        NetPolicy::instance().onViolation = nullptr;
    }
};
} // namespace

int main(int argc, char** argv)
{
    qputenv("MOULDMON_DRY_RUN", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SeamListener);
    return RUN_ALL_TESTS();
}
