#pragma once
// Runs a test in a fresh temporary installation folder: the folder becomes the
// working directory and is removed, with everything in it, afterwards.

#include <QDir>
#include <QString>
#include <QTemporaryDir>

class ScopedInstallDir {
public:
    ScopedInstallDir();
    ~ScopedInstallDir();
    ScopedInstallDir(const ScopedInstallDir&) = delete;
    ScopedInstallDir& operator=(const ScopedInstallDir&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& rel) const { return QDir(dir_.path()).filePath(rel); }

    // Writes a file below the folder, creating its parent folders.
    bool write(const QString& rel, const QByteArray& data) const;
    QByteArray read(const QString& rel) const;

    // Copies a file or folder of the source tree (relative to the project
    // root) into the installation folder.
    bool copyFromSource(const QString& srcRel, const QString& destRel) const;
    static QString sourceDir();

private:
    QTemporaryDir dir_;
    QString previous_;
};
