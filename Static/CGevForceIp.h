#pragma once
// GigE force-IP on one network interface: gives the camera with a given MAC
// address a new IPv4 address, in the standard form (0x0004) or the
// MindVision vendor form (0xF008), plus the vendor's enter-bootloader
// (0xF00A) and aging-test (0xF00C) service commands. Commands are broadcast
// from the interface's address; the exchange waits for the camera's answer
// within the bounds of gevLimits().
//
// MAC arguments point to 6 bytes, addresses, masks and gateways to 4 bytes
// in network order; they are copied into the packet unchanged.

#include "Static/CBroadcastSocket.h"

class CGevForceIp {
public:
    static constexpr int kAnswerBufferSize = 576;

    explicit CGevForceIp(unsigned int localIp);   // host order

    bool GevSetForceIp(const unsigned char* mac, const unsigned char* ip, const unsigned char* mask,
                       const unsigned char* gateway, int ack);
    bool GevSetForceIpCustom(const unsigned char* mac, const unsigned char* ip, const unsigned char* mask,
                             const unsigned char* gateway, unsigned char a, unsigned char b, int ack);
    bool DeviceEnterBootloader(const unsigned char* mac, int ack);
    // Sent once, without acknowledge, to every camera that hears it.
    bool DeviceEnterAgingTest();

    bool BroadCastSend(unsigned char* data, int len);
    int BroadCastRecv(char* buf, int size);

    unsigned short localPort() const { return socket_.localPort(); }

    // The packets as sent (header from MakeGvcpHead); each returns its size.
    static int MakeForceIpCmd(unsigned char* buf, const unsigned char* mac, const unsigned char* ip,
                              const unsigned char* mask, const unsigned char* gateway, int ack);
    static int MakeForceIpCustomCmd(unsigned char* buf, const unsigned char* mac, const unsigned char* ip,
                                    const unsigned char* mask, const unsigned char* gateway, unsigned char a,
                                    unsigned char b, int ack);
    static int MakeBootloaderCmd(unsigned char* buf, const unsigned char* mac, int ack);
    static int MakeAgingTestCmd(unsigned char* buf);

    // The confirmation texts of the two service commands (26 and 36 characters).
    static const char* bootloaderText();
    static const char* agingTestText();

private:
    // Sends the packet and waits for the answer with answerCode and the
    // packet's request id; true when that answer reports status 0. Without
    // ack: true after one successful send.
    bool exchange(const unsigned char* packet, int len, unsigned short answerCode, int ack);

    CBroadcastSocket socket_;
};
