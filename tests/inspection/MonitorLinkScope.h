#pragma once
// A remote-monitor link that accepts region records (connected and
// registered, nothing sent anywhere), installed for one test and removed
// afterwards.

#include "records/ZAF_NETMN.h"

inline void InstallAcceptingMonitorLink()
{
    delete ZAF_NETMN::__instance;
    ZAF_NETMN::__instance = new ZAF_NETMN();
    ZAF_NETMN::__instance->__WorkNetFunc = true;
    ZAF_NETMN::__instance->helperConnected = true;
    ZAF_NETMN::__instance->serverConnected = true;
    ZAF_NETMN::__instance->deviceRegistered = true;
}

inline void RemoveMonitorLink()
{
    delete ZAF_NETMN::__instance;
    ZAF_NETMN::__instance = nullptr;
}
