#pragma once
// The System V side of the screen-video share: keys, creation and removal of
// a share's segment and semaphore, the announcement's list of shares, and
// the frame format (I420 of the window's 32-bit BGRA pixels).
//
// Keys come from ftok over the key file of PlatformPaths ("/tmp" on the
// target): the segment's project id is the number written "100" followed by
// the share id, the semaphore's "200" followed by the share id.

#include "records/VideoShareInfo.h"

#include <QJsonArray>
#include <QMap>
#include <QString>

#include <opencv2/core/mat.hpp>

class QImage;

class VideoShare {
public:
    // Project id of a share's key: "100" or "200" followed by the id.
    static int projectId(int prefix, int id);
    // ftok of the key file; -1 when the file does not exist.
    static int key(const QString& keyFile, int prefix, int id);
    // The key file of this installation.
    static QString keyFile();

    // Bytes of one I420 frame.
    static int frameSize(int width, int height) { return width * height * 3 / 2; }

    // Creates (or reuses) the segment and semaphore of share `id` for
    // pictures of width x height and attaches the segment. A segment of the
    // key that is too small gives shmid -1; the semaphore is set to 1.
    static VideoShareInfo create(int id, int width, int height, const QString& keyFile = VideoShare::keyFile());
    // Removes the segment and the semaphore set of a share from the system;
    // the ids stay in the record. The segment itself goes once every
    // process has detached it.
    static void remove(VideoShareInfo& share);
    // Detaches this process from the share's segment.
    static void detach(VideoShareInfo& share);

    // The announcement's "memoryinfo": one object per share in ascending id.
    static QJsonArray memoryInfo(const QMap<int, VideoShareInfo>& shares);

    // The picture as I420 into `i420` (width * height * 3 / 2 bytes); false
    // (logged) for a null picture or odd sizes.
    static bool toI420(const QImage& picture, cv::Mat& i420);
};
