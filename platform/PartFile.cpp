#include "platform/PartFile.h"

#include "platform/FileSteps.h"
#include "platform/SmallFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace PartFile {

namespace {
const QString kSuffix = QStringLiteral(".part");
}

QString of(const QString& finalPath) { return finalPath + kSuffix; }

bool replace(const QString& part, const QString& finalPath, QString* error)
{
    // QFile::rename refuses an existing target; rename(2) replaces it in one step.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        *error = QStringLiteral("%1 cannot be renamed to %2: %3")
                     .arg(part, finalPath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    SmallFile::syncFolder(QFileInfo(finalPath).absolutePath());
    FileSteps::passed("part file: renamed over its name");
    return true;
}

int removeLeftovers(const QString& folder, const QString& prefix)
{
    const QDir dir(folder);
    int removed = 0;
    for (const QFileInfo& e : dir.entryInfoList({prefix + QLatin1Char('*') + kSuffix},
                                                QDir::Files | QDir::Hidden | QDir::System)) {
        if (QFile::remove(e.filePath())) {
            ++removed;
            qWarning().noquote() << "removed the unfinished file" << e.filePath() << "of a copy cut short";
        } else {
            qWarning().noquote() << "the unfinished file" << e.filePath() << "cannot be removed";
        }
    }
    return removed;
}

} // namespace PartFile
