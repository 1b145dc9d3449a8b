#include "records/ZAF_NETMN.h"

ZAF_NETMN* ZAF_NETMN::__instance = nullptr;

ZAF_NETMN::ZAF_NETMN() = default;

int ZAF_NETMN::isAllowSnd() const
{
    if (!__WorkNetFunc)
        return -1;
    if (!getSoftCnted())
        return -2;
    if (!serverConnected)
        return -3;
    if (!deviceRegistered)
        return -4;
    return 1;
}
