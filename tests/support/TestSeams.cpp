#include "tests/support/TestSeams.h"

#include "platform/Clock.h"
#include "platform/NetPolicy.h"
#include "platform/SystemPort.h"
#include "tests/support/RecordingSystemPort.h"

#include <QtGlobal>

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
        NetPolicy::instance().forgetOwnNamespaces();
    }
};
} // namespace

void prepareTestProcess(int& argc, char** argv)
{
    qputenv("MOULDMON_DRY_RUN", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
}

void installTestSeams()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new SeamListener);
}
