#pragma once
// What the network dialogs accept before anything reaches the card files,
// the root-run card script or a program: interface names, IPv4 addresses
// and masks, the gateway's subnet, Wi-Fi names and passphrases, ping
// targets. Each check answers 0 when the value is accepted, else the text id
// of the message that says why it is refused.

#include "settings/NetCardInfo.h"

#include <QString>

#include <cstdint>

namespace NetCardCheck {

// A kernel interface name: 1 to 15 of letters, digits and "_.:-", not
// starting with "-".
bool isInterfaceName(const QString& name);
// Four decimal numbers 0..255 joined by "." and nothing else; *value gets
// the address in host order.
bool parseIPv4(const QString& text, std::uint32_t* value = nullptr);
// A mask whose one-bits are contiguous from the top (0.0.0.0 refused).
bool isContiguousMask(const QString& text);
// Text that may go into the card files: no control character, quote,
// backslash or shell character ("'`\$;|&<>).
bool isPlainText(const QString& text);

int checkSsid(const QString& ssid);
int checkPassword(const QString& passwd);
// The whole record as the card dialog returns it: addresses (a static card
// needs a usable address, a contiguous mask and a gateway of its subnet or
// 0.0.0.0 for none), and for an enabled Wi-Fi card the name and password.
int checkCard(const stu_netinfo& card);
// A ping target: a dotted IPv4 address.
int checkPingTarget(const QString& target);

} // namespace NetCardCheck
