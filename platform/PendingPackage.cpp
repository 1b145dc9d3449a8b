#include "platform/PendingPackage.h"

#include "platform/FileSteps.h"
#include "platform/PartFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace PendingPackage {

namespace {

const QString kPrefix = QStringLiteral("newupdate");
const QString kReady = QStringLiteral(".ready");

// The installer's own names carry the program's marker: its staging folder
// ("newupdate.~mm-tmp-XXXXXX") and the package it works on
// ("newupdate<kind>.~mm-claimed", "...~mm-committing", "...~mm-stalled"). They
// are the installer's to finish or remove.
bool isInstallerName(const QString& name) { return name.contains(QLatin1String(".~mm-")); }

bool isPackageEntry(const QString& name)
{
    return name.section(QLatin1Char('.'), 0, 0) == kPrefix && !isInstallerName(name);
}

QString absolute(const QString& path) { return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath(); }

// The ready package takes the place of every other one.
bool finish(const QString& ready, const QString& finalPath, QString* error)
{
    // A package of the same kind is replaced by the rename itself.
    removeOthers(QFileInfo(finalPath).absolutePath(), ready, finalPath);
    if (!PartFile::replace(ready, finalPath, error)) {
        QFile::remove(ready);
        return false;
    }
    return true;
}

} // namespace

QString prefix() { return kPrefix; }

QString readyOf(const QString& finalPath) { return finalPath + kReady; }

void removeOthers(const QString& folder, const QString& keep, const QString& keepToo)
{
    const QString a = absolute(keep);
    const QString b = absolute(keepToo);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& e : entries) {
        if (!isPackageEntry(e.fileName()) || e.absoluteFilePath() == a || e.absoluteFilePath() == b)
            continue;
        const bool gone = e.isDir() && !e.isSymLink() ? QDir(e.absoluteFilePath()).removeRecursively()
                                                        : QFile::remove(e.absoluteFilePath());
        if (!gone) {
            qWarning().noquote() << "update: cannot remove" << e.absoluteFilePath();
            continue;
        }
        FileSteps::passed("pending package: another one removed");
    }
}

bool place(const QString& part, const QString& finalPath, QString* error)
{
    const QString ready = readyOf(finalPath);
    // From here on the package is whole under a name the start recognises.
    return PartFile::replace(part, ready, error) && finish(ready, finalPath, error);
}

void recover(const QString& folder)
{
    PartFile::removeLeftovers(folder, kPrefix);
    const QFileInfoList ready =
        QDir(folder).entryInfoList({kPrefix + QLatin1Char('*') + kReady}, QDir::Files | QDir::Hidden, QDir::Name);
    if (ready.isEmpty())
        return;
    // Only one can be ready (each placing removes every other entry before
    // its last rename); should there be more, the first one finishes.
    const QString readyPath = ready.first().absoluteFilePath();
    const QString finalPath = readyPath.chopped(kReady.size());
    qWarning().noquote() << "start-up: the update package" << finalPath
                         << "was whole but not yet in place when the program ended; it is pending now";
    QString error;
    if (!finish(readyPath, finalPath, &error))
        qCritical().noquote() << "start-up:" << error;
}

} // namespace PendingPackage
