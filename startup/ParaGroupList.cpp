/*
 * Reads the group folders afresh on each call, so a position holds only until a group is added,
 * removed or renamed.
 */
#include "startup/ParaGroupList.h"

#include "startup/ParaGroupSwap.h"

#include <QDir>

namespace ParaGroupList {

const QString kDefaultGroup = QStringLiteral("default");

QStringList names(const QString& workDir, bool report)
{
    const QString groups = ParaGroupSwap::groupsFolder(workDir);
    if (!ParaGroupSwap::groupsFolderSafe(groups, report))
        return {};
    return QDir(groups).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QString at(int position, const QString& workDir, bool report)
{
    const QStringList list = names(workDir, report);
    return position >= 0 && position < list.size() ? list.at(position) : QString();
}

int positionAfterChange(const QStringList& list, const QString& inUse)
{
    // An empty name skips the search and falls back like a missing one: with the list "a",
    // "default" and "b" gone, the result is 1.
    const int kept = inUse.isEmpty() ? -1 : list.indexOf(inUse);
    return kept >= 0 ? kept : list.indexOf(kDefaultGroup);
}

} // namespace ParaGroupList
