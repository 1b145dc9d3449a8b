#include "tests/support/TestSeams.h"

#include "platform/Clock.h"
#include "platform/NetPolicy.h"
#include "platform/SystemPort.h"
#include "tests/support/RecordingSystemPort.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// The remote-monitor helper's port of a test process: one that this process
// holds bound without listening, so that a link no test gave a helper of its
// own is refused there, as by a port without a program, and never reaches a
// helper that another program (a demo) runs on the default port.
void reserveHelperPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no loopback port for the helper can be reserved";
        if (fd >= 0)
            ::close(fd);
        return;
    }
    NetPolicy::instance().helperPort = ntohs(address.sin_port); // the descriptor stays open
}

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
    reserveHelperPort();
    ::testing::UnitTest::GetInstance()->listeners().Append(new SeamListener);
}
