/*
 * Finds cameras whose address lies outside the subnet of the PC interface they were seen on and
 * gives them an address there. EnsureDeviceReach drives it: GetNetInfo snapshots the interfaces
 * into a table, GetMaskFromIp looks masks up in it, bChooseNoUseIp pings candidates through
 * IsFreeIp, and DoForceIp hands the result to the camera SDK. Addresses are host-order integers
 * between these steps, so that masking and adding a host number work as plain arithmetic; getIntIp
 * alone yields network order.
 */
#include "Static/DeviceReach.h"

#include "Static/CIpConfig.h"
#include "Static/NetIfProvider.h"
#include "platform/NetPolicy.h"
#include "platform/SystemPort.h"

#include <QDebug>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

namespace {
// Equals the length of the info array in _ALL_NET_INFO; raising it alone would let GetNetInfo
// write past the table.
constexpr int kMaxNetInfo = 64;
constexpr int kPingWaitMs = 3000;

unsigned int hostOrder(const unsigned char* bytes)
{
    // The copy avoids reading an int through a byte pointer that may not be aligned for it. Bytes
    // 192, 168, 1, 10 become 0xC0A8010A.
    unsigned int v;
    std::memcpy(&v, bytes, 4);
    return ntohl(v);
}
} // namespace

int GetNetInfo(_ALL_NET_INFO* info)
{
    if (!info)
        return -1;
    std::memset(info, 0, sizeof(*info));
    const std::vector<NetIfEntry> list = NetIfProvider::current()->interfaces();
    if (list.empty())
        return -1;
    for (const NetIfEntry& e : list) {
        if (info->count >= kMaxNetInfo)
            break;
        _NET_INFO_& r = info->info[info->count++];
        // At most 255 characters are copied, and the memset above has zeroed the record, so a
        // longer name is cut but still terminated.
        std::strncpy(r.name, e.name.c_str(), sizeof(r.name) - 1);
        r.ip = hostOrder(e.ip);
        r.mask = hostOrder(e.mask);
    }
    return 0;
}

bool GetMaskFromIp(unsigned int ip, unsigned int* mask, _ALL_NET_INFO* info)
{
    if (!info || !mask || info->count <= 0)
        return false;
    bool found = false;
    for (int k = 0; k < info->count && k < kMaxNetInfo; ++k) {
        if (info->info[k].ip == ip) {
            *mask = info->info[k].mask;
            found = true;
        }
    }
    return found;
}

std::string execCommand(const char* cmd)
{
    if (!cmd)
        return std::string();
    const SystemResult r = SystemPort::instance().shell(QString::fromLocal8Bit(cmd), kPingWaitMs);
    if (r.exitCode == -1)
        return std::string();
    return r.output.toStdString();
}

bool IsFreeIp(const char* ip)
{
    unsigned char bytes[4];
    if (!GetIpFromString(ip, bytes))
        return false;
    char text[16];
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    if (!NetPolicy::instance().permits(QString::fromLatin1(text), "ping"))
        return false;
    const SystemResult r = SystemPort::instance().exec(QStringLiteral("ping"),
                                                        {QString::fromLatin1(text), QStringLiteral("-w"),
                                                         QStringLiteral("1")},
                                                        kPingWaitMs);
    return !r.output.contains("ttl");
}

unsigned int getIntIp(const char* text)
{
    return text ? ::inet_addr(text) : INADDR_NONE;
}

char* getStrIp(unsigned long ip, char* out)
{
    if (out)
        std::sprintf(out, "%lu.%lu.%lu.%lu", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return out;
}

bool bChooseNoUseIp(unsigned int base, unsigned int start, unsigned int* out)
{
    auto tryOne = [&](unsigned int n) {
        char text[16];
        *out = base + n;
        getStrIp(*out, text);
        const bool free = IsFreeIp(text);
        qDebug("nSetDeviceIp: %s, bFreeIp: %d\n", text, free ? 1 : 0);
        return free;
    };
    if (!out)
        return false;
    *out = base + start;
    for (unsigned int n = start; n <= 254; ++n) {
        if (n >= 1 && tryOne(n))
            return true;
    }
    // Counts n one above the number tried, so the unsigned counter does not have to pass below 0.
    // Start 50 gives 49 down to 1; start 255 or more skips the first loop and begins here at 254.
    for (unsigned int n = (start > 254 ? 255 : start); n > 1; --n) {
        if (tryOne(n - 1))
            return true;
    }
    return false;
}

bool DoForceIp(MV_CC_DEVICE_INFO* device, unsigned int ip, unsigned int mask, unsigned int gateway)
{
    void* handle = nullptr;
    int status = MV_CC_CreateHandle(&handle, device);
    if (status != MV_OK) {
        qDebug("1 MV_CC_CreateHandle fail! nRet [%x]\n", unsigned(status));
        return false;
    }
    status = MV_GIGE_ForceIpEx(handle, ip, mask, gateway);
    if (status != MV_OK) {
        qDebug("1 MV_GIGE_ForceIpEx fail! nRet [%x]\n", unsigned(status));
        MV_CC_DestroyHandle(handle);
        return false;
    }
    status = MV_CC_DestroyHandle(handle);
    if (status != MV_OK) {
        qDebug("1 MV_CC_DestroyHandle fail! nRet [%x]\n", unsigned(status));
        return false;
    }
    return true;
}

int EnsureDeviceReach()
{
    _ALL_NET_INFO net;
    if (GetNetInfo(&net) != 0)
        return -1;
    MV_CC_DEVICE_INFO_LIST list;
    std::memset(&list, 0, sizeof(list));
    MV_CC_EnumDevices(MV_GIGE_DEVICE, &list);
    int reached = 0;
    for (unsigned int i = 0; i < list.nDeviceNum && i < 256; ++i) {
        MV_CC_DEVICE_INFO* device = list.pDeviceInfo[i];
        if (!device)
            continue;
        const std::string maker(device->chManufacturerName,
                                strnlen(device->chManufacturerName, sizeof(device->chManufacturerName)));
        if (maker.find("Hik") == std::string::npos && maker.find("GEV") == std::string::npos)
            continue;
        const unsigned int host = device->nNetExport;
        const unsigned int address = device->nCurrentIp;
        unsigned int mask = device->nCurrentSubNetMask;
        unsigned int hostMask = 0;
        if (GetMaskFromIp(host, &hostMask, &net))
            mask = hostMask;
        if ((address & mask) != (host & mask)) {
            unsigned int chosen = 0;
            const unsigned int net24 = host & 0xFFFFFF00u;
            bChooseNoUseIp(net24, address & 0xFFu, &chosen);
            if (DoForceIp(device, chosen, mask, net24 + 254))
                ++reached;
        } else if (MV_CC_IsDeviceAccessible(device, MV_ACCESS_Exclusive)) {
            ++reached;
        }
    }
    return int(list.nDeviceNum) - reached;
}
