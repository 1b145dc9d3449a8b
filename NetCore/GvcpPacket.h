#pragma once
// Packets of the camera discovery protocol: an 8-byte big-endian header
// (commands: key 0x42, flags 0x11, code, payload length, request id 1;
// acknowledges: status 0, code, payload length, id 1) followed by a payload
// record. Addresses inside payloads are in network order; the two integers of
// the private payloads are little-endian. Texts are NUL-padded to their width.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <string>

enum GvcpCode : quint16 {
    GVCP_DISCOVERY_CMD = 0x0002,
    GVCP_DISCOVERY_ACK = 0x0003,
    GVCP_FORCEIP_CMD = 0x0004,
    GVCP_FORCEIP_ACK = 0x0005,
    GVCP_PRIVATE_CMD = 0x0082,
    GVCP_PRIVATE_ACK = 0x0083
};

enum GvcpPrivateCommand : quint32 {
    GVCP_PRIVATE_UPDATETIME = 1,
    GVCP_PRIVATE_REBOOTDAEMON = 2
};

constexpr quint8 kGvcpKey = 0x42;
constexpr int kGvcpHeaderSize = 8;
constexpr int kGvcpIdSize = 32;

// Payload of a discovery acknowledge (216 bytes).
struct gvcp_discover_ack_payload {
    unsigned char mac[6];          // MAC of the answering card
    unsigned char reserved[2];
    quint32 host_ip;               // the host that sent the discovery command
    quint32 ip;                    // address of the answering card
    quint32 netmask;
    quint32 gateway;
    char manufacturer[32];         // "GEV"
    char model[32];
    char version[32];
    char info[48];
    char device_id[kGvcpIdSize];   // the answering node's identity
    unsigned char reserved2[16];
};
static_assert(sizeof(gvcp_discover_ack_payload) == 216, "discovery acknowledge payload is 216 bytes");
static_assert(offsetof(gvcp_discover_ack_payload, ip) == 12, "camera address at 12");
static_assert(offsetof(gvcp_discover_ack_payload, model) == 56, "model at 56");
static_assert(offsetof(gvcp_discover_ack_payload, device_id) == 168, "device id at 168");

// Payload of the force-IP command and acknowledge (56 bytes); in the command
// the first twelve bytes are zero.
struct gvcp_forceip_payload {
    unsigned char mac[6];
    unsigned char reserved[2];
    quint32 host_ip;
    quint32 ip;
    quint32 netmask;
    quint32 gateway;
    char device_id[kGvcpIdSize];
};
static_assert(sizeof(gvcp_forceip_payload) == 56, "force-IP payload is 56 bytes");

// Payload of the private command and acknowledge (16 bytes, little-endian).
struct gvcp_private_payload {
    unsigned char command[4];      // sub-command
    unsigned char reserved[4];
    unsigned char time_ms[8];      // milliseconds since 1970-01-01 UTC
};
static_assert(sizeof(gvcp_private_payload) == 16, "private payload is 16 bytes");

quint32 gvcpPrivateCommandOf(const gvcp_private_payload& p);
qint64 gvcpPrivateTimeOf(const gvcp_private_payload& p);

// Builders; each returns the whole datagram. Address texts that are no
// address are written as 255.255.255.255; a device id is cut to 31 characters.
std::string gvcpBuildDiscover();
std::string gvcpBuildForceIp(const char* ip, const char* mask, const char* gateway, const char* deviceId);
std::string gvcpBuildPrivate(quint32 command, qint64 timeMs);
std::string gvcpBuildDiscoverAck(const char* deviceId, const char* hostIp, const char* ip, const char* mask,
                                 const char* gateway, const char* mac);
std::string gvcpBuildForceIpAck(const char* deviceId, const char* hostIp, const char* ip, const char* mask,
                                const char* gateway, const char* mac);
std::string gvcpBuildPrivateAck(quint32 command, qint64 timeMs);

// One received datagram, read by the rules both sides follow. Bytes past the
// datagram read as zero. The payload is copied into the record of its code,
// at most as many bytes as the length field says and never more than the
// record holds or the datagram has.
struct GvcpMessage {
    quint8 key = 0;                 // byte 0 (0x42 in a command)
    quint16 code = 0;
    quint16 length = 0;             // the length field as received
    int copied = 0;                 // payload bytes copied into the record
    gvcp_discover_ack_payload discoverAck;   // code 0x0003
    gvcp_forceip_payload forceIp;            // codes 0x0004 and 0x0005
    gvcp_private_payload priv;               // codes 0x0082 and 0x0083
    QString deviceId;               // codes 0x0003, 0x0004, 0x0005
    bool malformed = false;         // a device id field without its NUL
};
GvcpMessage gvcpRead(const QByteArray& datagram);

// Reads a fixed-width text field up to its first NUL; false when the field
// holds no NUL (the text is then the whole field).
bool gvcpReadText(const char* field, int width, QString* out);
