/*
 * Builds the paths and file names of stored pictures and does the folder's upkeep on disk. The two
 * factories set path, suffix and encoder format together, and the other methods work from these
 * three values with no further state. A caller that stores a picture has to run ensureExists(),
 * prune(), freePath() and save() in that order, since save() neither creates the folder nor looks
 * for a free name.
 */
#include "mainwindow/PictureFolder.h"

#include "platform/LeftoverFiles.h"
#include "platform/SmallFile.h"
#include "platform/TemporaryName.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QRegularExpression>

#include <algorithm>

PictureFolder PictureFolder::result(int camera, int detect, int kind)
{
    // Folder names count from 1 while the arguments count from 0: result(0, 1, 0) gives
    // ./alarmimage//camera1//detect2//NG. Any kind other than 0 counts as OK.
    const QString path = QStringLiteral("%1//camera%2//detect%3//%4")
                             .arg(QStringLiteral("./alarmimage"))
                             .arg(camera + 1)
                             .arg(detect + 1)
                             .arg(kind == 0 ? QStringLiteral("NG") : QStringLiteral("OK"));
    return PictureFolder(path, QStringLiteral("jpg"), "jpg");
}

PictureFolder PictureFolder::original(int camera, int detect)
{
    const QString path = QStringLiteral("./originalimage/cammer%1%2").arg(camera + 1).arg(detect + 1);
    return PictureFolder(path, QStringLiteral("bmp"), "bmp");
}

QString PictureFolder::resultTimeName(const QDateTime& time)
{
    // Dots take the place of colons, which Windows does not accept in file names.
    return time.toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
}

QString PictureFolder::originalTimeName(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
}

// Only the pointer to the format name is kept, so the text must outlive the folder and its copies;
// a string literal does.
PictureFolder::PictureFolder(const QString& path, const QString& suffix, const char* format)
    : path_(path), suffix_(suffix), format_(format)
{
}

QString PictureFolder::absolutePath() const
{
    return QDir(path_).absolutePath();
}

bool PictureFolder::ensureExists() const
{
    if (QDir(path_).mkpath(QStringLiteral(".")))
        return true;
    qWarning().noquote() << "picture folder" << absolutePath() << "cannot be created";
    return false;
}

int PictureFolder::removeUnfinished() const
{
    // The temporary of save(): a picture's name with the marker of
    // TemporaryName.
    const QRegularExpression temporary(QLatin1Char('^')
                                       + TemporaryName::expression(QStringLiteral(".+\\.")
                                                                   + QRegularExpression::escape(suffix_))
                                       + QLatin1Char('$'));
    return LeftoverFiles::remove(path_, temporary, QStringLiteral("picture"));
}

int PictureFolder::prune(int keep) const
{
    const QDir dir(path_);
    if (!dir.exists()) {
        qWarning().noquote() << "picture folder" << absolutePath() << "cannot be listed";
        return -1;
    }
    // Hidden pictures count towards the limit too.
    QFileInfoList files = dir.entryInfoList({QStringLiteral("*.") + suffix_}, QDir::Files | QDir::Hidden);
    // A negative number would become the first index of the loop below; as 0 it deletes every
    // picture.
    keep = std::max(keep, 0);
    if (files.size() <= keep)
        return 0;
    // Newest first; names carry the time, so they order pictures of the same
    // modification time.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified();
        const QDateTime tb = b.lastModified();
        if (ta != tb)
            return ta > tb;
        return a.fileName() > b.fileName();
    });
    int deleted = 0;
    bool failed = false;
    // With keep 99 and 101 pictures, indexes 99 and 100 go, the two oldest. A failed delete does
    // not end the loop, but the result is then -1 even if others were deleted.
    for (int i = keep; i < files.size(); ++i) {
        if (QFile::remove(files[i].absoluteFilePath())) {
            ++deleted;
        } else {
            failed = true;
            qWarning().noquote() << "picture" << files[i].absoluteFilePath() << "cannot be deleted";
        }
    }
    return failed ? -1 : deleted;
}

QString PictureFolder::freePath(const QString& base) const
{
    // Only looks for a name and reserves nothing: two calls with the same base before a save give
    // the same path.
    const QDir dir(absolutePath());
    QString path = dir.filePath(base + QLatin1Char('.') + suffix_);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1_%2.%3").arg(base).arg(n).arg(suffix_));
    return path;
}

bool PictureFolder::save(const QImage& picture, const QString& fullPath) const
{
    // Encoding into memory first means that a picture that cannot be encoded touches no file.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format_);
    if (!writer.write(picture)) {
        qWarning().noquote() << "picture" << fullPath << "cannot be encoded:" << writer.errorString();
        return false;
    }
    buffer.close();
    // Through a marked temporary renamed over the name (logged on failure).
    return SmallFile::write(fullPath, encoded);
}
