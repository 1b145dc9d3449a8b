#pragma once
// The list of parameter groups as every part of the program sees it: the
// folders of "<workDir>/paraGroup" in name order (hidden folders, which the
// group operations use for their unfinished work, are no groups), read only
// when the groups folder passes the same link check every group operation
// makes. Parameter 307 (kept in sysadd.txt) is a position in this list.

#include <QString>
#include <QStringList>

namespace ParaGroupList {

// The factory group.
extern const QString kDefaultGroup; // "default"

// The groups in name order; none when the groups folder is a link or lies
// outside the installation folder. `report` logs such a folder.
QStringList names(const QString& workDir = QStringLiteral("."), bool report = true);

// The group at `position`, "" when there is none there.
QString at(int position, const QString& workDir = QStringLiteral("."), bool report = true);

// The position that names the group in use once the list has changed to
// `list`: the position of `inUse`, or of the factory group when `inUse` is
// gone, or -1 (no group) when that is gone too.
int positionAfterChange(const QStringList& list, const QString& inUse);

} // namespace ParaGroupList
