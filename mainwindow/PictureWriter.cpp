/*
 * Takes one waiting picture through to its file. write() checks the limit, the folder and, for raw
 * pictures, the disk space, then prunes, picks a name, saves and reports; a failure at any step
 * before the report except pruning ends the call with an empty path. The picture's kind selects
 * folder, limit and base name through folderOf(), limitOf() and baseName(). The settings and the
 * low-space flag have no lock, so they must stay with one thread.
 */
#include "mainwindow/PictureWriter.h"

#include "records/ZAF_NETMN.h"
#include "startup/Globals.h"

#include <QDebug>
#include <QStorageInfo>
#include <QThread>

namespace {

void sendToLink(const QJsonObject& picture, const QString& path)
{
    ZAF_NETMN::getInstance()->sndAlarmPicture(picture, path);
}

} // namespace

PictureWriter::PictureWriter() : sender_(sendToLink) {}

void PictureWriter::setSender(Sender sender)
{
    // An empty function is replaced by the default link, so sender_ stays callable.
    sender_ = sender ? std::move(sender) : Sender(sendToLink);
}

void PictureWriter::setOriginalLimits(int perFolder, qint64 minFreeBytes)
{
    // A number of 0 or less stops raw pictures from being stored, see write().
    originalsPerFolder_ = perFolder;
    minFreeBytes_ = minFreeBytes;
}

PictureFolder PictureWriter::folderOf(const PendingPicture& picture)
{
    if (picture.kind == PictureKind::Original)
        return PictureFolder::original(picture.camera, picture.detect);
    // The enum's values for NG and OK are the kind numbers that result() expects.
    return PictureFolder::result(picture.camera, picture.detect, int(picture.kind));
}

int PictureWriter::limitOf(PictureKind kind) const
{
    switch (kind) {
    case PictureKind::NG:
        return gPicNumNG;
    case PictureKind::OK:
        return gPicNumOK;
    case PictureKind::Original:
        break;
    }
    return originalsPerFolder_;
}

QString PictureWriter::baseName(const PendingPicture& picture) const
{
    if (picture.kind == PictureKind::Original)
        return QStringLiteral("template") + PictureFolder::originalTimeName(picture.time);
    const QString time = PictureFolder::resultTimeName(picture.time);
    // A first failing region 3 gives a name such as 3_2024-05-01_08.30.00; with 0 the time stands
    // alone.
    if (picture.kind == PictureKind::NG && picture.failIndex > 0)
        return QStringLiteral("%1_%2").arg(picture.failIndex).arg(time);
    return time;
}

bool PictureWriter::enoughSpace(const PictureFolder& folder)
{
    const QStorageInfo storage(folder.absolutePath());
    // Free space that cannot be determined becomes -1 and counts as enough, so it does not stop
    // the storing.
    const qint64 available = storage.isValid() ? storage.bytesAvailable() : -1;
    const bool enough = available < 0 || available >= minFreeBytes_;
    // Logged only when the state changes, not for each refused picture.
    if (!enough && !lowSpace_)
        qWarning().noquote() << QStringLiteral("raw pictures are not stored while the disk has less than %1 MB free (%2 MB)")
                                    .arg(minFreeBytes_ / (1024 * 1024))
                                    .arg(available / (1024 * 1024));
    else if (enough && lowSpace_)
        qInfo().noquote() << "raw pictures are stored again: the disk has room";
    lowSpace_ = !enough;
    return enough;
}

QString PictureWriter::write(const PendingPicture& picture)
{
    if (picture.image.isNull()) {
        qWarning().noquote() << "picture writer: the" << picture.describe() << "is empty";
        return QString();
    }
    const int limit = limitOf(picture.kind);
    // Has to come before prune(): with a limit of 0 it would delete every picture in the folder,
    // and this one would still be saved.
    if (limit <= 0) {
        qInfo().noquote() << "picture writer: no pictures are kept in this folder; the" << picture.describe()
                          << "is not stored";
        return QString();
    }
    const PictureFolder folder = folderOf(picture);
    if (!folder.ensureExists())
        return QString();
    if (picture.kind == PictureKind::Original && !enoughSpace(folder))
        return QString();

    // Room for this picture: the limit less one stay.
    folder.prune(limit - 1);
    // With a limit of 100 the pruning leaves 99, and this picture makes 100. The result of prune()
    // is not looked at, so an old picture that cannot be deleted does not hold up the new one.
    const QString path = folder.freePath(baseName(picture));
    if (!folder.save(picture.image, path))
        return QString();

    if (picture.isResult() && sender_) {
        QJsonObject report;
        // Camera and detection are reported counting from 0, unlike the folder names in the path.
        report.insert(QStringLiteral("camera"), picture.camera);
        report.insert(QStringLiteral("detect"), picture.detect);
        report.insert(QStringLiteral("result"), picture.kind == PictureKind::OK ? 1 : 0);
        sender_(report, path);
    }
    return path;
}
