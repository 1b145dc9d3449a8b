#pragma once
// The small files the program owns and replaces whole through
// SmallFile::write, in one list: a start removes the temporaries
// ("<file>.~mm-tmp-XXXXXX", TemporaryName) that a write cut short by a kill
// or a power loss left beside each of them, and nothing else.

#include <QString>
#include <QStringList>

namespace SmallFileList {

// Every owned small file: names relative to the working folder `workDir`,
// the network-card files in the netplan folder of PlatformPaths.
QStringList owned(const QString& workDir = QStringLiteral("."));

// Removes the temporaries a cut-short write left beside each owned file's
// name (a link there never followed), and beside the file a link at a name
// in the working folder points to only where that file lies in the working
// folder: nothing outside it is touched but the netplan records' own
// temporaries beside their names. Returns how many (each logged).
int removeTemporaries(const QString& workDir = QStringLiteral("."));

} // namespace SmallFileList
