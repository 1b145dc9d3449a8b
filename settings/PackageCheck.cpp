/*
 * Judges a package by running a PackageReader over it to the end and returning the reader's
 * verdict. check derives the inflation bound from the file's size and adds the disk's room; the
 * checkBounded forms take the bound from the caller and leave the room out.
 */
#include "settings/PackageCheck.h"

#include "settings/InstallRoom.h"
#include "settings/PackageFile.h"
#include "settings/PackageReader.h"

#include <QList>

namespace PackageCheck {

// Each byte first becomes one character, so toLatin1 restores the bytes exactly before they are
// decoded as UTF-8. A newline comes out as "\x0a" and a backslash as "\x5c".
QString printable(const QByteArray& name)
{
    QString s;
    for (const char c : name) {
        const uchar u = uchar(c);
        if (u < 0x20 || u == 0x7f || c == '\\')
            s += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            s += QLatin1Char(c);
    }
    // Bytes of UTF-8 names shown as their characters.
    return QString::fromUtf8(s.toLatin1());
}

QString unsafeName(const QByteArray& name)
{
    if (name.isEmpty())
        return QStringLiteral("an empty name");
    if (name.startsWith('/'))
        return QStringLiteral("an absolute path");
    if (name.contains('\\'))
        return QStringLiteral("a backslash, which some unpackers take for a folder separator");
    if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return QStringLiteral("a drive letter");
    // Only a whole part equal to ".." is refused: "a/../b" fails, "a..b" passes.
    for (const QByteArray& part : name.split('/'))
        if (part == "..")
            return QStringLiteral("a \"..\" part that leads out of the folder");
    return QString();
}

// A package of 1 MiB may inflate to 164 MiB; a negative size counts as 0 and leaves the 64 MiB
// floor.
qint64 inflateBound(qint64 packageSize) { return qMax<qint64>(0, packageSize) * kInflateRatio + kInflateFloor; }

Verdict check(const QString& path, const QString& kind, const QString& installDir)
{
    const PackageFile file(path);
    PackageReader reader(file, kind, inflateBound(file.size()), InstallRoom::forPackage(installDir, kind));
    reader.read(nullptr);
    return reader.verdict();
}

Verdict checkBounded(const QString& path, const QString& kind, qint64 maxInflated)
{
    return checkBounded(PackageFile(path), kind, maxInflated);
}

Verdict checkBounded(const PackageFile& file, const QString& kind, qint64 maxInflated)
{
    PackageReader reader(file, kind, maxInflated);
    reader.read(nullptr);
    return reader.verdict();
}

} // namespace PackageCheck
