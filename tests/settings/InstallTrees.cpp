#include "tests/settings/InstallTrees.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

namespace InstallTrees {

Tree snapshot(const QString& root, const QStringList& leaveOut)
{
    Tree tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        if (leaveOut.contains(rel.section(QLatin1Char('/'), 0, 0)))
            continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            tree[rel] = QStringLiteral("gone");
            continue;
        }
        const QString mode = QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        if (S_ISLNK(st.st_mode)) {
            tree[rel] = QStringLiteral("link -> ") + QFileInfo(path).symLinkTarget();
        } else if (S_ISDIR(st.st_mode)) {
            tree[rel] = QStringLiteral("folder ") + mode;
        } else if (S_ISREG(st.st_mode)) {
            QFile f(path);
            const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
            tree[rel] = QStringLiteral("file %1 %2")
                            .arg(mode, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        } else {
            tree[rel] = QStringLiteral("other ") + mode;
        }
    }
    return tree;
}

QString differences(const Tree& want, const Tree& got)
{
    QStringList lines;
    QStringList paths = want.keys() + got.keys();
    paths.removeDuplicates();
    paths.sort();
    for (const QString& p : paths) {
        if (want.value(p) != got.value(p))
            lines << QStringLiteral("%1: want \"%2\", got \"%3\"").arg(p, want.value(p, QStringLiteral("nothing")),
                                                                        got.value(p, QStringLiteral("nothing")));
    }
    return lines.join(QLatin1Char('\n'));
}

int run(const QString& program, const QStringList& args, const QString& folder, QByteArray* errors)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    if (!p.waitForStarted(-1) || !p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (errors)
        *errors = p.readAllStandardError();
    return p.exitCode();
}

} // namespace InstallTrees
