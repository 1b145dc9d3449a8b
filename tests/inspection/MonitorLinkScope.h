#pragma once
// A remote-monitor link that accepts region records: connected to a fake
// helper on loopback that answers its heartbeat as a connected and
// registered device. Installed for one test and removed afterwards.

#include "records/ZAF_NETMN.h"
#include "tests/support/LinkedHelper.h"

#include <gtest/gtest.h>

#include <memory>

inline std::unique_ptr<LinkedHelper>& monitorLinkHelper()
{
    static std::unique_ptr<LinkedHelper> helper;
    return helper;
}

inline void InstallAcceptingMonitorLink()
{
    delete ZAF_NETMN::__instance;
    ZAF_NETMN::__instance = new ZAF_NETMN();
    monitorLinkHelper() = std::make_unique<LinkedHelper>();
    EXPECT_TRUE(monitorLinkHelper()->open(*ZAF_NETMN::__instance)) << "the link to the fake helper does not open";
}

inline void RemoveMonitorLink()
{
    delete ZAF_NETMN::__instance;
    ZAF_NETMN::__instance = nullptr;
    monitorLinkHelper().reset();
}
