/*
 * Turns raw datagrams into KrelFrame records and back, and converts IO bit strings and cell
 * configurations in both directions. A received frame is cleaned and split once by krelReadFrame;
 * for messages 21 and 22 its inner text then goes through krelCellTextOf21 or krelCellTextOf22,
 * whose result is the text krelParseCellText takes. The functions share no mutable state, and
 * those that return false leave their output untouched.
 */
#include "NetCore/KrelProtocol.h"

#include <QRegularExpression>

bool krelReadFrame(const QByteArray& recvbuf, KrelFrame* frame)
{
    const int n = int(qstrnlen(recvbuf.constData(), uint(recvbuf.size())));
    QString text = QString::fromLatin1(recvbuf.constData(), n);
    text.remove(QLatin1Char(' '));
    if (text.size() < 2)
        return false;
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    if (text.size() <= 4 || !text.startsWith(QLatin1Char('<')) || !text.endsWith(QLatin1Char('>')))
        return false;
    KrelFrame f;
    f.inner = text.mid(1, text.size() - 2);
    f.parts = f.inner.split(QLatin1Char(';'));
    if (f.parts.size() < 2)
        return false;
    f.role = f.parts.at(0);
    bool ok = false;
    f.number = f.parts.at(1).toInt(&ok, 10);
    // A second field that is no number does not reject the frame: "<C;x;u1>" is accepted with
    // number 0.
    if (!ok)
        f.number = 0;
    if (f.parts.size() > 2)
        f.uuid = f.parts.at(2);
    *frame = f;
    return true;
}

QString krelFrame(const QStringList& fields)
{
    return QLatin1Char('<') + fields.join(QLatin1Char(';')) + QLatin1Char('>');
}

QString krelBitsFromWord(int word)
{
    QString bits(8, QLatin1Char('0'));
    for (int i = 0; i < 8; ++i)
        if (word & (1 << i))
            bits[i] = QLatin1Char('1');
    return bits;
}

int krelWordFromBits(const QString& bits)
{
    // Frames may carry fields of up to 2048 characters: positions past bit 30
    // cannot hold a bit of an int and are skipped instead of shifted out.
    qint64 word = 0;
    const int n = qMin(bits.size(), 31);
    for (int i = 0; i < n; ++i) {
        const QChar c = bits.at(i);
        // The digit's value is shifted, not just tested, so "2" at position 0 adds 2, the same as
        // "01".
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            word += qint64(c.unicode() - '0') << i;
    }
    return int(quint32(word & 0xFFFFFFFF));
}

QString krelMakeCellText(const KREL_Procotol_Struct& cell)
{
    auto pair = [](const KREL_Procotol_Device_Cell& d) {
        // An incomplete device still writes its empty brackets, because krelParseCellText needs
        // all four groups to match.
        if (d.uuid.isEmpty() || d.address.isEmpty())
            return QStringLiteral("()");
        return QStringLiteral("(%1;%2)").arg(d.uuid, d.address);
    };
    QStringList subs;
    for (const KREL_Procotol_Device_Cell& s : cell.subCameras) {
        // The main camera is recognised by its address and left out here, so it is not written
        // twice.
        if (s.uuid.isEmpty() || s.address.isEmpty() || s.address == cell.mainCamera.address)
            continue;
        subs << s.uuid << s.address;
    }
    return QStringLiteral("(%1);").arg(cell.machineId) + pair(cell.io) + QLatin1Char(';') + pair(cell.mainCamera)
           + QStringLiteral(";(%1)").arg(subs.join(QLatin1Char(';')));
}

bool krelParseCellText(const QString& text, KREL_Procotol_Struct& cell)
{
    static const QRegularExpression groups(QStringLiteral("\\((.*)\\);\\((.*)\\);\\((.*)\\);\\((.*)\\)"));
    const QRegularExpressionMatch m = groups.match(text);
    if (!m.hasMatch())
        return false;
    // Assigning a fresh record also resets ip, port, role, number, uuid and cfgText of `cell` to
    // their defaults, so a caller that needs the sender's data must keep it elsewhere.
    KREL_Procotol_Struct fresh;
    fresh.machineId = m.captured(1);
    auto device = [](const QString& group, KREL_Procotol_Device_Cell& d) {
        const QStringList parts = group.split(QLatin1Char(';'));
        if (parts.size() == 2) {
            d.uuid = parts.at(0);
            d.address = parts.at(1);
        }
    };
    device(m.captured(2), fresh.io);
    device(m.captured(3), fresh.mainCamera);
    const QStringList subs = m.captured(4).split(QLatin1Char(';'));
    // Subs come as pairs of uuid and address: an empty group splits into one empty part and an odd
    // count cannot be paired, so both leave the list empty.
    if (subs.size() > 1 && subs.size() % 2 == 0) {
        for (int i = 0; i + 1 < subs.size(); i += 2) {
            KREL_Procotol_Device_Cell d;
            d.uuid = subs.at(i);
            d.address = subs.at(i + 1);
            fresh.subCameras << d;
        }
    }
    cell = fresh;
    return true;
}

bool krelCellTextOf21(const QString& inner, QString* text)
{
    // The lazy uuid match ends at the first ";" after it, so "C;21;u7;(M1);()" gives "(M1);()"; a
    // greedy one would swallow the leading groups.
    static const QRegularExpression form(QStringLiteral("^C;21;\\S+?;(.*)"));
    const QRegularExpressionMatch m = form.match(inner);
    if (!m.hasMatch())
        return false;
    *text = m.captured(1);
    return true;
}

bool krelCellTextOf22(const QString& inner, QString* text)
{
    static const QRegularExpression form(QStringLiteral("^A;22;\\S+?;(.*)"));
    const QRegularExpressionMatch m = form.match(inner);
    if (!m.hasMatch())
        return false;
    *text = m.captured(1);
    return true;
}
