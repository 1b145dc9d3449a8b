/*
 * Finds a short text that identifies this device, from the processor serial, the blkid listing or
 * the clock. getuuid() drives the search and calls udp_genarateSystemID() only when cpuinfo exists
 * but yields no serial line. Neither function keeps its result, so each call reads the sources
 * again.
 */
#include "NetCore/NetIdentity.h"

#include "platform/Clock.h"
#include "platform/PlatformPaths.h"
#include "platform/SystemPort.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

void udp_genarateSystemID(QString& out)
{
    const SystemResult r = SystemPort::instance().exec(QStringLiteral("blkid"), {}, 1000);
    QByteArray bytes = r.output;
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    static const QRegularExpression uuidLine(QStringLiteral("^.*\\s+UUID=\"(\\S+)\".*"));
    QString candidate;
    const QStringList lines = QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // Exactly one "TYPE=" must be in the line, and "ext4" must follow it. The pattern wants
        // white space before UUID, so a PARTUUID field does not match.
        const QStringList parts = line.split(QStringLiteral("TYPE="), Qt::SkipEmptyParts);
        if (parts.size() != 2 || !parts.at(1).contains(QLatin1String("ext4")))
            continue;
        const QRegularExpressionMatch m = uuidLine.match(line);
        if (m.hasMatch())
            candidate = m.captured(1);
    }
    out = candidate;
}

QString getuuid()
{
    QString id = QString::number(Clock::instance().wallMs());
    QFile cpuinfo(PlatformPaths::instance().proc(QStringLiteral("cpuinfo")));
    // Without cpuinfo the clock value is returned at once and blkid is not run; a file that exists
    // but cannot be opened still leads to blkid.
    if (!cpuinfo.exists())
        return id;
    QString text;
    if (cpuinfo.open(QIODevice::ReadOnly))
        text = QString::fromLocal8Bit(cpuinfo.readAll());
    static const QRegularExpression serial(QStringLiteral("^Serial\\s+:\\s+(\\S+)"));
    bool matched = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = serial.match(line);
        if (m.hasMatch()) {
            id = m.captured(1);
            matched = true;
        }
    }
    if (!matched) {
        QString disk;
        udp_genarateSystemID(disk);
        if (!disk.isEmpty())
            id = disk;
    }
    id.remove(QLatin1Char(';'));
    // "0a1b-22-9f3c" gives "9f3c"; a text without "-" is returned whole, since split() yields at
    // least one piece.
    return id.split(QLatin1Char('-')).last();
}
