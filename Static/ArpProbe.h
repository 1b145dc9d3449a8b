#pragma once
// ARP probe: whether an IPv4 address is in use on the link of one network
// interface. arpping broadcasts one ARP request from a packet socket (which
// needs the right to open one) and waits up to gevLimits().arpWaitMs for a
// reply. The address repair asks through the process-wide ArpProbe, which
// tests replace.
//
// Addresses are 32-bit values holding the four address bytes in network order.

#include <memory>

// 1 nobody answered (free); 0 a host answered (in use) or the wait failed;
// -1 no packet socket (or the network guard refused the probe).
int arpping(unsigned int targetIp, unsigned int sourceIp, unsigned char* mac, char* interfaceName);

// The 60-byte Ethernet frame of the request: broadcast destination, source
// mac, EtherType 0x0806, an RFC 826 request (hardware 1, protocol 0x0800,
// sizes 6 and 4, operation 1) from mac/sourceIp for targetIp, zero padding.
constexpr int kArpFrameSize = 60;
void MakeArpRequest(unsigned char* frame, unsigned int targetIp, unsigned int sourceIp, const unsigned char* mac);
// True when frame (len bytes, Ethernet header included) is a reply to mac
// that comes from targetIp.
bool IsArpReplyFrom(const unsigned char* frame, int len, unsigned int targetIp, const unsigned char* mac);

class ArpProbe {
public:
    virtual ~ArpProbe();
    virtual int probe(unsigned int targetIp, unsigned int sourceIp, unsigned char* mac, char* interfaceName) = 0;

    static std::shared_ptr<ArpProbe> current();
    // Installs a probe (null: the packet-socket probe again); returns the previous one.
    static std::shared_ptr<ArpProbe> install(std::shared_ptr<ArpProbe> probe);
};

// The real probe: arpping.
class PacketArpProbe : public ArpProbe {
public:
    int probe(unsigned int targetIp, unsigned int sourceIp, unsigned char* mac, char* interfaceName) override;
};
