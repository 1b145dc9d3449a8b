#include "platform/PendingPackage.h"

#include "platform/FileSteps.h"
#include "platform/PartFile.h"
#include "platform/SmallFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <unistd.h>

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

// What stays of a failed removal and is no package the installer or the
// start takes: a part (the start removes it) and one set aside as refused.
bool isNeverInstalled(const QString& name)
{
    return name.endsWith(QLatin1String(".part")) || name.endsWith(QLatin1String(".refused"));
}

QString systemWords(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A placement that failed takes back what it put at `path` (its ready
// package, or the package its last rename made pending), so that the
// package pending before, if one is still there, stays the only one.
void withdraw(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        qCritical().noquote() << "update: the package" << path << "of a placement that failed cannot be removed:"
                              << systemWords(errno);
        return;
    }
    qWarning().noquote() << "update: the package" << path << "of a placement that failed is removed again";
    if (!SmallFile::syncFolder(QFileInfo(path).absolutePath()))
        qCritical().noquote() << "update: the folder of" << path << "cannot be flushed to the disk:" << systemWords(errno);
}

// The ready package takes the place of every other one.
bool finish(const QString& ready, const QString& finalPath, QString* error, WriteFailure* failure)
{
    // A package of the same kind is replaced by the rename itself.
    if (!removeOthers(QFileInfo(finalPath).absolutePath(), ready, finalPath, error)) {
        const int why = errno;
        *failure = WriteFailure::fromErrno(why);
        *error += QStringLiteral("; %1 does not take its place").arg(finalPath);
        withdraw(ready);
        return false;
    }
    bool renamed = false;
    if (!PartFile::replace(ready, finalPath, error, &renamed)) {
        *failure = WriteFailure::fromErrno(errno);
        withdraw(renamed ? finalPath : ready);
        return false;
    }
    return true;
}

} // namespace

QString prefix() { return kPrefix; }

QString readyOf(const QString& finalPath) { return finalPath + kReady; }

bool removeOthers(const QString& folder, const QString& keep, const QString& keepToo, QString* error)
{
    const QString a = absolute(keep);
    const QString b = absolute(keepToo);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    int left = 0;
    int firstError = 0;
    for (const QFileInfo& e : entries) {
        if (!isPackageEntry(e.fileName()) || e.absoluteFilePath() == a || e.absoluteFilePath() == b)
            continue;
        errno = 0;
        const bool gone = e.isDir() && !e.isSymLink() ? QDir(e.absoluteFilePath()).removeRecursively()
                                                        : ::unlink(QFile::encodeName(e.absoluteFilePath()).constData()) == 0;
        if (!gone) {
            // A folder's removal names no error of its own.
            const int why = errno ? errno : EIO;
            qWarning().noquote() << "update: cannot remove" << e.absoluteFilePath() << ":" << systemWords(why);
            if (isNeverInstalled(e.fileName()))
                continue;
            if (left++ == 0) {
                firstError = why;
                if (error)
                    *error = QStringLiteral("the update package %1 cannot be removed: %2")
                                 .arg(e.absoluteFilePath(), systemWords(why));
            }
            continue;
        }
        FileSteps::passed("pending package: another one removed");
    }
    errno = firstError;
    return left == 0;
}

bool place(const QString& part, const QString& finalPath, QString* error, WriteFailure* failure)
{
    WriteFailure ignored;
    WriteFailure& why = failure ? *failure : ignored;
    const QString ready = readyOf(finalPath);
    bool renamed = false;
    // From here on the package is whole under a name the start recognises.
    if (!PartFile::replace(part, ready, error, &renamed)) {
        why = WriteFailure::fromErrno(errno);
        if (renamed)
            withdraw(ready);
        return false;
    }
    return finish(ready, finalPath, error, &why);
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
    WriteFailure failure;
    if (!finish(readyPath, finalPath, &error, &failure))
        qCritical().noquote() << "start-up: the update package" << finalPath << "does not become pending:" << error;
}

} // namespace PendingPackage
