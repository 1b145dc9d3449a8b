// The screen-video share: the segment and semaphore of a share, the I420
// frame against OpenCV's own conversion, the grab and copy only while video
// is wanted, a reader that dies holding the semaphore, and a reader in
// another process that finds the window's pixels in the frames.
//
// Every test uses a key file of its own (so parallel tests never meet in one
// segment) and removes whatever segment and semaphore its keys have when it
// ends, passed or failed.

#include "platform/PlatformPaths.h"
#include "records/VideoShare.h"
#include "records/VideoThread.h"
#include "records/ZAF_NETMN.h"
#include "tests/records/ScopedVideoKeys.h"
#include "tests/support/ChildProcess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace {

// A window of fixed, varied pixels.
class PatternWindow : public QWidget {
public:
    PatternWindow(int width, int height, quint32 seed) : picture_(width, height, QImage::Format_RGB32)
    {
        std::mt19937 random(seed);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture_.scanLine(y));
            for (int x = 0; x < width; ++x)
                row[x] = qRgb(int(random() % 256), (x * 255) / width, (y * 255) / height);
        }
        resize(width, height);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, picture_);
    }

private:
    QImage picture_;
};

// A share made directly, detached at the end.
struct ScopedShare {
    VideoShareInfo info;
    ScopedShare(int id, int width, int height) : info(VideoShare::create(id, width, height)) {}
    ~ScopedShare() { VideoShare::detach(info); }
    QByteArray frame() const
    {
        return QByteArray(static_cast<const char*>(info.shmAddress), info.size);
    }
};

int segmentBytes(int shmid)
{
    shmid_ds ds{};
    return shmctl(shmid, IPC_STAT, &ds) == 0 ? int(ds.shm_segsz) : -1;
}

// Runs the event loop until `done` holds or timeoutMs pass.
template <typename Done>
bool waitFor(Done done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QTest::qWait(10);
    return done();
}

// The helper's end of the link: records the requests it gets.
class HelperEnd : public TcpManager {
public:
    HelperEnd() : TcpManager(ZAFT_SERVER) {}
    void SlotRecvResponse_async(CTask_FormData) override {}
    void SlotRecvRequest(CTask_FormData request) override { requests << request; }
    QList<CTask_FormData> requests;
};

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class VideoShareTest : public ::testing::Test {
protected:
    ScopedVideoKeys keys;
};

TEST_F(VideoShareTest, FullHdShareAndItsAnnouncement)
{
    ZAF_NETMN link;
    link.createVideoShare(0, 1920, 1080);
    ASSERT_EQ(link.videoShares.size(), 1);
    const VideoShareInfo share = link.videoShares.value(0);
    EXPECT_EQ(share.size, 3110400);
    ASSERT_NE(share.shmid, -1);
    ASSERT_NE(share.semid, -1);
    EXPECT_NE(share.shmAddress, nullptr);
    EXPECT_EQ(segmentBytes(share.shmid), 3110400);
    EXPECT_EQ(semctl(share.semid, 0, GETVAL), 1);

    const QJsonArray info = VideoShare::memoryInfo(link.videoShares);
    ASSERT_EQ(info.size(), 1);
    const QJsonObject o = info.at(0).toObject();
    EXPECT_EQ(o.value("width").toInt(), 1920);
    EXPECT_EQ(o.value("height").toInt(), 1080);
    EXPECT_EQ(o.value("size").toInt(), 3110400);
    EXPECT_EQ(o.value("fps").toInt(), 20);
    EXPECT_EQ(o.value("cameraid").toInt(), 0);
    EXPECT_EQ(o.value("shmid").toInt(), share.shmid);
    EXPECT_EQ(o.value("semid").toInt(), share.semid);

    // Removed: neither key finds its object any more.
    link.destoryVideoShare();
    EXPECT_LT(shmget(key_t(VideoShare::key(keys.path(), 100, 0)), 0, 0), 0);
    EXPECT_LT(semget(key_t(VideoShare::key(keys.path(), 200, 0)), 0, 0), 0);
    // The announcement still lists the removed ids.
    EXPECT_EQ(VideoShare::memoryInfo(link.videoShares).at(0).toObject().value("shmid").toInt(), share.shmid);
}

TEST_F(VideoShareTest, AnnouncementReachesTheHelper)
{
    HelperEnd helper;
    const quint16 port = freeLoopbackPort();
    ASSERT_TRUE(helper.startReactor(QHostAddress::LocalHost, port));
    ZAF_NETMN link;
    ASSERT_TRUE(link.startReactor(QHostAddress::LocalHost, port));
    link.createVideoShare(0, 1920, 1080);
    // Announced whatever the send gate.
    ASSERT_LT(link.isAllowSnd(), 1);
    link.sndVideoMeminfo();
    ASSERT_TRUE(waitFor([&] { return !helper.requests.isEmpty(); }, 30000));
    const CTask_FormData& got = helper.requests.first();
    EXPECT_EQ(got.url, QStringLiteral("/inline/bymain/offervideomem"));
    const QJsonArray info = got.jsonparts.value(QStringLiteral("body")).toJsonObject().value("memoryinfo").toArray();
    ASSERT_EQ(info.size(), 1);
    const QJsonObject o = info.at(0).toObject();
    const VideoShareInfo share = link.videoShares.value(0);
    EXPECT_EQ(o, (QJsonObject{{"shmid", share.shmid}, {"semid", share.semid}, {"cameraid", 0}, {"size", 3110400},
                              {"width", 1920}, {"height", 1080}, {"fps", 20}}));
    link.destoryVideoShare();
}

TEST_F(VideoShareTest, KeysOfTheShareIds)
{
    const struct {
        int id;
        int segmentProject;
        int semaphoreProject;
    } cases[] = {{0, 1000, 2000}, {1, 1001, 2001}, {12, 10012, 20012}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(VideoShare::projectId(100, c.id), c.segmentProject);
        EXPECT_EQ(VideoShare::projectId(200, c.id), c.semaphoreProject);
        ScopedShare share(c.id, 64, 48);
        EXPECT_EQ(share.info.shmid, shmget(ftok(QFile::encodeName(keys.path()).constData(), c.segmentProject), 0, 0));
        EXPECT_EQ(share.info.semid, semget(ftok(QFile::encodeName(keys.path()).constData(), c.semaphoreProject), 0, 0));
    }
}

TEST_F(VideoShareTest, MadeAgainReusesTheSegmentAndFreesTheSemaphore)
{
    ScopedShare first(0, 64, 48);
    ASSERT_NE(first.info.semid, -1);
    first.info.semObject->P_sem();
    ASSERT_EQ(first.info.semObject->value(), 0);
    {
        ScopedShare again(0, 64, 48);
        EXPECT_EQ(again.info.shmid, first.info.shmid);
        EXPECT_EQ(again.info.semid, first.info.semid);
        EXPECT_EQ(again.info.semObject->value(), 1);
    }
    // Releasing a wrapper leaves the value alone.
    first.info.semObject.reset();
    EXPECT_EQ(semctl(first.info.semid, 0, GETVAL), 1);

    // A larger share cannot reuse the smaller segment: nothing is copied.
    ScopedShare larger(0, 128, 96);
    EXPECT_EQ(larger.info.shmid, -1);
    VideoThread copier({{0, larger.info}}, {});
    QImage picture(128, 96, QImage::Format_RGB32);
    picture.fill(Qt::red);
    EXPECT_FALSE(copier.UpdateMemory(0, picture));
    EXPECT_TRUE(copier.idestory());
}

TEST_F(VideoShareTest, FrameIsOpenCvsI420OfTheWindow)
{
    // A window of varied pixels: the frame is OpenCV's conversion byte for byte.
    ScopedShare share(0, 64, 48);
    ASSERT_NE(share.info.shmAddress, nullptr);
    VideoThread copier({{0, share.info}}, {});
    PatternWindow window(64, 48, 7);
    const QImage picture = window.grab().toImage();
    ASSERT_TRUE(copier.UpdateMemory(0, picture));
    const QImage bgra = picture.convertToFormat(QImage::Format_RGB32);
    const cv::Mat view(48, 64, CV_8UC4, const_cast<uchar*>(bgra.constBits()), size_t(bgra.bytesPerLine()));
    cv::Mat expected;
    cv::cvtColor(view, expected, cv::COLOR_BGRA2YUV_I420);
    ASSERT_EQ(int(expected.total() * expected.elemSize()), share.info.size);
    EXPECT_EQ(share.frame(), QByteArray(reinterpret_cast<const char*>(expected.data), share.info.size));

    // The planes: Y (64 x 48), then U, then V (32 x 24 each). A red picture
    // has a V far above its U.
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(copier.UpdateMemory(0, red));
    // OpenCV's I420 of a 2 x 2 red picture: Y Y Y Y U V.
    const cv::Mat tiny(2, 2, CV_8UC4, cv::Scalar(0, 0, 255, 255));
    cv::Mat tinyI420;
    cv::cvtColor(tiny, tinyI420, cv::COLOR_BGRA2YUV_I420);
    const uchar want[3] = {tinyI420.data[0], tinyI420.data[4], tinyI420.data[5]};
    EXPECT_GT(want[2], want[1] + 100);
    const QByteArray frame = share.frame();
    const int ySize = 64 * 48;
    const int cSize = 32 * 24;
    for (int i = 0; i < ySize; ++i)
        ASSERT_EQ(uchar(frame[i]), want[0]) << "Y at " << i;
    for (int i = 0; i < cSize; ++i)
        ASSERT_EQ(uchar(frame[ySize + i]), want[1]) << "U at " << i;
    for (int i = 0; i < cSize; ++i)
        ASSERT_EQ(uchar(frame[ySize + cSize + i]), want[2]) << "V at " << i;

    // Another size than the share's is not copied.
    QImage other(62, 48, QImage::Format_RGB32);
    other.fill(Qt::blue);
    EXPECT_FALSE(copier.UpdateMemory(0, other));
    EXPECT_EQ(share.frame(), frame);
    EXPECT_TRUE(copier.idestory());
}

TEST_F(VideoShareTest, NothingGrabbedOrCopiedWhileVideoIsNotWanted)
{
    ScopedShare share(0, 64, 48);
    PatternWindow window(64, 48, 3);
    std::atomic<bool> wanted{false};
    std::atomic<int> asked{0};
    VideoThread copier({{0, share.info}}, {[&] {
                                                ++asked;
                                                return wanted.load();
                                            },
                                            [&]() -> QWidget* { return &window; }});
    // The grab ticks and the copier's passes have asked several times.
    ASSERT_TRUE(waitFor([&] { return asked.load() >= 6; }, 30000));
    EXPECT_EQ(copier.framesGrabbed(), 0u);
    EXPECT_EQ(copier.framesCopied(), 0u);
    EXPECT_EQ(share.frame(), QByteArray(share.info.size, '\0'));

    // Wanted: the window arrives.
    wanted = true;
    EXPECT_TRUE(waitFor([&] { return copier.framesCopied() > 0; }, 30000));
    EXPECT_GT(copier.framesGrabbed(), 0u);
    EXPECT_NE(share.frame(), QByteArray(share.info.size, '\0'));
    EXPECT_TRUE(copier.idestory());
}

TEST_F(VideoShareTest, LinkWithoutVideoWantedNeverGrabs)
{
    // The link's copier while the server has not asked for video.
    ZAF_NETMN link;
    PatternWindow window(64, 48, 5);
    int windowAsked = 0;
    link.videoWindow = [&]() -> QWidget* {
        ++windowAsked;
        return &window;
    };
    link.createVideoShare(0, 64, 48);
    link.startVideo(true);
    ASSERT_TRUE(link.__VideoThread);
    // Timers tick in the order of their time: once a marker three grab
    // intervals later has ticked, the copier's grab tick has come twice.
    bool marked = false;
    QTimer::singleShot(3 * VideoThread::kGrabMs + 10, [&] { marked = true; });
    ASSERT_TRUE(waitFor([&] { return marked; }, 30000));
    EXPECT_EQ(link.__VideoThread->framesGrabbed(), 0u);
    EXPECT_EQ(link.__VideoThread->framesCopied(), 0u);
    EXPECT_EQ(windowAsked, 0);
    link.startVideo(false);
    EXPECT_FALSE(link.__VideoThread);
    link.destoryVideoShare();
}

TEST_F(VideoShareTest, ReaderDyingWithTheSemaphoreCostsFramesNotTheThread)
{
    ScopedShare share(0, 64, 48);
    ASSERT_NE(share.info.semid, -1);
    {
        ChildProcess reader({VIDEO_READER_CHILD, "hold", QFile::encodeName(keys.path()), "0"});
        ASSERT_TRUE(reader.started());
        ASSERT_EQ(reader.readLine(), "holding");
        reader.killNow();
    }
    ASSERT_EQ(share.info.semObject->value(), 0) << "the dead reader still holds the frame";

    PatternWindow window(64, 48, 9);
    VideoThread copier({{0, share.info}}, {[] { return true; }, [&]() -> QWidget* { return &window; }});
    EXPECT_TRUE(waitFor([&] { return copier.semaphoreTimeouts() >= 2; }, 30000));
    EXPECT_EQ(copier.framesCopied(), 0u);
    EXPECT_TRUE(copier.idestory(30000)) << "the copier kept waiting for the held frame";
}

TEST_F(VideoShareTest, ReaderInAnotherProcessSeesTheWindow)
{
    ScopedShare share(0, 320, 240);
    ASSERT_NE(share.info.shmAddress, nullptr);
    PatternWindow window(320, 240, 11);
    window.show();
    const QString expected = keys.file(QStringLiteral("window.png"));
    ASSERT_TRUE(window.grab().toImage().save(expected));
    VideoThread copier({{0, share.info}}, {[] { return true; }, [&]() -> QWidget* { return &window; }});

    QProcess reader;
    reader.start(QStringLiteral(VIDEO_READER_CHILD), {QStringLiteral("check"), keys.path(), QStringLiteral("0"), expected,
                                                    QStringLiteral("5000")});
    ASSERT_TRUE(reader.waitForStarted());
    // The GUI thread keeps grabbing meanwhile.
    EXPECT_TRUE(waitFor([&] { return reader.state() == QProcess::NotRunning; }, 30000));
    const QByteArray said = reader.readAllStandardOutput();
    EXPECT_EQ(reader.exitCode(), 0) << said.constData();
    EXPECT_TRUE(said.contains("match\n")) << said.constData();
    EXPECT_GT(copier.framesCopied(), 0u);
    EXPECT_TRUE(copier.idestory());
}

} // namespace
