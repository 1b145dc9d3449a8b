#pragma once
// Folders of the installer's tests: every entry of a tree as it stands
// (folders, files with their mode and bytes, links with their target),
// never following a link, and the differences between two such trees.

#include <QMap>
#include <QString>
#include <QStringList>

namespace InstallTrees {

// Relative path -> "folder 0755", "file 0644 <SHA-256 of the bytes>",
// "link -> <target>" or "other <mode>".
using Tree = QMap<QString, QString>;

// Every entry below `root`, hidden ones too; paths whose first part is in
// `leaveOut` are left out.
Tree snapshot(const QString& root, const QStringList& leaveOut = {});

// One line for every path where `want` and `got` differ, "" when none.
QString differences(const Tree& want, const Tree& got);

// Runs `program` with `args` in `folder`; its exit status, -1 when it did
// not start or end. Its standard error output goes to `errors` when given.
int run(const QString& program, const QStringList& args, const QString& folder, QByteArray* errors = nullptr);

} // namespace InstallTrees
