#pragma once
// A repair of camera addresses through the Hikvision SDK's own enumeration
// and force-IP, with its helpers for finding a free address by ping. Nothing
// in the system calls it. Commands run through the machine seam; the ping
// target must be a valid address that the network guard permits.

#include "platform/camsdk/HikMvsSdk.h"

#include <string>

struct _NET_INFO_ {
    char name[256];
    unsigned int ip;      // host order
    unsigned int mask;    // host order
};

struct _ALL_NET_INFO {
    int count;
    _NET_INFO_ info[64];
};

// One record per IPv4 interface address (at most 64); -1 for a null table
// or when the interfaces cannot be read, else 0.
int GetNetInfo(_ALL_NET_INFO* info);
// The mask of the record whose address is ip (the last such record wins).
bool GetMaskFromIp(unsigned int ip, unsigned int* mask, _ALL_NET_INFO* info);
// Everything the shell line printed; empty when it cannot be started.
std::string execCommand(const char* cmd);
// True when one second of ping of the address gets no answer ("ttl" absent).
// False for a text that is no address or that the guard refuses.
bool IsFreeIp(const char* ip);
// inet_addr of the text (network order).
unsigned int getIntIp(const char* text);
// Dotted text of a host-order address into out; returns out.
char* getStrIp(unsigned long ip, char* out);
// Tries base + n for n = start, start + 1 .. 254, then start - 1 .. 1 (each
// once, host bytes 0 and 255 never); true with the first free one in out,
// false with the last one tried in out.
bool bChooseNoUseIp(unsigned int base, unsigned int start, unsigned int* out);

// Gives the device the address, mask and gateway (host order) through a
// handle of its own; true only when creating the handle, the force-IP and
// destroying the handle all succeeded. Each failure is logged.
bool DoForceIp(MV_CC_DEVICE_INFO* device, unsigned int ip, unsigned int mask, unsigned int gateway);

// Moves every Hikvision GigE camera that lies outside the subnet of the
// interface it was found on to a free address of that interface's /24 (the
// interface's mask when known, gateway .254). Returns the number of listed
// devices that are not reachable afterwards (devices of other makers count
// as unreachable); -1 when the interfaces cannot be read.
int EnsureDeviceReach();
