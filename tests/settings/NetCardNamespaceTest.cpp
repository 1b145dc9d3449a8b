// Link state and receive rate of a real interface: a veth pair in network
// and mount namespaces that a child process makes for itself and that go
// with it, whatever the outcome.

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <string>

TEST(NetCardNamespace, LinkStateAndRateFollowTrafficThroughAVethPair)
{
    ChildProcess child({QByteArray(NETCARD_PROBE_CHILD)});
    ASSERT_TRUE(child.started());
    std::string skipped;
    bool ended = false;
    for (int lines = 0; lines < 100; ++lines) {
        const std::string line = child.readLine(30000);
        if (line == "END") {
            ended = true;
            break;
        }
        if (line.rfind("SKIP ", 0) == 0)
            skipped = line.substr(5);
        else if (line.rfind("FAIL ", 0) == 0)
            ADD_FAILURE() << line.substr(5);
        else if (line.empty())
            break;
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
    EXPECT_TRUE(ended) << "the probing child did not finish";
}
