#include "platform/InstallBackup.h"

#include "platform/Clock.h"
#include "platform/FileSteps.h"
#include "platform/LeftoverFiles.h"
#include "platform/PartFile.h"
#include "platform/SmallFile.h"
#include "platform/SystemPort.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

namespace InstallBackup {

namespace {

constexpr int kBackupWaitMs = 30 * 60 * 1000;
const QString kArchive = QStringLiteral(".tar.gz");
const QString kOld = QStringLiteral(".old");
const QString kPart = QStringLiteral(".part");

QString prefixOf(const QFileInfo& install) { return install.fileName() + QLatin1Char('-'); }

// "<installation name>-yyyy-MM-dd-hh:mm:ss.tar.gz" (not anchored).
QString wholeExpression(const QFileInfo& install)
{
    return QRegularExpression::escape(prefixOf(install))
        + QStringLiteral("\\d{4}-\\d{2}-\\d{2}-\\d{2}:\\d{2}:\\d{2}\\.tar\\.gz");
}

// The whole names of a back-up, its part and one set aside.
QRegularExpression ownShape(const QFileInfo& install)
{
    return QRegularExpression(QStringLiteral("^%1(\\.part|\\.old)?$").arg(wholeExpression(install)));
}

// The files beside the installation that belong to its back-ups.
QFileInfoList backupEntries(const QFileInfo& install)
{
    QFileInfoList out;
    const QRegularExpression own = ownShape(install);
    for (const QFileInfo& e : install.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (own.match(e.fileName()).hasMatch())
            out << e;
    }
    return out;
}

// tar's own words and its exit code.
QString tarReport(const SystemResult& tar, const WriteFailure& failure)
{
    if (tar.timedOut)
        return QStringLiteral("tar did not end within %1 minutes").arg(kBackupWaitMs / 60000);
    const QString words = failure.message.isEmpty() ? QStringLiteral("tar gave no message") : failure.message;
    return QStringLiteral("%1 (tar exit %2)").arg(words).arg(tar.exitCode);
}

bool isWholeName(const QFileInfo& e) { return e.fileName().endsWith(kArchive); }
bool isAside(const QFileInfo& e) { return e.fileName().endsWith(kArchive + kOld); }

// Why a step failed, for the operator by the error number, in the step's
// own words for the log.
WriteFailure failureOf(int errorNumber, const QString& words)
{
    WriteFailure f = WriteFailure::fromErrno(errorNumber);
    f.message = words;
    return f;
}

// A new back-up that does not take the earlier one's place goes again.
void discard(const QString& path)
{
    if (!QFile::remove(path)) {
        qCritical().noquote() << "back-up: cannot remove" << path;
        return;
    }
    if (!SmallFile::syncFolder(QFileInfo(path).absolutePath()))
        qCritical().noquote() << "back-up: the folder of" << path << "cannot be flushed to the disk";
}

// Back-ups set aside are given their names back.
void putBack(const QStringList& aside)
{
    for (const QString& old : aside) {
        QString error;
        if (!PartFile::replace(old, old.chopped(kOld.size()), &error))
            qCritical().noquote() << "back-up:" << error;
    }
}

} // namespace

void removeOthers(const QString& installDir, const QString& keep)
{
    const QString kept = keep.isEmpty() ? QString() : QFileInfo(keep).absoluteFilePath();
    for (const QFileInfo& e : backupEntries(QFileInfo(installDir))) {
        if (e.absoluteFilePath() == kept)
            continue;
        if (!QFile::remove(e.absoluteFilePath())) {
            qWarning().noquote() << "back-up: cannot remove" << e.absoluteFilePath();
            continue;
        }
        FileSteps::passed("back-up: an earlier one removed");
    }
}

QString make(const QString& installDir, QString* error, WriteFailure* failure)
{
    WriteFailure ignored;
    WriteFailure& why = failure ? *failure : ignored;
    const QFileInfo install(installDir);
    if (!install.isDir()) {
        *error = QStringLiteral("%1 is no folder").arg(installDir);
        why = WriteFailure{WriteFailure::Reason::Other, *error};
        return QString();
    }
    const QString parent = install.absolutePath();
    const QString stamp = Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd-hh:mm:ss"));
    const QString backup = QDir(parent).filePath(prefixOf(install) + stamp + kArchive);
    const QString temp = PartFile::of(backup);
    QFile::remove(temp);
    const SystemResult tar = SystemPort::instance().exec(
        QStringLiteral("tar"),
        {QStringLiteral("-zcf"), temp, QStringLiteral("-C"), parent, QStringLiteral("--exclude=newupdate*"),
         install.fileName()},
        kBackupWaitMs);
    // Exit code 1: a file changed while it was read (a log); the archive is whole.
    if ((tar.exitCode != 0 && tar.exitCode != 1) || tar.timedOut || QFileInfo(temp).size() <= 0) {
        why = WriteFailure::fromMessage(tar.errorOutput);
        *error = QStringLiteral("back-up %1 not made: %2").arg(temp, tarReport(tar, why));
        QFile::remove(temp);
        return QString();
    }
    if (!SmallFile::flushToDisk(temp, error)) { // the data tar wrote
        why = WriteFailure::fromMessage(error->toLocal8Bit());
        QFile::remove(temp);
        return QString();
    }
    // The earlier back-ups step aside under names the start recognises, so
    // that one whole back-up keeps a back-up's name until the new one has it.
    QStringList aside;
    for (const QFileInfo& e : backupEntries(install)) {
        if (!isWholeName(e))
            continue;
        const QString old = e.absoluteFilePath() + kOld;
        bool renamed = false;
        // A rename whose folder the disk does not flush is no step made: a
        // power loss may take it back.
        if (!PartFile::replace(e.absoluteFilePath(), old, error, &renamed)) {
            why = failureOf(errno, *error);
            if (renamed)
                aside << old;
            putBack(aside);
            QFile::remove(temp);
            return QString();
        }
        aside << old;
    }
    bool renamed = false;
    if (!PartFile::replace(temp, backup, error, &renamed)) {
        why = failureOf(errno, *error);
        if (renamed)
            discard(backup);
        else
            QFile::remove(temp);
        putBack(aside);
        return QString();
    }
    removeOthers(installDir, backup);
    return backup;
}

void recover(const QString& installDir)
{
    const QFileInfo install(installDir);
    // A part only of the back-up's own shape: a neighbour's or an operator's
    // file beside the installation stays.
    LeftoverFiles::remove(install.absolutePath(),
                          QRegularExpression(QStringLiteral("^%1%2$")
                                                 .arg(wholeExpression(install), QRegularExpression::escape(kPart))),
                          QStringLiteral("back-up"));
    const QFileInfoList entries = backupEntries(install);
    bool whole = false;
    for (const QFileInfo& e : entries)
        whole = whole || isWholeName(e);
    for (const QFileInfo& e : entries) {
        if (!isAside(e))
            continue;
        const QString path = e.absoluteFilePath();
        if (whole) {
            qWarning().noquote() << "start-up: removing the earlier back-up" << path << "a new one replaced";
            if (!QFile::remove(path))
                qWarning().noquote() << "start-up: cannot remove" << path;
            continue;
        }
        qWarning().noquote() << "start-up: the back-up" << path << "takes its name back; the new one was not made";
        QString error;
        if (!PartFile::replace(path, path.chopped(kOld.size()), &error))
            qCritical().noquote() << "start-up:" << error;
    }
}

} // namespace InstallBackup
