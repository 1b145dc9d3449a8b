#include "platform/SmallFile.h"

#include "platform/FileSteps.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

namespace SmallFile {

bool write(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions)
{
    QSaveFile f(path);
    const bool opened = f.open(QIODevice::WriteOnly) && (!permissions || f.setPermissions(permissions));
    const bool written = opened && f.write(data) == data.size();
    if (written)
        FileSteps::passed("small file: temporary written");
    if (!written || !f.commit()) {
        qCritical().noquote() << QStringLiteral("%1 cannot be written: %2").arg(path, f.errorString());
        return false;
    }
    syncFolder(QFileInfo(path).absolutePath());
    FileSteps::passed("small file: renamed");
    return true;
}

int removeOrphanTemporaries(const QString& path)
{
    // The temporaries of write() are named "<file>.XXXXXX".
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    const QRegularExpression pattern(QStringLiteral("^%1\\.[A-Za-z0-9]{6}$")
                                         .arg(QRegularExpression::escape(info.fileName())));
    int removed = 0;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (!pattern.match(name).hasMatch())
            continue;
        if (QFile::remove(folder.filePath(name))) {
            ++removed;
            qWarning().noquote() << "removed the unfinished temporary file" << folder.filePath(name);
        } else {
            qWarning().noquote() << "the unfinished temporary file" << folder.filePath(name) << "cannot be removed";
        }
    }
    return removed;
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace SmallFile
