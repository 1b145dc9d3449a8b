#include "mainwindow/UpdateScript.h"

#include "platform/Clock.h"
#include "platform/FileSteps.h"
#include "platform/SmallFile.h"
#include "platform/SystemPort.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace UpdateScript {

const char* const kName = "update.sh";
const char* const kRanName = "update.sh.~mm-ran";
const char* const kRanAgainName = "update.sh.~mm-ran-again";

namespace {

// The script's removal after a run is tried this many times, this long apart.
constexpr int kRemovals = 3;
constexpr int kRemovalPauseMs = 200;

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The names of the script and of its records in one folder.
struct Names {
    QString folder;
    QByteArray script;
    QByteArray ran;
    QByteArray ranAgain;
};

// Whether the entry at `path` itself (a link not followed) is the file `st`.
bool sameFile(const QByteArray& path, const struct stat& st)
{
    struct stat other {};
    return ::lstat(path.constData(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
}

bool there(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// Flushes the folder's entries; false (logged with `what`) when it cannot.
bool flushed(const Names& n, const QString& what)
{
    QString why;
    if (SmallFile::flushToDisk(n.folder, &why))
        return true;
    qCritical().noquote() << QStringLiteral("%1 cannot be flushed to the disk: %2").arg(what, why);
    return false;
}

// Removes `path` (flushed) where it is there; false (logged) when it stays.
bool removed(const Names& n, const QByteArray& path)
{
    if (!there(path))
        return true;
    if (::unlink(path.constData()) != 0) {
        qCritical().noquote() << QStringLiteral("%1 cannot be removed: %2").arg(QFile::decodeName(path), errorText(errno));
        return false;
    }
    flushed(n, QStringLiteral("the removal of %1").arg(QFile::decodeName(path)));
    return true;
}

// Renames the record `from` to the record of a second run, flushed; false
// (logged) when that is not on the disk.
bool recordAgain(const Names& n, const QByteArray& from)
{
    if (std::rename(from.constData(), n.ranAgain.constData()) != 0) {
        qCritical().noquote() << QStringLiteral("%1 cannot be renamed %2: %3")
                                     .arg(QFile::decodeName(from), QFile::decodeName(n.ranAgain), errorText(errno));
        return false;
    }
    return flushed(n, QStringLiteral("the record %1").arg(QFile::decodeName(n.ranAgain)));
}

// Runs the script, its run recorded as `record`, and removes both.
void run(const Names& n, const QByteArray& record)
{
    const QString script = QFile::decodeName(n.script);
    qWarning().noquote() << "running the update script" << script;
    SystemPort& port = SystemPort::instance();
    const SystemResult r = port.exec(script, {});
    qWarning().noquote() << "update script ended with" << r.exitCode;
    port.exec(QStringLiteral("sync"), {});
    // The removal itself reaches the disk: a power cut later never brings
    // the script back to run again.
    for (int attempt = 1; attempt <= kRemovals; ++attempt) {
        if (removed(n, n.script)) {
            removed(n, record);
            return;
        }
        if (attempt < kRemovals)
            Clock::instance().sleepMs(kRemovalPauseMs);
    }
    // It stays: the record of a second run keeps any later start from
    // running it again (where the disk takes that).
    if (record != n.ranAgain && recordAgain(n, record))
        qCritical().noquote() << "the update script" << script << "stays, but is not run again: a later start removes it";
    else if (record != n.ranAgain)
        qCritical().noquote() << "the update script" << script
                              << "stays, and the disk refuses to record its run: a later start may run it once more";
}

// Logs that the script waits for a start that can record its run.
Outcome notRun(const QString& script)
{
    qCritical().noquote() << "the update script" << script << "is not run at this start: its run cannot be recorded";
    return Outcome::NotRun;
}

} // namespace

Outcome runOnce(const QString& folder)
{
    const QDir dir(folder);
    const Names n{folder, QFile::encodeName(dir.filePath(QLatin1String(kName))),
                  QFile::encodeName(dir.filePath(QLatin1String(kRanName))),
                  QFile::encodeName(dir.filePath(QLatin1String(kRanAgainName)))};
    const QString script = QFile::decodeName(n.script);
    struct stat st {};
    if (::lstat(n.script.constData(), &st) != 0) {
        // The script went, a record of its run stayed (a cut, a removal that failed).
        removed(n, n.ran);
        removed(n, n.ranAgain);
        return Outcome::None;
    }
    if (sameFile(n.ranAgain, st)) {
        qCritical().noquote() << QStringLiteral("the update script %1 began to run at two earlier starts: it is not run "
                                                "again, only removed")
                                     .arg(script);
        if (removed(n, n.script))
            removed(n, n.ranAgain);
        return Outcome::RanBefore;
    }
    if (sameFile(n.ran, st)) {
        qCritical().noquote() << QStringLiteral("the update script %1 began to run at an earlier start and was not removed "
                                                "(a cut while it ran): it runs once more")
                                     .arg(script);
        if (!removed(n, n.ranAgain) || !recordAgain(n, n.ran))
            return notRun(script);
        FileSteps::passed("update script: its second run recorded");
        run(n, n.ranAgain);
        return Outcome::RanAgain;
    }
    // Records of an earlier file go; this file's first run is recorded, on
    // the disk, before it runs.
    if (!removed(n, n.ran) || !removed(n, n.ranAgain))
        return notRun(script);
    if (::link(n.script.constData(), n.ran.constData()) != 0) {
        qCritical().noquote() << QStringLiteral("%1 cannot be made: %2").arg(QLatin1String(kRanName), errorText(errno));
        return notRun(script);
    }
    if (!flushed(n, QStringLiteral("the record %1").arg(QLatin1String(kRanName)))) {
        // Without the record on the disk the next start runs it as new.
        removed(n, n.ran);
        return notRun(script);
    }
    FileSteps::passed("update script: its run recorded");
    run(n, n.ran);
    return Outcome::Ran;
}

} // namespace UpdateScript
