#include "startup/LogArchive.h"

#include "platform/PlatformPaths.h"
#include "platform/SmallFile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
const QDir::Filters kAllFiles = QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// The archive number of a file name, -1 when the name has no numeric prefix.
qint64 archiveNumber(const QString& fileName)
{
    bool ok = false;
    const qint64 n = fileName.section(QLatin1Char('_'), 0, 0).toLongLong(&ok, 10);
    return ok ? n : -1;
}
} // namespace

int LogArchive::highestArchiveNumber(const QString& logDir)
{
    int highest = 0;
    const QStringList names = QDir(logDir).entryList({QStringLiteral("*.txt")}, kAllFiles, QDir::Time);
    for (const QString& name : names) {
        const QStringList parts = name.split(QLatin1Char('_'));
        if (parts.size() != 4)
            continue;
        bool ok = false;
        const int n = parts[0].toInt(&ok, 10);
        if (ok && n > highest)
            highest = n;
    }
    return highest;
}

bool LogArchive::archivePreviousRun(const QString& logDir)
{
    QDir dir(logDir);
    bool hadErrors = false;

    // The links glog keeps per severity. The info log is archived below; the
    // files behind the other links are removed first. The links themselves
    // stay until every file of the run has its archived name: the ".ERROR"
    // link is the only mark of a run with errors, and a start cut short
    // before the renames finds it again and still files the run as ERROR.
    const QFileInfoList entries = dir.entryInfoList(kAllFiles, QDir::Time);
    QFileInfoList links;
    for (const QFileInfo& link : entries) {
        if (!link.isSymLink())
            continue;
        links << link;
        const QString name = link.fileName();
        if (name.contains(QLatin1String(".ERROR")))
            hadErrors = true;
        if (name.contains(QLatin1String(".INFO")))
            continue;
        const QString target = link.symLinkTarget();
        if (target.isEmpty() || !QFileInfo::exists(target))
            continue;
        if (PlatformPaths::isInside(target, logDir))
            QFile::remove(target);
        else
            qWarning().noquote() << "log folder: link" << name << "points outside the log folder; only the link is removed";
    }

    int number = highestArchiveNumber(logDir);
    const QFileInfoList files = dir.entryInfoList(kAllFiles, QDir::Time);
    for (const QFileInfo& file : files) {
        if (file.isSymLink())
            continue;  // removed below, once the run's files are archived
        const QStringList parts = file.fileName().section(QLatin1Char('.'), 0, 0).split(QLatin1Char('_'));
        if (parts.size() == 4)
            continue;  // an archive
        if (parts.size() != 2) {
            QFile::remove(file.absoluteFilePath());
            continue;
        }
        const QString time = QDateTime::fromString(parts[1], QStringLiteral("yyyyMMdd-hhmmss"))
                                 .toString(QStringLiteral("yyyyMMdd_hhmmss"));
        ++number;
        const QString archived = QStringLiteral("%1_%2_%3.txt")
                                     .arg(number, 2, 10, QLatin1Char('0'))
                                     .arg(hadErrors ? QLatin1String("ERROR") : QLatin1String("LOG"), time);
        if (dir.exists(archived))
            QFile::remove(file.absoluteFilePath());
        else
            QFile::rename(file.absoluteFilePath(), dir.filePath(archived));
    }

    // The archived names reach the disk before the mark goes; the ".ERROR"
    // link goes last.
    SmallFile::syncFolder(dir.absolutePath());
    std::stable_partition(links.begin(), links.end(), [](const QFileInfo& link) {
        return !link.fileName().contains(QLatin1String(".ERROR"));
    });
    for (const QFileInfo& link : links)
        QFile::remove(link.absoluteFilePath());
    return hadErrors;
}

void LogArchive::tidyAtStart(const QString& logDir, const QString& stdoutDir)
{
    QDir().mkpath(logDir);
    QDir().mkpath(stdoutDir);
    archivePreviousRun(logDir);
    pruneArchives(logDir);
    pruneOldest(stdoutDir);
}

void LogArchive::pruneArchives(const QString& logDir, int keep)
{
    QFileInfoList files = QDir(logDir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    if (files.size() <= keep)
        return;
    // Archive numbers grow past two digits, so the name order is not the age
    // order ("100_…" sorts before "11_…"): order by the number itself.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const qint64 na = archiveNumber(a.fileName());
        const qint64 nb = archiveNumber(b.fileName());
        if (na != nb)
            return na < nb;
        return a.fileName() < b.fileName();
    });
    for (int i = 0; i < files.size() - keep; ++i)
        QFile::remove(files[i].absoluteFilePath());
}

void LogArchive::pruneOldest(const QString& dirPath, int keep)
{
    QFileInfoList files = QDir(dirPath).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    while (files.size() > keep) {
        QFile::remove(files.last().absoluteFilePath());
        files.removeLast();
    }
}
