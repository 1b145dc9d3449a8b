/*
 * Decides whether network settings may be used, by text and bit tests alone, without touching the
 * system. The small predicates parse addresses, masks and characters, and the checks that answer
 * with a text id are built from them. The check of a whole card runs in a fixed order (name,
 * addresses, DNS, Wi-Fi) and stops at the first refusal, so one message is given even when several
 * fields are bad.
 */
#include "settings/NetCardCheck.h"

#include "settings/NetworkTexts.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace NetCardCheck {

bool isInterfaceName(const QString& name)
{
    static const QRegularExpression kName(QStringLiteral("^[A-Za-z0-9_.:][A-Za-z0-9_.:-]{0,14}$"));
    // "." and ".." match the pattern, but as a path part they would name another folder than the
    // interface's own.
    return kName.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

bool parseIPv4(const QString& text, std::uint32_t* value)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    std::uint32_t v = 0;
    for (const QString& part : parts) {
        // At most three digits per part also keeps the number far from overflow.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.at(0) == QLatin1Char('0')))
            return false;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const uint n = part.toUInt();
        if (n > 255)
            return false;
        v = (v << 8) | n;
    }
    if (value)
        *value = v;
    return true;
}

bool isContiguousMask(const QString& text)
{
    std::uint32_t m = 0;
    if (!parseIPv4(text, &m) || m == 0)
        return false;
    const std::uint32_t inverted = ~m;
    return (inverted & (inverted + 1)) == 0;
}

namespace {

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control ||
           c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

// Inside a subnet of at most 30 mask bits the first and the last address
// (the network itself and its broadcast) are no host; /31 and /32 have
// neither.
bool isHostOfSubnet(std::uint32_t address, std::uint32_t mask)
{
    const std::uint32_t host = address & ~mask;
    return ~mask < 3 || (host != 0 && host != ~mask);
}

} // namespace

bool isPlainText(const QString& text)
{
    static const QString kRefused = QStringLiteral("\"'`\\$;|&<>");
    for (QChar c : text) {
        if (isControl(c) || kRefused.contains(c))
            return false;
    }
    return true;
}

bool isCharacterText(const QString& text)
{
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        uint code = text.at(i).unicode();
        if (QChar::isHighSurrogate(code)) {
            if (i + 1 >= size || !text.at(i + 1).isLowSurrogate())
                return false;
            // A pair is judged as one code point, and the extra step of i keeps its second half
            // from being taken for a lone surrogate.
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        } else if (QChar::isLowSurrogate(code)) {
            return false;
        }
        // The mask ignores the plane and the lowest bit, so 0xFFFE, 0xFFFF and 0x1FFFF are all
        // caught.
        if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE)
            return false;
    }
    return true;
}

bool isPrintableText(const QString& text)
{
    return isCharacterText(text) && std::none_of(text.begin(), text.end(), isControl);
}

int checkSsid(const QString& ssid)
{
    // The limit counts UTF-8 bytes, not characters: eleven Chinese characters of three bytes make
    // 33 and are refused.
    const int bytes = ssid.toUtf8().size();
    return bytes >= 1 && bytes <= 32 && isPrintableText(ssid) ? 0 : kTextNetBadSsid;
}

int checkPassword(const QString& passwd)
{
    if (passwd.isEmpty())
        return 0; // an open network
    static const QRegularExpression kHex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    // Tested before the length, because 64 digits exceed the passphrase limit of 63.
    if (kHex.match(passwd).hasMatch())
        return 0;
    if (passwd.size() < 8 || passwd.size() > 63)
        return kTextNetBadPassword;
    const bool printableAscii =
        std::all_of(passwd.begin(), passwd.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0x7e; });
    return printableAscii ? 0 : kTextNetBadPassword;
}

int checkCard(const stu_netinfo& card)
{
    if (!isInterfaceName(card.name))
        return kTextNetBadCardName;
    // An empty field (as the card script may leave it) is no address at all.
    auto emptyOrIPv4 = [](const QString& text, std::uint32_t* v) {
        *v = 0;
        return text.isEmpty() || parseIPv4(text, v);
    };
    std::uint32_t address = 0, mask = 0, gateway = 0, dns = 0;
    if (!card.isdhcp) {
        const bool addressOk = parseIPv4(card.address, &address);
        const std::uint32_t top = address >> 24;
        // 127 is loopback, and from 224 upward lie the multicast and reserved ranges.
        if (!addressOk || address == 0 || address == 0xffffffffu || top == 127 || top >= 224)
            return kTextNetBadAddress;
        if (!isContiguousMask(card.netmask))
            return kTextNetBadMask;
        // The mask was accepted above, so this second parse succeeds and just fetches its value.
        parseIPv4(card.netmask, &mask);
        if (!isHostOfSubnet(address, mask))
            return kTextNetBadAddress;
        // 0.0.0.0 (or nothing): no gateway.
        if (!emptyOrIPv4(card.gateway, &gateway) ||
            (gateway != 0 && ((gateway & mask) != (address & mask) || gateway == address ||
                              !isHostOfSubnet(gateway, mask))))
            return kTextNetBadGateway;
    } else {
        // Not used while the address is automatic, but still written.
        if (!emptyOrIPv4(card.address, &address))
            return kTextNetBadAddress;
        if (!emptyOrIPv4(card.netmask, &mask))
            return kTextNetBadMask;
        if (!emptyOrIPv4(card.gateway, &gateway))
            return kTextNetBadGateway;
    }
    if (!emptyOrIPv4(card.dns, &dns))
        return kTextNetBadDns;
    if (card.iswifi) {
        // A disabled card may leave its network name empty, but a name that is present is checked,
        // as is the password in either case.
        if (card.use || !card.hotname.isEmpty()) {
            if (const int bad = checkSsid(card.hotname))
                return bad;
        }
        if (const int bad = checkPassword(card.passwd))
            return bad;
    }
    return 0;
}

int checkPingTarget(const QString& target)
{
    return parseIPv4(target) ? 0 : kTextNetBadPingTarget;
}

} // namespace NetCardCheck
