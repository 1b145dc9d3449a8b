/*
 * Deletes the leftovers of interrupted writes directly inside one folder.
 */
#include "platform/LeftoverFiles.h"

#include "platform/SmallFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace LeftoverFiles {

int remove(const QString& folder, const QRegularExpression& name, const QString& what)
{
    const QDir dir(folder);
    int removed = 0;
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // The pattern may match anywhere in the name, so it needs its own anchors to spare longer
        // names.
        if (!name.match(entry).hasMatch())
            continue;
        const QString path = dir.filePath(entry);
        if (QFile::remove(path)) {
            ++removed;
            qWarning().noquote() << "removed the unfinished" << what << path;
        } else {
            qWarning().noquote() << "the unfinished" << what << path << "cannot be removed";
        }
    }
    // One sync after the loop covers all removals, and is skipped when nothing changed.
    if (removed > 0)
        SmallFile::syncFolder(dir.absolutePath());
    return removed;
}

} // namespace LeftoverFiles
