// The camera object and its picture loop against the fake camera.

#include "tests/ZuvoCameraCore/ZuvoTestEnv.h"

#include "tests/NetCore/UdpTestEnv.h"

#include "ZuvoCameraCore/ImageThread.h"
#include "ZuvoCameraCore/ZuvoCamera.h"
#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <atomic>

namespace {
// What the frame callback saw.
struct Seen {
    // The fields are atomic because the callback writes them in the picture loop's thread while
    // the test polls them.
    std::atomic<int> pictures{0};
    // -1 means no picture yet; a real byte is 0 to 255, so a delivered 0 can be told from nothing.
    std::atomic<int> firstByte{-1};
    std::atomic<int> sleepMs{0};
    std::atomic<bool> inCallback{false};
};

void collect(cv::Mat picture, void* user)
{
    auto* seen = static_cast<Seen*>(user);
    seen->inCallback = true;
    // Stored before the count goes up, so a test that has seen the count also finds the byte of a
    // delivered picture.
    seen->firstByte = picture.data[0];
    ++seen->pictures;
    // Reading and clearing in one step makes the sleep happen once: only the next callback is
    // slow, later ones run at full speed.
    if (const int ms = seen->sleepMs.exchange(0))
        QThread::msleep(ulong(ms));
    seen->inCallback = false;
}

class ZuvoCameraTest : public ZuvoTest {
protected:
    std::unique_ptr<ZuvoCamera> open(FakeZuvoCamera* camera)
    {
        // The record is a local and gone when open returns, so the camera must not keep the
        // pointer to it.
        tZuvoCameraDevInfo d = deviceOf(*camera);
        auto cam = std::make_unique<ZuvoCamera>(&d);
        cam->setImageCallback(&collect, &seen);
        return cam;
    }
    // Belongs to the fixture, so it outlives the camera each test holds as a local, and the
    // pointer given to the callback stays valid.
    Seen seen;
};
} // namespace

TEST(FrameRateGateTest, OpensOnlyAfterMoreThan50Ms)
{
    // The manual clock stands still, so now is the same in every call and the limit can be tested
    // to the millisecond: 1000 / 20 = 50 ms.
    auto previous = Clock::install(std::make_unique<ManualClock>());
    const long long now = Clock::instance().monotonicMs();
    long long last = now - 50;
    EXPECT_FALSE(ImageThread::AllowPass_byfps(20, last));
    // A refused call leaves last alone. Were it moved on, frequent asking would keep the gate shut
    // for good.
    EXPECT_EQ(last, now - 50);
    last = now - 51;
    EXPECT_TRUE(ImageThread::AllowPass_byfps(20, last));
    EXPECT_EQ(last, now);
    last = 0;
    EXPECT_TRUE(ImageThread::AllowPass_byfps(20, last)) << "a last of 0 opens at once";
    // The checks above are EXPECTs, which do not leave the test, so the previous clock is put back
    // even after a failure.
    Clock::install(std::move(previous));
}

TEST_F(ZuvoCameraTest, PicturesFlowAtMostTwentyASecond)
{
    FakeZuvoCamera* camera = addCamera("ZV-C1");
    // Set before the camera is opened, because the constructor already fetches the parameter table
    // with the width.
    camera->setPictureSize(32, 24);
    auto cam = open(camera);
    ASSERT_TRUE(cam->_ctrlConnected);
    EXPECT_EQ(cam->_params.value("width").toObject().value("value").toInt(), 32) << "table fetched at construction";

    EXPECT_EQ(cam->start(), 0);
    EXPECT_EQ(cam->start(), 0);
    EXPECT_EQ(camera->count("/qesk2/camera/commands"), 2) << "play sent twice";
    ASSERT_TRUE(waitFor([&] { return seen.pictures >= 3; }));
    QElapsedTimer t;
    t.start();
    const int before = camera->picturesServed();
    pump(1000);
    const int served = camera->picturesServed() - before;
    // At most one picture per 50 ms of the time that really passed (a loaded
    // machine may stretch the pump), and the flow goes on.
    EXPECT_LE(served, int(t.elapsed() / 50) + 1) << "one loop, gated at 20 per second";
    // The upper limit alone would also hold for a stalled loop; this asks for progress.
    EXPECT_TRUE(waitFor([&] { return camera->picturesServed() - before >= 5; }));
    EXPECT_TRUE(cam->_picConnected);

    EXPECT_EQ(cam->stop(), 0);
    EXPECT_TRUE(waitFor([&] {
        for (const FakeZuvoCamera::Request& r : camera->requests())
            if (!r.picturePort && r.body == QJsonObject{{"play", 0}})
                return true;
        return false;
    })) << "the stop command reaches the camera";
    ASSERT_TRUE(waitFor([&] { return !cam->pictureLoopRunning(); })) << "the loop ends";
    const int after = camera->picturesServed();
    // 300 ms is six gate periods of 50 ms, enough for a loop still running to ask again.
    pump(300);
    EXPECT_EQ(camera->picturesServed(), after) << "nobody asks for pictures any more";
}

TEST_F(ZuvoCameraTest, OnlyTheImageOfTheSmallestKeyIsDelivered)
{
    FakeZuvoCamera* camera = addCamera("ZV-C2");
    camera->setPictureSize(16, 16);
    camera->setImagesPerReply(2);
    auto cam = open(camera);
    cam->start();
    ASSERT_TRUE(waitFor([&] { return seen.pictures >= 2; }));
    cam->stop();
    EXPECT_EQ(seen.firstByte, 0) << "image0, not image1";
}

TEST_F(ZuvoCameraTest, WithoutControlConnectionEveryRequestIsRefused)
{
    LogCapture log;
    tZuvoCameraDevInfo d = deviceOf("ZV-NONE", lo("127.0.0.98"));
    ZuvoCamera cam(&d);
    EXPECT_FALSE(cam._ctrlConnected);
    EXPECT_EQ(log.count("connect fail"), 1);
    EXPECT_EQ(cam.setHDR(true), -2);
    EXPECT_TRUE(cam.requestSetParams({{"gain", 1.0}}).isEmpty());
    QVariantMap values{{"kept", 1}};
    cam.requestGetParams({"width"}, values, false);
    // The entry put in beforehand shows that a refused request neither clears the map nor adds to
    // it.
    EXPECT_EQ(values, (QVariantMap{{"kept", 1}}));
    cv::Mat image;
    QJsonObject head;
    EXPECT_EQ(cam.requestImage(image, head, 100), -1);

    // start still runs the loop, which keeps trying the picture port.
    EXPECT_EQ(cam.start(), 0);
    ASSERT_TRUE(waitFor([&] { return log.count("image reconnect fail") >= 3; }));
    EXPECT_EQ(cam.stop(), -2) << "no picture connection: nothing to stop";
    EXPECT_GE(log.count("image reconnect fail"), 3);
}

TEST_F(ZuvoCameraTest, LostPictureConnectionIsRebuilt)
{
    FakeZuvoCamera* camera = addCamera("ZV-C3");
    camera->setPictureSize(16, 16);
    auto cam = open(camera);
    cam->start();
    // A picture must have come through first, so that the fault hits a working connection.
    ASSERT_TRUE(waitFor([&] { return seen.pictures >= 1; }));
    LogCapture log;
    camera->setFault(FakeZuvoCamera::Fault::DropPictureConnection);
    pump(300);
    const int during = seen.pictures;
    camera->setFault(FakeZuvoCamera::Fault::None);
    // No second start is sent: the running loop has to find its way back by itself.
    ASSERT_TRUE(waitFor([&] { return seen.pictures >= during + 3; }));
    EXPECT_GE(ImageThread::reconnect.load(), 2);
    EXPECT_GE(log.count("****mat empty****"), 1);
    cam->stop();
}

// The picture loop may be inside a slow frame callback when the camera goes
// away: the object waits for the loop, however long the callback takes.
TEST_F(ZuvoCameraTest, DestructionWaitsForTheLoop)
{
    FakeZuvoCamera* camera = addCamera("ZV-C4");
    camera->setPictureSize(16, 16);
    auto cam = open(camera);
    // Set before start, so the first callback is the slow one.
    seen.sleepMs = 1300;
    cam->start();
    ASSERT_TRUE(waitFor([&] { return seen.inCallback.load(); }));
    QElapsedTimer t;
    t.start();
    cam.reset();
    // The sleep of 1300 ms began before the timer did; the 300 ms of slack cover the time until
    // the wait noticed the callback.
    EXPECT_GE(t.elapsed(), 1000) << "waited for the callback to return";
    EXPECT_FALSE(seen.inCallback);
}

TEST_F(ZuvoCameraTest, EveryHundredthPictureIsReported)
{
    FakeZuvoCamera* camera = addCamera("ZV-C5");
    camera->setPictureSize(8, 8);
    auto cam = open(camera);
    LogCapture log;
    cam->start();
    // At 50 ms or more per picture a hundred take at least about 5 s, well inside waitFor's
    // default of 30 s.
    ASSERT_TRUE(waitFor([&] { return log.count("fps:") >= 1; }));
    // 99 leaves room for the report being written before the hundredth callback has counted.
    EXPECT_GE(seen.pictures.load(), 99);
    cam->stop();
    const QStringList lines = log.lines().filter(QStringLiteral("fps:"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("100 ( ") + camera->address() + QStringLiteral(" ) fps:")))
        << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("recnt:"))) << lines.first().toStdString();
}
