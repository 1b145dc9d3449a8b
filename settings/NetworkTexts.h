#pragma once
// Texts of the network dialogs beyond the common text table, in the four
// languages. Installed into gaLanStr when a network dialog is built (rows
// already filled are left alone).

#include <QString>

constexpr int kTextNetBadAddress = 660;   // the card's address is no usable IPv4 address
constexpr int kTextNetBadMask = 661;      // the mask is not a contiguous IPv4 mask
constexpr int kTextNetBadGateway = 662;   // the gateway is no address of the card's subnet
constexpr int kTextNetBadDns = 663;       // the DNS server is no IPv4 address
constexpr int kTextNetBadSsid = 664;      // the Wi-Fi name is empty, too long or holds a refused character
constexpr int kTextNetBadPassword = 665;  // the Wi-Fi password is not 8-63 plain characters or 64 hex digits
constexpr int kTextNetBadPingTarget = 666; // the ping target is no IPv4 address
constexpr int kTextNetBadCardName = 667;  // the card name is no interface name of this PC
constexpr int kTextNetPreferred = 668;    // the priority mark under a card
constexpr int kTextNetPriority = 669;     // the priority check box of the card dialog
constexpr int kTextNetWifiName = 670;     // the Wi-Fi name label of the card dialog
constexpr int kTextNetCardSetting = 671;  // the card dialog's title
constexpr int kTextNetHidden = 788;       // a network of the scan that keeps its name hidden

void installNetworkTexts();

// A refusal of a card's values that names the card: "<card>: <text>".
QString cardRefusal(const QString& card, int textId);
