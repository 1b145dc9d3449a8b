/*
 * Adds the network dialogs' rows to the program's shared text table and builds the refusal message
 * that names a card. A row has to be in the table before tr_id is asked for its id, so cardRefusal
 * and the card widgets run the installer first.
 */
#include "settings/NetworkTexts.h"

#include "records/RemoteLinkState.h"
#include "startup/Globals.h"
#include "startup/TextTable.h"
#include "startup/TextTableData.h"

namespace {

// clang-format off
const TextTableRow kNetworkTextRows[] = {
    {kTextNetBadAddress, "IP地址无效", "Invalid IP address", "IP位址無效", "IPアドレスが無効です"},
    {kTextNetBadMask, "子网掩码无效", "Invalid subnet mask", "子網路遮罩無效", "サブネットマスクが無効です"},
    {kTextNetBadGateway, "默认网关不在本网段内", "The gateway is outside the subnet", "預設閘道不在本網段內",
     "ゲートウェイがサブネット外です"},
    {kTextNetBadDns, "DNS地址无效", "Invalid DNS address", "DNS位址無效", "DNSアドレスが無効です"},
    {kTextNetBadSsid, "wifi名称无效", "Invalid Wi-Fi name", "wifi名稱無效", "Wi-Fi名が無効です"},
    {kTextNetBadPassword, "wifi密码无效\r\n(8-63个字符)", "Invalid Wi-Fi password\r\n(8 to 63 characters)",
     "wifi密碼無效\r\n(8-63個字元)", "Wi-Fiパスワードが無効です\r\n(8～63文字)"},
    {kTextNetBadPingTarget, "请输入IPv4地址", "Enter an IPv4 address", "請輸入IPv4位址", "IPv4アドレスを入力してください"},
    {kTextNetBadCardName, "网卡名称无效", "Invalid network card name", "網路卡名稱無效", "ネットワークカード名が無効です"},
    {kTextNetPreferred, "优先启用", "Preferred", "優先啟用", "優先"},
    {kTextNetPriority, "优先", "Preferred", "優先", "優先"},
    {kTextNetWifiName, "wifi名称:", "Wi-Fi name:", "wifi名稱:", "Wi-Fi名:"},
    {kTextNetCardSetting, "网卡设置", "Net_Card Setting", "網路卡設定", "ネットワークカード設定"},
    {kTextNetHidden, "(隐藏的网络)", "(hidden network)", "(隱藏的網路)", "(非公開のネットワーク)"},
};
// clang-format on

} // namespace

void installNetworkTexts()
{
    addTextRows(kNetworkTextRows, int(sizeof(kNetworkTextRows) / sizeof(kNetworkTextRows[0])));
    installRemoteLinkTexts();
}

// Installs the rows itself, so it also works before a network dialog was built. The two-argument
// arg() fills both places in one pass: a "%2" inside the card name stays as it is. Card "eth0"
// with kTextNetBadMask gives "eth0: Invalid subnet mask" in English.
QString cardRefusal(const QString& card, int textId)
{
    installNetworkTexts();
    return QStringLiteral("%1: %2").arg(card, tr_id(textId));
}
