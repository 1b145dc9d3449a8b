/*
 * Lists the IPv4 addresses of the network interfaces behind a replaceable process-wide provider.
 * current() creates the system provider on first use and install() swaps it, both under one mutex;
 * callers hold a shared_ptr, so a provider in use outlives its replacement. The helpers leave
 * their output bytes untouched on failure, which keeps the zeros of a fresh NetIfEntry.
 */
#include "Static/NetIfProvider.h"

#include "NetCore/NetAddress.h"

#include <QString>

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
std::mutex gProviderMutex;
std::shared_ptr<NetIfProvider> gProvider;

void readMac(const char* name, unsigned char* mac)
{
    // The ioctl needs some socket to reach the kernel; nothing is sent on this one.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    ifreq req;
    std::memset(&req, 0, sizeof(req));
    // Copies at most IFNAMSIZ - 1 characters, so the zeroed last byte ends the name.
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(fd, SIOCGIFHWADDR, &req) == 0)
        std::memcpy(mac, req.ifr_hwaddr.sa_data, 6);
    ::close(fd);
}

void copyAddress(const sockaddr* a, unsigned char* out)
{
    if (a && a->sa_family == AF_INET)
        std::memcpy(out, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr, 4);
}

void putAddress(const char* text, unsigned char* out)
{
    in_addr a;
    if (text && ::inet_pton(AF_INET, text, &a) == 1)
        std::memcpy(out, &a.s_addr, 4);
}
} // namespace

NetIfProvider::~NetIfProvider() = default;

std::shared_ptr<NetIfProvider> NetIfProvider::current()
{
    std::lock_guard<std::mutex> lock(gProviderMutex);
    if (!gProvider)
        gProvider = std::make_shared<SystemNetIfProvider>();
    return gProvider;
}

std::shared_ptr<NetIfProvider> NetIfProvider::install(std::shared_ptr<NetIfProvider> provider)
{
    std::lock_guard<std::mutex> lock(gProviderMutex);
    auto previous = gProvider;
    gProvider = std::move(provider);
    // Null when neither current() nor install() has set a provider yet; installing that null
    // restores the default.
    return previous;
}

std::vector<NetIfEntry> SystemNetIfProvider::interfaces() const
{
    std::vector<NetIfEntry> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An entry may carry no address at all, so the null test must come before the family is
        // read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name)
            continue;
        NetIfEntry e;
        e.name = i->ifa_name;
        readMac(i->ifa_name, e.mac);
        copyAddress(i->ifa_addr, e.ip);
        copyAddress(i->ifa_netmask, e.mask);
        out.push_back(e);
    }
    ::freeifaddrs(list);
    return out;
}

NetIfEntry FixedNetIfProvider::entry(const std::string& name, const char* ip, const char* mask, const char* mac)
{
    NetIfEntry e;
    e.name = name;
    putAddress(ip, e.ip);
    putAddress(mask, e.mask);
    if (mac)
        string2ethaddr(QString::fromLatin1(mac), e.mac);
    return e;
}
