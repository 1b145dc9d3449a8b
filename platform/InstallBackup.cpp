#include "platform/InstallBackup.h"

#include "platform/Clock.h"
#include "platform/FileSteps.h"
#include "platform/PartFile.h"
#include "platform/SmallFile.h"
#include "platform/SystemPort.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>



namespace InstallBackup {

namespace {

constexpr int kBackupWaitMs = 30 * 60 * 1000;
const QString kArchive = QStringLiteral(".tar.gz");
const QString kOld = QStringLiteral(".old");

QString prefixOf(const QFileInfo& install) { return install.fileName() + QLatin1Char('-'); }

// The files beside the installation that belong to its back-ups.
QFileInfoList backupEntries(const QFileInfo& install)
{
    QFileInfoList out;
    const QString prefix = prefixOf(install);
    for (const QFileInfo& e : install.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (e.fileName().startsWith(prefix) && e.fileName().contains(kArchive))
            out << e;
    }
    return out;
}

bool isWholeName(const QFileInfo& e) { return e.fileName().endsWith(kArchive); }
bool isAside(const QFileInfo& e) { return e.fileName().endsWith(kArchive + kOld); }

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

QString make(const QString& installDir, QString* error)
{
    const QFileInfo install(installDir);
    if (!install.isDir()) {
        *error = QStringLiteral("%1 is no folder").arg(installDir);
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
        *error = QStringLiteral("back-up %1 not made (tar exit %2)").arg(temp).arg(tar.exitCode);
        QFile::remove(temp);
        return QString();
    }
    if (!SmallFile::flushToDisk(temp, error)) { // the data tar wrote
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
        if (!PartFile::replace(e.absoluteFilePath(), old, error)) {
            putBack(aside);
            QFile::remove(temp);
            return QString();
        }
        aside << old;
    }
    if (!PartFile::replace(temp, backup, error)) {
        putBack(aside);
        QFile::remove(temp);
        return QString();
    }
    removeOthers(installDir, backup);
    return backup;
}

void recover(const QString& installDir)
{
    const QFileInfo install(installDir);
    PartFile::removeLeftovers(install.absolutePath(), prefixOf(install));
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
