/*
 * Asks stat() for the identity behind a path; any failure, not only absence, leaves exists false.
 */
#include "platform/FileId.h"

#include <QFile>

#include <sys/stat.h>

FileId FileId::of(const QString& path)
{
    struct stat st {};
    FileId id;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        id.exists = true;
        id.device = quint64(st.st_dev);
        id.inode = quint64(st.st_ino);
    }
    return id;
}
