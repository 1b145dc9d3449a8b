// The remote-monitor link's screen-video share: the share table, the copier
// thread and the announcement to the helper.

#include "records/VideoShare.h"
#include "records/VideoThread.h"
#include "records/ZAF_NETMN.h"

#include <QDebug>
#include <QGuiApplication>
#include <QJsonObject>
#include <QScreen>

void ZAF_NETMN::restartVideoShare()
{
    qInfo() << "ZAF_NETMN::InitStart __WorkVideo restart";
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect g = screen ? screen->geometry() : QRect();
    // The copier of the old share stops before its share is replaced.
    startVideo(false);
    createVideoShare(0, g.right() - g.left() + 1, g.bottom() - g.top() + 1);
    startVideo(true);
    sndVideoMeminfo();
    qInfo() << "ZAF_NETMN::InitStart __WorkVideo finish";
}

bool ZAF_NETMN::videoMappingsFree() const
{
    return !videoThreadAbandoned_ && (!__VideoThread || __VideoThread->isFinished());
}

void ZAF_NETMN::createVideoShare(int id, int width, int height)
{
    // The old shares' objects stay for the new ones of the same keys; this
    // process only lets go of its mappings, when no copier still uses them.
    if (videoMappingsFree()) {
        for (VideoShareInfo& old : videoShares)
            VideoShare::detach(old);
    }
    videoShares.clear();
    VideoShareInfo share = VideoShare::create(id, width, height);
    qInfo() << "zafbug: video share" << id << width << "x" << height << "size" << share.size << "shmid"
            << share.shmid << "semid" << share.semid;
    videoShares.insert(id, share);
}

void ZAF_NETMN::destoryVideoShare()
{
    const bool detach = videoMappingsFree();
    for (VideoShareInfo& share : videoShares) {
        qInfo() << "zafbug: removing video share" << share.cameraid << "shmid" << share.shmid << "semid"
                << share.semid;
        VideoShare::remove(share);
        if (detach)
            VideoShare::detach(share);
    }
}

void ZAF_NETMN::startVideo(bool on)
{
    if (__VideoThread) {
        if (!__VideoThread->idestory()) {
            // It cannot be deleted while it runs: it goes once it ends.
            videoThreadAbandoned_ = true;
            VideoThread* stuck = __VideoThread.data();
            auto* keep = new QSharedPointer<VideoThread>(__VideoThread);
            stuck->setParent(nullptr);
            connect(stuck, &QThread::finished, this, [keep] { delete keep; }, Qt::QueuedConnection);
        }
    }
    qInfo() << "zafbug:" << "__VideoThread whill be clear!";
    __VideoThread.reset();
    if (!on)
        return;
    VideoThread::Source source;
    source.wanted = [this] { return videoWanted(); };
    source.window = [this] { return videoWindow ? videoWindow() : nullptr; };
    __VideoThread.reset(new VideoThread(videoShares, std::move(source), this));
}

