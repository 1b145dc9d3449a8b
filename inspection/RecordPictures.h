#pragma once
// The OK/NG record picture that the region editor's picture browser shows
// (image sources 3 and 4): the camera views paint it with its caption. The
// browser fills it; one per process.

#include <QImage>
#include <QString>

struct RecordPictures {
    QString pictureName; // file name without ".jpg"
    QImage picture;
    int pictureCamera = 0;
    int pictureDetection = 0;
    int pictureCount = 0;
    int pictureOK = 0;
    int pictureIndex = 0; // 0 = newest
};

RecordPictures& recordPictures();
