#include "mainwindow/UpdateScript.h"

#include "platform/FileSteps.h"
#include "platform/SmallFile.h"
#include "platform/SystemPort.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace UpdateScript {

const char* const kName = "update.sh";
const char* const kRanName = "update.sh.~mm-ran";

namespace {

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The entry at `path` itself (a link not followed); false when nothing is there.
bool entry(const QByteArray& path, struct stat* st) { return ::lstat(path.constData(), st) == 0; }

// Removes `path` and flushes `folder`; false (logged with `what`) when the
// removal fails.
bool removeFlushed(const QByteArray& path, const QString& folder, const QString& what)
{
    if (::unlink(path.constData()) != 0) {
        qCritical().noquote() << QStringLiteral("%1 %2 cannot be removed: %3")
                                     .arg(what, QFile::decodeName(path), errorText(errno));
        return false;
    }
    if (!SmallFile::syncFolder(folder))
        qCritical().noquote() << QStringLiteral("the removal of %1 cannot be flushed to the disk").arg(QFile::decodeName(path));
    return true;
}

} // namespace

Outcome runOnce(const QString& folder)
{
    const QDir dir(folder);
    const QString script = dir.filePath(QLatin1String(kName));
    const QByteArray scriptPath = QFile::encodeName(script);
    const QByteArray ranPath = QFile::encodeName(dir.filePath(QLatin1String(kRanName)));
    struct stat st {};
    struct stat ran {};
    const bool hasRan = entry(ranPath, &ran);
    if (!entry(scriptPath, &st)) {
        // The script went, its record stayed (a cut, a removal that failed).
        if (hasRan)
            removeFlushed(ranPath, folder, QStringLiteral("the record of an update script run before"));
        return Outcome::None;
    }
    if (hasRan && ran.st_dev == st.st_dev && ran.st_ino == st.st_ino) {
        qCritical().noquote() << QStringLiteral("the update script %1 began to run at an earlier start (%2 names the "
                                                "same file): it is not run again, only removed")
                                     .arg(script, QLatin1String(kRanName));
        if (removeFlushed(scriptPath, folder, QStringLiteral("the update script")))
            removeFlushed(ranPath, folder, QStringLiteral("the record of the update script's run"));
        return Outcome::RanBefore;
    }
    if (hasRan && !removeFlushed(ranPath, folder, QStringLiteral("the record of an earlier update script's run"))) {
        qCritical().noquote() << "the update script" << script << "is not run at this start: its run cannot be recorded";
        return Outcome::NotRun;
    }
    // The record of this run first, on the disk: without it a start after a
    // removal that failed would run the script again.
    if (::link(scriptPath.constData(), ranPath.constData()) != 0) {
        qCritical().noquote() << QStringLiteral("the update script %1 is not run at this start: its run cannot be "
                                                "recorded as %2: %3")
                                     .arg(script, QLatin1String(kRanName), errorText(errno));
        return Outcome::NotRun;
    }
    QString why;
    if (!SmallFile::flushToDisk(folder, &why)) {
        qCritical().noquote() << QStringLiteral("the update script %1 is not run at this start: the record of its run "
                                                "cannot be flushed to the disk: %2")
                                     .arg(script, why);
        // Without the record on the disk the next start must run it.
        removeFlushed(ranPath, folder, QStringLiteral("the record of the update script's run"));
        return Outcome::NotRun;
    }
    FileSteps::passed("update script: its run recorded");
    qWarning().noquote() << "running the update script" << script;
    SystemPort& port = SystemPort::instance();
    const SystemResult r = port.exec(script, {});
    qWarning().noquote() << "update script ended with" << r.exitCode;
    port.exec(QStringLiteral("sync"), {});
    // The removal itself reaches the disk: a power cut later never brings
    // the script back to run again; where it fails, the record keeps it
    // from running again.
    if (removeFlushed(scriptPath, folder, QStringLiteral("the update script")))
        removeFlushed(ranPath, folder, QStringLiteral("the record of the update script's run"));
    else
        qCritical().noquote() << "the update script" << script << "is not run again: the next start removes it";
    return Outcome::Ran;
}

} // namespace UpdateScript
