#pragma once
// Texts of the network dialogs beyond the common text table, in the four
// languages. Installed into gaLanStr when a network dialog is built (rows
// already filled are left alone).

constexpr int kTextNetBadAddress = 640;   // the card's address is no usable IPv4 address
constexpr int kTextNetBadMask = 641;      // the mask is not a contiguous IPv4 mask
constexpr int kTextNetBadGateway = 642;   // the gateway is no address of the card's subnet
constexpr int kTextNetBadDns = 643;       // the DNS server is no IPv4 address
constexpr int kTextNetBadSsid = 644;      // the Wi-Fi name is empty, too long or holds a refused character
constexpr int kTextNetBadPassword = 645;  // the Wi-Fi password is not 8-63 plain characters or 64 hex digits
constexpr int kTextNetBadPingTarget = 646; // the ping target is no IPv4 address
constexpr int kTextNetBadCardName = 647;  // the card name is no interface name of this PC
constexpr int kTextNetPreferred = 648;    // the priority mark under a card
constexpr int kTextNetPriority = 649;     // the priority check box of the card dialog
constexpr int kTextNetWifiName = 650;     // the Wi-Fi name label of the card dialog
constexpr int kTextNetCardSetting = 651;  // the card dialog's title

void installNetworkTexts();
