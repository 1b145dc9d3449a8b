#pragma once
// GigE Vision control protocol (GVCP, UDP) as the camera address tools speak
// it: the 8-byte command header, the 256-byte discovery acknowledge, the
// command codes, and the time limits of one exchange.
//
// On the wire every number is big-endian; IPv4 addresses and masks travel as
// their four bytes in network order. Bytes of a command that carry no field
// are sent as 0.

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr unsigned char kGvcpCmdKey = 0x42;
constexpr unsigned char kGvcpFlagAck = 0x01;           // acknowledge requested
constexpr unsigned char kGvcpFlagBroadcastAck = 0x10;  // acknowledge may be broadcast
constexpr int kGvcpHeadSize = 8;

enum GevCommand : unsigned short {
    GEV_DISCOVERY_CMD = 0x0002,
    GEV_DISCOVERY_ACK = 0x0003,
    GEV_FORCEIP_CMD = 0x0004,
    GEV_FORCEIP_ACK = 0x0005,
    GEV_VENDOR_FORCEIP_CMD = 0xF008,
    GEV_VENDOR_FORCEIP_ACK = 0xF009,
    GEV_VENDOR_BOOTLOADER_CMD = 0xF00A,
    GEV_VENDOR_BOOTLOADER_ACK = 0xF00B,
    GEV_VENDOR_AGING_CMD = 0xF00C
};

// Command header as it lies on the wire.
struct gvcp_cmd_head_s {
    unsigned char key;          // 0x42
    unsigned char flags;
    unsigned char command[2];
    unsigned char length[2];    // bytes after the header
    unsigned char req_id[2];
};
static_assert(sizeof(gvcp_cmd_head_s) == kGvcpHeadSize, "command header is 8 bytes");

// A whole discovery acknowledge: the acknowledge header and the standard
// 248-byte payload. Offsets count from the first byte of the datagram.
struct gvcp_discovery_ack_s {
    unsigned char status[2];                // 0 = success
    unsigned char answer[2];                // 0x0003
    unsigned char length[2];
    unsigned char ack_id[2];                // request id answered
    unsigned char spec_version[4];
    unsigned char device_mode[4];
    unsigned char reserved1[2];
    unsigned char mac[6];                   // 18
    unsigned char ip_config_options[4];
    unsigned char ip_config_current[4];
    unsigned char reserved2[12];
    unsigned char current_ip[4];            // 44
    unsigned char reserved3[12];
    unsigned char current_mask[4];          // 60
    unsigned char reserved4[12];
    unsigned char default_gateway[4];       // 76
    char manufacturer_name[32];             // 80
    char model_name[32];                    // 112
    char device_version[32];                // 144
    char manufacturer_info[48];             // 176
    char serial_number[16];                 // 224
    char user_name[16];                     // 240
};
static_assert(sizeof(gvcp_discovery_ack_s) == 256, "discovery acknowledge is 256 bytes");
static_assert(offsetof(gvcp_discovery_ack_s, mac) == 18, "MAC at 18");
static_assert(offsetof(gvcp_discovery_ack_s, current_ip) == 44, "address at 44");
static_assert(offsetof(gvcp_discovery_ack_s, current_mask) == 60, "mask at 60");
static_assert(offsetof(gvcp_discovery_ack_s, default_gateway) == 76, "gateway at 76");
static_assert(offsetof(gvcp_discovery_ack_s, model_name) == 112, "model at 112");
static_assert(offsetof(gvcp_discovery_ack_s, device_version) == 144, "version at 144");
static_assert(offsetof(gvcp_discovery_ack_s, manufacturer_info) == 176, "maker information at 176");
static_assert(offsetof(gvcp_discovery_ack_s, serial_number) == 224, "serial number at 224");

// Request ids: a 16-bit counter incremented before each use. The first id
// is 1; after 65535 it starts again at 1 (0 is no valid request id).
class GvcpRequestIds {
public:
    unsigned short next();

private:
    unsigned short last_ = 0;
};

// Writes the 8-byte header: key 0x42; flags 0x10 when broadcastAck is
// nonzero, | 0x01 when ackRequested is nonzero; command and length
// big-endian; the next process-wide request id, which is also returned.
unsigned short MakeGvcpHead(unsigned char* buf, unsigned short command, unsigned short length, int broadcastAck,
                            int ackRequested);

// Big-endian 16-bit field at p.
unsigned short gvcpGet16(const unsigned char* p);
void gvcpPut16(unsigned char* p, unsigned short value);

// Time limits of the camera address tools. Every wait is bounded so that a
// silent camera costs seconds, not minutes. Process-wide; tests shorten them.
struct GevLimits {
    std::atomic<int> sends{4};              // packets of one command exchange before giving up
    std::atomic<int> ackWaitMs{1000};       // wait for the answer after each packet
    std::atomic<int> receiveSliceMs{200};   // longest single receive wait
    std::atomic<int> discoveryWaitMs{200};  // answers gathered by one discovery pass
    std::atomic<int> arpWaitMs{1000};       // answers to one ARP probe
    std::atomic<int> repairSettleMs{6000};  // cameras given new addresses come up again
};
GevLimits& gevLimits();
