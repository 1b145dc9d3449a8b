/*
 * Makes a temporary folder the working directory of the whole process and resets PlatformPaths
 * after each change of directory. The file helpers resolve their relative paths against that
 * folder, not against the working directory, so they still work if a test changes it.
 */
#include "tests/support/ScopedInstallDir.h"

#include "platform/PlatformPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

ScopedInstallDir::ScopedInstallDir() : dir_(QDir::temp().filePath(QStringLiteral("mouldmon-XXXXXX")))
{
    previous_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    PlatformPaths::instance().resetToDefaults();
}

ScopedInstallDir::~ScopedInstallDir()
{
    // The folder is left here because dir_ removes it after this body has run.
    QDir::setCurrent(previous_);
    PlatformPaths::instance().resetToDefaults();
}

bool ScopedInstallDir::write(const QString& rel, const QByteArray& data) const
{
    const QString p = file(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray ScopedInstallDir::read(const QString& rel) const
{
    QFile f(file(rel));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString ScopedInstallDir::sourceDir()
{
    const QString env = qEnvironmentVariable("MOULDMON_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(MOULDMON_SOURCE_DIR_DEFAULT) : env;
}

bool ScopedInstallDir::copyFromSource(const QString& srcRel, const QString& destRel) const
{
    const QString src = QDir(sourceDir()).filePath(srcRel);
    const QString dst = file(destRel);
    QFileInfo info(src);
    if (info.isFile()) {
        QDir().mkpath(QFileInfo(dst).absolutePath());
        // QFile::copy refuses to overwrite, so an existing target goes first.
        QFile::remove(dst);
        return QFile::copy(src, dst);
    }
    if (!info.isDir())
        return false;
    // Only files are visited: empty subfolders are not made, and a folder without files still
    // gives true.
    QDirIterator it(src, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString s = it.next();
        // The path below the source folder is kept: sub/a.txt in src lands at sub/a.txt in dst.
        const QString d = QDir(dst).filePath(QDir(src).relativeFilePath(s));
        QDir().mkpath(QFileInfo(d).absolutePath());
        QFile::remove(d);
        if (!QFile::copy(s, d))
            return false;
    }
    return true;
}
