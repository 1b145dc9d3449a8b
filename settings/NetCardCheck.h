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
// Four decimal numbers 0..255 joined by "." and nothing else, each without
// leading zeros ("010" is refused: the C library reads it as octal 8);
// *value gets the address in host order.
bool parseIPv4(const QString& text, std::uint32_t* value = nullptr);
// A mask whose one-bits are contiguous from the top (0.0.0.0 refused).
bool isContiguousMask(const QString& text);
// Text that may go into a command's argument as a name: no control
// character, quote, backslash or shell character ("'`\$;|&<>).
bool isPlainText(const QString& text);
// Text made of characters only: no Unicode noncharacter (U+FDD0..U+FDEF,
// U+FFFE and U+FFFF of every plane) and no surrogate without its partner.
// The card files are read as YAML too, which refuses such text and with it
// the whole file.
bool isCharacterText(const QString& text);
// Character text without control characters or line breaks: every other
// character, quotes and shell characters included, is data the card files
// quote.
bool isPrintableText(const QString& text);

// A Wi-Fi name: 1 to 32 bytes of printable text.
int checkSsid(const QString& ssid);
// A WPA passphrase: 8 to 63 printable ASCII characters (the blank and
// "'`\$;|&<> among them), or 64 hex digits; empty for an open network.
int checkPassword(const QString& passwd);
// The whole record as the card dialog returns it: addresses (a static card
// needs a usable host address, a contiguous mask and a gateway that is a
// host of its subnet, or 0.0.0.0 for none; the subnet's own network and
// broadcast addresses are refused for both), and for an enabled Wi-Fi card
// the name and password.
int checkCard(const stu_netinfo& card);
// A ping target: a dotted IPv4 address.
int checkPingTarget(const QString& target);

} // namespace NetCardCheck
