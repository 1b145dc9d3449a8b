/*
 * Sets up the shared memory and semaphore through which another process can read video frames, and
 * converts pictures to the format of those frames. create fills a record whose ids stay -1 for
 * whatever could not be made; detach gives up this process's mapping, and remove deletes the
 * system objects by the ids in the record.
 */
#include "records/VideoShare.h"

#include "platform/PlatformPaths.h"

#include <QDebug>
#include <QFile>
#include <QImage>
#include <QJsonObject>

#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cstring>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

// The digits are joined, not added: prefix 100 and id 3 give 1003. ftok uses only the low 8 bits
// of the number, here 235.
int VideoShare::projectId(int prefix, int id)
{
    return QStringLiteral("%1%2").arg(prefix).arg(id).toInt();
}

int VideoShare::key(const QString& keyFile, int prefix, int id)
{
    return int(ftok(QFile::encodeName(keyFile).constData(), projectId(prefix, id)));
}

QString VideoShare::keyFile() { return PlatformPaths::instance().ftokPath(); }

VideoShareInfo VideoShare::create(int id, int width, int height, const QString& keyFile)
{
    VideoShareInfo share;
    share.cameraid = id;
    share.width = width;
    share.height = height;
    share.size = frameSize(width, height);
    share.fps = 20;

    const int shmKey = key(keyFile, 100, id);
    if (shmKey == -1 || share.size <= 0) {
        qWarning() << "zafbug: no video segment for share" << id << "of" << width << "x" << height << "with key file"
                   << keyFile;
    } else {
        // IPC_CREAT without IPC_EXCL takes over a segment that already exists under the key, for
        // example one left by an earlier run.
        share.shmid = shmget(key_t(shmKey), size_t(share.size), IPC_CREAT | 0666);
        if (share.shmid < 0) {
            qWarning() << "zafbug: video segment of share" << id << "cannot be made:" << std::strerror(errno);
            share.shmid = -1;
        } else {
            void* at = shmat(share.shmid, nullptr, 0);
            // shmat reports failure with the address -1, not with null. The shmid is kept in that
            // case, so remove can still delete the segment, while the null shmAddress keeps
            // UpdateMemory from writing.
            if (at == reinterpret_cast<void*>(-1))
                qWarning() << "zafbug: video segment" << share.shmid << "cannot be attached:" << std::strerror(errno);
            else
                share.shmAddress = at;
        }
    }

    // The semaphore is attempted even when the segment failed; users of the record have to check
    // both ids.
    const int semKey = key(keyFile, 200, id);
    share.semObject = QSharedPointer<CNT_Semaphore>::create(semKey);
    share.semid = semKey == -1 ? -1 : share.semObject->create_sem(1);
    if (share.semid < 0)
        share.semid = -1;
    return share;
}

void VideoShare::remove(VideoShareInfo& share)
{
    if (share.shmid != -1 && shmctl(share.shmid, IPC_RMID, nullptr) != 0)
        qWarning() << "zafbug: video segment" << share.shmid << "cannot be removed:" << std::strerror(errno);
    // A record without a usable semaphore object can still carry a semid, which is then removed by
    // a direct system call.
    if (share.semObject && share.semObject->semId != -1)
        share.semObject->remove();
    else if (share.semid != -1)
        semctl(share.semid, 0, IPC_RMID);
}

void VideoShare::detach(VideoShareInfo& share)
{
    if (share.shmAddress)
        shmdt(share.shmAddress);
    share.shmAddress = nullptr;
}

QJsonArray VideoShare::memoryInfo(const QMap<int, VideoShareInfo>& shares)
{
    QJsonArray list;
    for (const VideoShareInfo& s : shares) {
        QJsonObject o;
        o.insert(QStringLiteral("shmid"), s.shmid);
        o.insert(QStringLiteral("semid"), s.semid);
        o.insert(QStringLiteral("cameraid"), s.cameraid);
        o.insert(QStringLiteral("size"), s.size);
        o.insert(QStringLiteral("width"), s.width);
        o.insert(QStringLiteral("height"), s.height);
        o.insert(QStringLiteral("fps"), s.fps);
        list.append(o);
    }
    return list;
}

bool VideoShare::toI420(const QImage& picture, cv::Mat& i420)
{
    // I420 stores colour at half the width and half the height, so both sizes must be even.
    if (picture.isNull() || picture.width() % 2 || picture.height() % 2)
        return false;
    // 32-bit pixels are blue, green, red, alpha in memory on this machine.
    QImage bgra = picture;
    if (bgra.format() != QImage::Format_RGB32 && bgra.format() != QImage::Format_ARGB32
        && bgra.format() != QImage::Format_ARGB32_Premultiplied)
        bgra = bgra.convertToFormat(QImage::Format_RGB32);
    // The matrix only borrows the pixels of bgra, which must outlive it; constBits avoids a deep
    // copy of the image. The row length is passed because rows may be padded.
    const cv::Mat view(bgra.height(), bgra.width(), CV_8UC4, const_cast<uchar*>(bgra.constBits()),
                       size_t(bgra.bytesPerLine()));
    // Allocates i420 as a single-channel matrix of one and a half times the height: 1920 x 1080
    // gives 1620 rows of 1920 bytes, 3110400 in all.
    cv::cvtColor(view, i420, cv::COLOR_BGRA2YUV_I420);
    return true;
}
