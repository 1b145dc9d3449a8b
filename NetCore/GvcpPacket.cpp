/*
 * Builds and reads the datagrams of the discovery protocol. Each builder fills a zeroed record,
 * and packet() puts the 8-byte header in front of the record's raw memory, so the struct layout is
 * the wire layout. gvcpRead goes the other way: it takes the header fields byte by byte, then lets
 * the code choose the record that copyPayload fills. No state is kept between calls.
 */
#include "NetCore/GvcpPacket.h"

#include "NetCore/NetAddress.h"

#include <QtEndian>

#include <cstring>

namespace {
constexpr char kManufacturer[] = "GEV";
constexpr char kModel[] = "ZAF-KM207-30TR";
constexpr char kVersion[] = "D2.8.6 180210 143913";
constexpr char kInfo[] = "ZAF MONITOR";

// Example: a force-IP command with its 56-byte payload starts 42 11 00 04 00 38 00 01. An
// acknowledge leaves the first two bytes at zero, which is its status.
std::string header(bool command, quint16 code, quint16 length)
{
    std::string out(kGvcpHeaderSize, '\0');
    auto* p = reinterpret_cast<uchar*>(&out[0]);
    if (command) {
        p[0] = kGvcpKey;
        p[1] = 0x11;
    }
    qToBigEndian<quint16>(code, p + 2);
    qToBigEndian<quint16>(length, p + 4);
    qToBigEndian<quint16>(1, p + 6);
    return out;
}

template <typename Record>
std::string packet(bool command, quint16 code, const Record& record)
{
    std::string out = header(command, code, quint16(sizeof(Record)));
    out.append(reinterpret_cast<const char*>(&record), sizeof(Record));
    return out;
}

quint32 addressOf(const char* text)
{
    return text ? string2nint(QString::fromLatin1(text)) : 0xFFFFFFFFu;
}

// Copies a NUL-terminated text into a zero-filled field, leaving at least one NUL.
void putText(char* field, size_t width, const char* text)
{
    std::memset(field, 0, width);
    if (text)
        std::memcpy(field, text, qMin(std::strlen(text), width - 1));
}

void putMac(unsigned char* mac, const char* text)
{
    std::memset(mac, 0, 6);
    if (text)
        string2ethaddr(QString::fromLatin1(text), mac);
}

gvcp_forceip_payload forceIpRecord(const char* deviceId, const char* hostIp, const char* ip, const char* mask,
                                   const char* gateway, const char* mac)
{
    gvcp_forceip_payload r;
    // The record goes out as raw memory, so reserved bytes and the unused ends of text fields must
    // be zeroed here.
    std::memset(&r, 0, sizeof(r));
    if (mac)
        putMac(r.mac, mac);
    r.host_ip = hostIp ? addressOf(hostIp) : 0;
    r.ip = addressOf(ip);
    r.netmask = addressOf(mask);
    r.gateway = addressOf(gateway);
    putText(r.device_id, sizeof(r.device_id), deviceId);
    return r;
}

gvcp_private_payload privateRecord(quint32 command, qint64 timeMs)
{
    gvcp_private_payload r;
    std::memset(&r, 0, sizeof(r));
    // The fields are byte arrays, so the little-endian order holds on any host.
    qToLittleEndian<quint32>(command, r.command);
    qToLittleEndian<qint64>(timeMs, r.time_ms);
    return r;
}

quint8 byteAt(const QByteArray& d, int i)
{
    // The cast to quint8 keeps bytes above 0x7F from turning negative when gvcpRead shifts and
    // joins them.
    return i < d.size() ? quint8(d.at(i)) : 0;
}

// Copies what the length field announces, bounded by the record and by the
// bytes that follow the header.
int copyPayload(const QByteArray& datagram, quint16 length, void* record, int recordSize)
{
    std::memset(record, 0, size_t(recordSize));
    // A datagram shorter than its header would give a negative count, so it is raised to zero.
    const int available = qMax(0, datagram.size() - kGvcpHeaderSize);
    // Example: a length field of 300, a 216-byte record and a 108-byte datagram give min(300, 216,
    // 100) = 100 bytes; the rest of the record stays zero.
    const int n = qMin(qMin(int(length), recordSize), available);
    if (n > 0)
        std::memcpy(record, datagram.constData() + kGvcpHeaderSize, size_t(n));
    return n;
}
} // namespace

quint32 gvcpPrivateCommandOf(const gvcp_private_payload& p)
{
    return qFromLittleEndian<quint32>(p.command);
}

qint64 gvcpPrivateTimeOf(const gvcp_private_payload& p)
{
    return qFromLittleEndian<qint64>(p.time_ms);
}

std::string gvcpBuildDiscover()
{
    return header(true, GVCP_DISCOVERY_CMD, 0);
}

std::string gvcpBuildForceIp(const char* ip, const char* mask, const char* gateway, const char* deviceId)
{
    return packet(true, GVCP_FORCEIP_CMD, forceIpRecord(deviceId, nullptr, ip, mask, gateway, nullptr));
}

std::string gvcpBuildPrivate(quint32 command, qint64 timeMs)
{
    return packet(true, GVCP_PRIVATE_CMD, privateRecord(command, timeMs));
}

std::string gvcpBuildDiscoverAck(const char* deviceId, const char* hostIp, const char* ip, const char* mask,
                                 const char* gateway, const char* mac)
{
    gvcp_discover_ack_payload r;
    std::memset(&r, 0, sizeof(r));
    putMac(r.mac, mac);
    r.host_ip = addressOf(hostIp);
    r.ip = addressOf(ip);
    r.netmask = addressOf(mask);
    r.gateway = addressOf(gateway);
    putText(r.manufacturer, sizeof(r.manufacturer), kManufacturer);
    putText(r.model, sizeof(r.model), kModel);
    putText(r.version, sizeof(r.version), kVersion);
    putText(r.info, sizeof(r.info), kInfo);
    putText(r.device_id, sizeof(r.device_id), deviceId);
    return packet(false, GVCP_DISCOVERY_ACK, r);
}

std::string gvcpBuildForceIpAck(const char* deviceId, const char* hostIp, const char* ip, const char* mask,
                                const char* gateway, const char* mac)
{
    return packet(false, GVCP_FORCEIP_ACK, forceIpRecord(deviceId, hostIp, ip, mask, gateway, mac));
}

std::string gvcpBuildPrivateAck(quint32 command, qint64 timeMs)
{
    return packet(false, GVCP_PRIVATE_ACK, privateRecord(command, timeMs));
}

bool gvcpReadText(const char* field, int width, QString* out)
{
    // The search stops at width, so n equals width exactly when the field has no NUL.
    const int n = int(qstrnlen(field, uint(width)));
    *out = QString::fromLatin1(field, n);
    return n < width;
}

GvcpMessage gvcpRead(const QByteArray& datagram)
{
    GvcpMessage m;
    // The three records have no initialisers of their own; clearing them makes those that the code
    // does not select read as zero.
    std::memset(&m.discoverAck, 0, sizeof(m.discoverAck));
    std::memset(&m.forceIp, 0, sizeof(m.forceIp));
    std::memset(&m.priv, 0, sizeof(m.priv));
    m.key = byteAt(datagram, 0);
    m.code = quint16((byteAt(datagram, 2) << 8) | byteAt(datagram, 3));
    m.length = quint16((byteAt(datagram, 4) << 8) | byteAt(datagram, 5));
    switch (m.code) {
    case GVCP_DISCOVERY_ACK:
        m.copied = copyPayload(datagram, m.length, &m.discoverAck, int(sizeof(m.discoverAck)));
        // A payload cut short leaves zeros in the id field, so it gives a short or empty id and
        // does not count as malformed; only 32 bytes without a NUL do.
        m.malformed = !gvcpReadText(m.discoverAck.device_id, kGvcpIdSize, &m.deviceId);
        break;
    case GVCP_FORCEIP_CMD:
    case GVCP_FORCEIP_ACK:
        m.copied = copyPayload(datagram, m.length, &m.forceIp, int(sizeof(m.forceIp)));
        m.malformed = !gvcpReadText(m.forceIp.device_id, kGvcpIdSize, &m.deviceId);
        break;
    case GVCP_PRIVATE_CMD:
    case GVCP_PRIVATE_ACK:
        // This record has no text field, so deviceId stays empty and malformed false.
        m.copied = copyPayload(datagram, m.length, &m.priv, int(sizeof(m.priv)));
        break;
    // An unknown code still returns its key, code and length, with copied at 0.
    default:
        break;
    }
    return m;
}
