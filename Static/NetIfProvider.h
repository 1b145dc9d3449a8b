#pragma once
// The IPv4 addresses of this PC's network interfaces, one entry per address
// in the system's order, each with its interface's name and MAC address.
// The camera address tools never ask the kernel directly: they go through
// the process-wide provider, which reads the system (getifaddrs and the
// SIOCGIFHWADDR ioctl) unless a test installed a fixed list.

#include <memory>
#include <string>
#include <vector>

struct NetIfEntry {
    std::string name;
    unsigned char mac[6] = {0, 0, 0, 0, 0, 0};   // zero when it cannot be read
    unsigned char ip[4] = {0, 0, 0, 0};          // network order
    unsigned char mask[4] = {0, 0, 0, 0};        // network order
};

class NetIfProvider {
public:
    virtual ~NetIfProvider();
    // Empty when the list cannot be read.
    virtual std::vector<NetIfEntry> interfaces() const = 0;

    static std::shared_ptr<NetIfProvider> current();
    // Installs a provider (null: the system's again); returns the previous one.
    static std::shared_ptr<NetIfProvider> install(std::shared_ptr<NetIfProvider> provider);
};

class SystemNetIfProvider : public NetIfProvider {
public:
    std::vector<NetIfEntry> interfaces() const override;
};

class FixedNetIfProvider : public NetIfProvider {
public:
    explicit FixedNetIfProvider(std::vector<NetIfEntry> entries) : entries_(std::move(entries)) {}
    std::vector<NetIfEntry> interfaces() const override { return entries_; }

    // An entry from dotted texts and a "aa:bb:cc:dd:ee:ff" MAC text.
    static NetIfEntry entry(const std::string& name, const char* ip, const char* mask, const char* mac = nullptr);

private:
    std::vector<NetIfEntry> entries_;
};
