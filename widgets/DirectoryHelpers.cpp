/*
 * Looks up the session type and lists directories. The session test and the recursive listing run
 * a program through SystemPort and parse its output, while the sub-directory list is read through
 * QDir.
 */
#include "widgets/DirectoryHelpers.h"

#include "platform/SystemPort.h"

#include <QDebug>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const int kShellWaitMs = 30000;

QByteArray cutAtNul(QByteArray bytes)
{
    // Everything from the first NUL byte on is dropped; without one the bytes come back unchanged.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}
} // namespace

bool isDesktop_Platform()
{
    const SystemResult r = SystemPort::instance().exec(
        QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("echo $XDG_SESSION_TYPE")}, kShellWaitMs);
    const QString firstLine = QString::fromLocal8Bit(cutAtNul(r.output)).split(QLatin1Char('\n')).value(0);
    qInfo() << firstLine;
    if (!r.ok())
        return false;
    return firstLine == QLatin1String("x11");
}

QString getStrDirInfo(const QString& directory)
{
    // "ls -R" inside the directory; the directory travels as an argument,
    // never through a shell.
    const SystemResult r = SystemPort::instance().exec(
        QStringLiteral("env"), {QStringLiteral("-C"), directory, QStringLiteral("ls"), QStringLiteral("-R")},
        kShellWaitMs);
    const QString listing = QString::fromUtf8(cutAtNul(r.output));
    QJsonObject object;
    for (const QString& block : listing.split(QStringLiteral("\n\n"))) {
        // Each block of the listing starts with the directory name and a colon. Only a block with
        // exactly one colon is kept: ".:\na\nb" becomes the member "." with the value "\na\nb".
        const QStringList parts = block.split(QLatin1Char(':'));
        if (parts.size() == 2)
            object.insert(parts[0], parts[1]);
    }
    if (object.isEmpty())
        return QString();
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString getProDirInfo(const QString& directory)
{
    // Read straight from the file system: a directory name never reaches a shell.
    if (directory.isEmpty())
        return QString();
    // An empty name has to be turned away before this, since QDir takes it as the current
    // directory. Links are left out and names are sorted, so b and a give "a;b;".
    const QStringList names = QDir(directory).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    QString result;
    for (QString name : names)
        result += name.remove(QLatin1Char('/')) + QLatin1Char(';');
    return result;
}
