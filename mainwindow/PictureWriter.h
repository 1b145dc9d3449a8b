#pragma once
// Stores one picture taken over by the picture writer thread:
// - an NG or OK result picture goes into its camera's and detection's NG or
//   OK folder under "./alarmimage" as "<time>.jpg", an NG picture with a
//   failing region as "<region>_<time>.jpg"; the folder keeps gPicNumNG or
//   gPicNumOK pictures; a saved result picture is reported to the remote
//   monitor with {"camera", "detect", "result" 0 NG / 1 OK} and its path;
// - a raw picture of the cycle goes into "./originalimage/cammer<c><d>" as
//   "template<time>.bmp"; that folder keeps a fixed number of pictures, and
//   none is stored while the disk's free space is below a floor.
// A name already taken within the same second (or millisecond) gets "_2",
// "_3", ... so no picture replaces another. Runs on the writer thread only.

#include "mainwindow/PictureFolder.h"
#include "mainwindow/PictureQueue.h"

#include <QJsonObject>
#include <QString>

#include <functional>

class PictureWriter {
public:
    using Sender = std::function<void(const QJsonObject& picture, const QString& path)>;

    static constexpr int kOriginalsPerFolder = 100;
    static constexpr qint64 kOriginalsMinFreeBytes = 2LL * 1024 * 1024 * 1024;

    PictureWriter();

    // Where saved result pictures are reported; an empty function restores
    // the remote-monitor link (created when it does not exist yet).
    void setSender(Sender sender);
    void setOriginalLimits(int perFolder, qint64 minFreeBytes);

    // Saves the picture; returns its full path, or an empty string (logged)
    // when it was not saved.
    QString write(const PendingPicture& picture);

    static PictureFolder folderOf(const PendingPicture& picture);
    int limitOf(PictureKind kind) const;

private:
    QString baseName(const PendingPicture& picture) const;
    bool enoughSpace(const PictureFolder& folder);

    Sender sender_;
    int originalsPerFolder_ = kOriginalsPerFolder;
    qint64 minFreeBytes_ = kOriginalsMinFreeBytes;
    bool lowSpace_ = false;   // the last raw picture was refused for want of space
};
