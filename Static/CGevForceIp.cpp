/*
 * Builds the four broadcast service packets and carries out their exchange with a camera. The
 * command methods fill a packet on the stack through the matching Make function and hand it to
 * exchange, which sends it and, when an acknowledge is wanted, waits for the answer with the
 * expected code and the packet's own request id, resending within gevLimits(). Answers for all
 * objects land in one static buffer, so a global mutex lets one exchange run at a time.
 */
#include "Static/CGevForceIp.h"

#include "Static/GvcpHead.h"
#include "platform/NetPolicy.h"

#include <QDebug>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

namespace {
constexpr int kForceIpPayload = 56;
constexpr int kBootloaderPayload = 40;
constexpr int kAgingPayload = 64;
// The texts are copied without their terminator and the zeroed rest of the payload follows them:
// 40 - 6 - 26 = 8 bytes in the bootloader packet, 64 - 36 = 28 in the aging packet.
constexpr int kBootloaderTextSize = 26;
constexpr int kAgingTextSize = 36;

// One answer buffer for every force-IP object; exchanges run one at a time.
std::mutex gAnswerMutex;
unsigned char gAnswer[CGevForceIp::kAnswerBufferSize];

std::string buildText(std::initializer_list<const char*> parts)
{
    std::string text;
    for (const char* p : parts)
        text += p;
    return text;
}
} // namespace

CGevForceIp::CGevForceIp(unsigned int localIp) : socket_(localIp, NetPolicy::instance().gvcpCameraPort) {}

const char* CGevForceIp::bootloaderText()
{
    // Built on the first call and kept until the program ends, so the returned pointer stays
    // usable.
    static const std::string text = buildText({"ENTER", " ", "BOOTLOADER", " ", "CONFIRMED"});
    return text.c_str();
}

const char* CGevForceIp::agingTestText()
{
    static const std::string text = buildText({"ENTER", " ", "AGING", " ", "TEST", " ", "MODE", " ", "ON ALL CAMERAS"});
    return text.c_str();
}

int CGevForceIp::MakeForceIpCmd(unsigned char* buf, const unsigned char* mac, const unsigned char* ip,
                                const unsigned char* mask, const unsigned char* gateway, int ack)
{
    // Zeroed first because the fields leave gaps. The MAC takes payload bytes 2-7; address, mask
    // and gateway each take the last 4 bytes of a 16-byte block: 8-23, 24-39 and 40-55.
    std::memset(buf, 0, kGvcpHeadSize + kForceIpPayload);
    MakeGvcpHead(buf, GEV_FORCEIP_CMD, kForceIpPayload, 1, ack);
    unsigned char* p = buf + kGvcpHeadSize;
    std::memcpy(p + 2, mac, 6);
    std::memcpy(p + 20, ip, 4);
    std::memcpy(p + 36, mask, 4);
    std::memcpy(p + 52, gateway, 4);
    return kGvcpHeadSize + kForceIpPayload;
}

int CGevForceIp::MakeForceIpCustomCmd(unsigned char* buf, const unsigned char* mac, const unsigned char* ip,
                                      const unsigned char* mask, const unsigned char* gateway, unsigned char a,
                                      unsigned char b, int ack)
{
    std::memset(buf, 0, kGvcpHeadSize + kForceIpPayload);
    MakeGvcpHead(buf, GEV_VENDOR_FORCEIP_CMD, kForceIpPayload, 1, ack);
    unsigned char* p = buf + kGvcpHeadSize;
    // Packed without gaps, unlike the standard form: 6 + 4 + 4 + 4 = 18 bytes, then a and b; the
    // remaining 36 bytes stay zero.
    std::memcpy(p, mac, 6);
    std::memcpy(p + 6, ip, 4);
    std::memcpy(p + 10, mask, 4);
    std::memcpy(p + 14, gateway, 4);
    p[18] = a;
    p[19] = b;
    return kGvcpHeadSize + kForceIpPayload;
}

int CGevForceIp::MakeBootloaderCmd(unsigned char* buf, const unsigned char* mac, int ack)
{
    std::memset(buf, 0, kGvcpHeadSize + kBootloaderPayload);
    MakeGvcpHead(buf, GEV_VENDOR_BOOTLOADER_CMD, kBootloaderPayload, 1, ack);
    unsigned char* p = buf + kGvcpHeadSize;
    std::memcpy(p, mac, 6);
    std::memcpy(p + 6, bootloaderText(), kBootloaderTextSize);
    return kGvcpHeadSize + kBootloaderPayload;
}

int CGevForceIp::MakeAgingTestCmd(unsigned char* buf)
{
    std::memset(buf, 0, kGvcpHeadSize + kAgingPayload);
    MakeGvcpHead(buf, GEV_VENDOR_AGING_CMD, kAgingPayload, 1, 0);
    std::memcpy(buf + kGvcpHeadSize, agingTestText(), kAgingTextSize);
    return kGvcpHeadSize + kAgingPayload;
}

bool CGevForceIp::GevSetForceIp(const unsigned char* mac, const unsigned char* ip, const unsigned char* mask,
                                const unsigned char* gateway, int ack)
{
    unsigned char packet[kGvcpHeadSize + kForceIpPayload];
    const int len = MakeForceIpCmd(packet, mac, ip, mask, gateway, ack);
    return exchange(packet, len, GEV_FORCEIP_ACK, ack);
}

bool CGevForceIp::GevSetForceIpCustom(const unsigned char* mac, const unsigned char* ip, const unsigned char* mask,
                                      const unsigned char* gateway, unsigned char a, unsigned char b, int ack)
{
    unsigned char packet[kGvcpHeadSize + kForceIpPayload];
    const int len = MakeForceIpCustomCmd(packet, mac, ip, mask, gateway, a, b, ack);
    return exchange(packet, len, GEV_VENDOR_FORCEIP_ACK, ack);
}

bool CGevForceIp::DeviceEnterBootloader(const unsigned char* mac, int ack)
{
    unsigned char packet[kGvcpHeadSize + kBootloaderPayload];
    const int len = MakeBootloaderCmd(packet, mac, ack);
    return exchange(packet, len, GEV_VENDOR_BOOTLOADER_ACK, ack);
}

bool CGevForceIp::DeviceEnterAgingTest()
{
    unsigned char packet[kGvcpHeadSize + kAgingPayload];
    const int len = MakeAgingTestCmd(packet);
    // With ack 0 exchange returns after the first send, so the answer code 0 is never compared.
    return exchange(packet, len, 0, 0);
}

bool CGevForceIp::BroadCastSend(unsigned char* data, int len)
{
    return socket_.send(data, len) > 0;
}

int CGevForceIp::BroadCastRecv(char* buf, int size)
{
    return socket_.recv(buf, size);
}

bool CGevForceIp::exchange(const unsigned char* packet, int len, unsigned short answerCode, int ack)
{
    // Taken from the finished packet, so each resend carries the same id and a late answer to an
    // earlier packet still counts.
    const unsigned short requestId = gvcpGet16(packet + 6);
    const GevLimits& limits = gevLimits();
    using Steady = std::chrono::steady_clock;
    std::lock_guard<std::mutex> lock(gAnswerMutex);
    for (int sent = 0; sent < limits.sends; ++sent) {
        if (socket_.send(packet, len) <= 0)
            return false;
        if (!ack)
            return true;
        // Each packet waits at most ackWaitMs for its answer, whatever the
        // traffic: a silent camera costs sends x ackWaitMs in all.
        // Real time: the wait is on a real socket, whatever clock the
        // program's timers run on.
        const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(limits.ackWaitMs);
        // The remaining time is recomputed after each receive, so foreign datagrams just use it
        // up. The slice is cut to what is left, which keeps the last wait from running past the
        // deadline.
        for (qint64 left = limits.ackWaitMs; left > 0;
             left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count()) {
            const int n = socket_.recv(gAnswer, int(sizeof(gAnswer)),
                                       int(std::min<qint64>(left, limits.receiveSliceMs)));
            // The length test comes first because the shared buffer still holds bytes of earlier
            // answers. A matching answer ends the exchange even if its status is not 0: a refusal
            // returns false without a resend.
            if (n >= kGvcpHeadSize && gvcpGet16(gAnswer + 2) == answerCode && gvcpGet16(gAnswer + 6) == requestId)
                return gvcpGet16(gAnswer) == 0;
        }
    }
    // A failed send or a refusal by the camera returns earlier, so this message means that no
    // matching answer came.
    qWarning().noquote() << QStringLiteral("GigE: no answer 0x%1 to request %2 after %3 packets")
                                .arg(answerCode, 4, 16, QLatin1Char('0'))
                                .arg(requestId)
                                .arg(int(limits.sends));
    return false;
}
