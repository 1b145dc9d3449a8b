// The network camera driver over the device functions and the fake camera:
// discovery records, opening, colour and grey frames, restart by serial,
// default settings, and pictures that do not fit what was opened.

#include "tests/ZuvoCameraCore/ZuvoTestEnv.h"

#include "tests/NetCore/UdpTestEnv.h"

#include "ZuvoCameraCore/HandleManager.h"
#include "ZuvoCameraCore/MyZuvoCamera.h"
#include "ZuvoCameraCore/ZuvoCameraSdk.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"

#include <opencv2/core.hpp>

#include <vector>

namespace {
// Owns the drivers a test creates and puts the global gisColor back afterwards, since driverFor
// changes it.
class MyZuvoCameraTest : public ZuvoTest {
protected:
    void SetUp() override
    {
        ZuvoTest::SetUp();
        savedColour = gisColor;
    }
    void TearDown() override
    {
        // The drivers go before the base class tears down, so that they can close their cameras
        // while the test network still exists.
        drivers.clear();
        gisColor = savedColour;
        ZuvoTest::TearDown();
    }
    // Discovery on a prototype, then a working driver for record i.
    MyZuvoCamera* driverFor(int i, bool colour)
    {
        // The prototype serves for discovery and as a factory; it is not opened itself. The
        // returned pointer is borrowed from drivers and is valid until that list is cleared.
        MyZuvoCamera prototype;
        const QList<cameraInfo> found = prototype.FindCameras();
        // gtest's ASSERT macros need a function returning void, so a short list is reported with
        // EXPECT and then left with a null pointer, which the callers check.
        EXPECT_GT(found.size(), i);
        if (found.size() <= i)
            return nullptr;
        EXPECT_EQ(found[i].IID, QStringLiteral("zuvoCamera_IID"));
        drivers.emplace_back(static_cast<MyZuvoCamera*>(prototype.CreateNewCamera(found[i])));
        MyZuvoCamera* d = drivers.back().get();
        // The global flag and the driver's own setting get the same value, and both are set before
        // the caller opens the camera.
        gisColor = colour ? 1 : 0;
        d->SetColor(colour);
        return d;
    }
    // Waits for a frame and copies it. A busy machine may miss the driver's
    // picture requests' own time limit several times before one comes
    // through: the wait is generous.
    bool frame(MyZuvoCamera* d, std::vector<uchar>& out)
    {
        out.assign(size_t(d->frameLength()), 0);
        return waitFor([&] { return d->GetImage(out.data(), int(out.size())); }, 30000);
    }
    std::vector<std::unique_ptr<MyZuvoCamera>> drivers;
    int savedColour = 0;
};
} // namespace

TEST_F(MyZuvoCameraTest, ColourFramesAreRedGreenBlue255)
{
    FakeZuvoCamera* cam = addCamera("ZV-COLOUR");
    cam->setPictureSize(1920, 1080);
    MyZuvoCamera* d = driverFor(0, true);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetSN(), QStringLiteral("ZV-COLOUR"));
    ASSERT_TRUE(d->CameraOpen());
    EXPECT_TRUE(cam->colour()) << "NV21 asked for";
    // Colour frames take four bytes a pixel: 1920 * 1080 * 4 = 8294400.
    EXPECT_EQ(d->frameLength(), 8294400);
    int w = 0, h = 0;
    d->GetImageResolution(w, h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    EXPECT_TRUE(d->CameraStart());
    std::vector<uchar> f;
    ASSERT_TRUE(frame(d, f));
    // The fake's red picture (the very first luma sample marks the image).
    const size_t at = (size_t(540) * 1920 + 960) * 4;
    // The pixel is row 540, column 960, so its first byte is at (540 * 1920 + 960) * 4 = 4151040.
    // Red and the other two are checked against limits because the way through YUV does not give
    // exact values, while the fourth byte is a constant 255.
    EXPECT_GT(f[at], 200) << "red first";
    EXPECT_LT(f[at + 1], 60);
    EXPECT_LT(f[at + 2], 60);
    EXPECT_EQ(f[at + 3], 255);
    EXPECT_EQ(f[f.size() - 1], 255);
    int fps = 0;
    EXPECT_TRUE(d->CheckFPS(fps));
    EXPECT_GT(fps, 0);
}

TEST_F(MyZuvoCameraTest, GreyFramesAreTheLumaPlane)
{
    FakeZuvoCamera* cam = addCamera("ZV-GREY");
    cam->setPictureSize(320, 200);
    MyZuvoCamera* d = driverFor(0, false);
    ASSERT_TRUE(d && d->CameraOpen());
    EXPECT_FALSE(cam->colour());
    EXPECT_EQ(d->frameLength(), 320 * 200);
    d->CameraStart();
    std::vector<uchar> f;
    ASSERT_TRUE(frame(d, f));
    const cv::Mat expected = FakeZuvoCamera::greyPicture(320, 200);
    // Comparing all 64000 bytes also shows that the rows follow each other without padding.
    EXPECT_TRUE(std::equal(f.begin(), f.end(), expected.data));
}

TEST_F(MyZuvoCameraTest, RestartFindsTheCameraBySerialAfterTheListChanged)
{
    addCamera("ZV-C", 53);
    addCamera("ZV-B", 52);
    MyZuvoCamera* d = driverFor(1, false);  // ZV-C, entry 1
    ASSERT_TRUE(d && d->CameraOpen());
    d->CameraStart();
    EXPECT_EQ(d->listPosition(), 1);

    addCamera("ZV-A", 51);  // sorts first: ZV-C is now entry 2
    d->CameraLost();
    // The list is now ZV-A, ZV-B, ZV-C. A restart by the old position 1 would open ZV-B, so the
    // driver has to search for its serial and take over the new position.
    EXPECT_TRUE(d->CameraRestart());
    EXPECT_EQ(d->listPosition(), 2);
    EXPECT_EQ(QString::fromLatin1(gZuvoCList[2].deviceIdentity), QStringLiteral("ZV-C"));
    std::vector<uchar> f;
    // CameraStart is not called again after the restart, so the restart itself must get the
    // pictures going.
    EXPECT_TRUE(frame(d, f));
    d->CameraLost();
    EXPECT_EQ(d->apiHandle(), -1);
}

TEST_F(MyZuvoCameraTest, RestartWithoutTheCameraFails)
{
    FakeZuvoCamera* cam = addCamera("ZV-GONE");
    MyZuvoCamera* d = driverFor(0, false);
    ASSERT_TRUE(d && d->CameraOpen());
    d->CameraLost();
    cam->setOnline(false);
    EXPECT_FALSE(d->CameraRestart());
    EXPECT_FALSE(d->connected());
    cam->setOnline(true);
    // A failed restart must leave the driver usable: the same object succeeds once the camera
    // answers again.
    EXPECT_TRUE(d->CameraRestart());
    EXPECT_TRUE(d->connected());
}

TEST_F(MyZuvoCameraTest, DefaultSettingsAreSentBetweenStopAndPlay)
{
    FakeZuvoCamera* cam = addCamera("ZV-DEF");
    cam->setPictureSize(16, 16);
    MyZuvoCamera* d = driverFor(0, false);
    ASSERT_TRUE(d && d->CameraOpen());
    d->CameraStart();
    // Once pictures are served the play command of the start is through, and clearing the requests
    // now keeps it out of the list compared below.
    ASSERT_TRUE(waitFor([&] { return cam->picturesServed() > 0; }));
    cam->clearRequests();
    WizardPara para;
    // With 2 passed, the five values land at steps of 8 from there: 2, 10, 18, 26 and 34.
    d->RestoreDefaultSettings(&para, 2);
    EXPECT_EQ(para.p(2), 20);
    EXPECT_EQ(para.p(10), 1);
    EXPECT_EQ(para.p(18), 50);
    EXPECT_EQ(para.p(26), 100);
    EXPECT_EQ(para.p(34), 100);

    QList<QJsonObject> control;
    // Picture requests go on beside the commands and would mix into the order, so the picture port
    // is left out.
    for (const FakeZuvoCamera::Request& r : cam->requests())
        if (!r.picturePort)
            control << r.body;
    const QList<QJsonObject> expected{{{"play", 0}},   {{"exposure", 20.0}}, {{"gain", 1.0}}, {{"sharp", 50}},
                                      {{"contrast", 100}}, {{"gamma", 100}},  {{"play", 1}}};
    EXPECT_EQ(control, expected);
    // isDouble holds for any JSON number, so this rules out that the exposure went out as text.
    EXPECT_TRUE(control[1].value("exposure").isDouble());
    EXPECT_TRUE(d->setOnceExposeTime(false).isEmpty());
    EXPECT_TRUE(d->setOnceExposeTime(true).isEmpty());
}

TEST_F(MyZuvoCameraTest, ConnectionCheckAsksForARestartAndSaysNo)
{
    addCamera("ZV-RB");
    MyZuvoCamera* d = driverFor(0, false);
    ASSERT_TRUE(d && d->CameraOpen());
    const int before = net->rebootRequests();
    // This call is no plain query: it sends one reboot request each time and returns false even
    // though the camera is open.
    EXPECT_FALSE(d->IsCameraConnect());
    ASSERT_TRUE(waitFor([&] { return net->rebootRequests() == before + 1; }));
    EXPECT_FALSE(d->IsCameraConnect());
    ASSERT_TRUE(waitFor([&] { return net->rebootRequests() == before + 2; }));
}

// A picture of another size than the one opened is dropped (with one log
// line), never copied into the frame buffer; a camera that reports no size
// does not open.
TEST_F(MyZuvoCameraTest, PicturesOfAnotherSizeAreDropped)
{
    struct Case {
        bool colour;
        int w, h;
    };
    // The cameras are opened at 64x48, which is 3072 bytes in grey and 4608 in NV21. The third
    // case keeps that size but serves grey, so the amount of data gives it away; the last is just
    // one column too wide.
    const Case cases[] = {{true, 64, 40}, {false, 64, 40}, {true, 64, 48}, {false, 128, 48}, {false, 65, 48}};
    int n = 0;
    for (const Case& c : cases) {
        FakeZuvoCamera* cam = addCamera(QStringLiteral("ZV-SZ%1").arg(n), 70 + n);
        cam->setPictureSize(64, 48);
        // Earlier cameras stay on the network, and their serials sort in the order of adding, so
        // the new one is record n.
        MyZuvoCamera* d = driverFor(n, c.colour);
        ++n;
        ASSERT_TRUE(d && d->CameraOpen());
        d->CameraStart();
        std::vector<uchar> f;
        // A fitting frame must come through first, so that the later refusal is due to the size
        // and not to a driver that never ran.
        ASSERT_TRUE(frame(d, f));
        LogCapture log;
        cam->setServedSize(c.w, c.h);
        if (c.colour && c.w == 64 && c.h == 48) {
            // Grey pictures while colour was opened: too short for NV21.
            cam->setParam("ispOutFormat", QJsonObject{{"value", 0x01080001}});
        }
        const int served = cam->picturesServed();
        ASSERT_TRUE(waitFor([&] { return cam->picturesServed() >= served + 2; }));
        d->GetImage(f.data(), int(f.size()));  // a fitting picture may still have been under way
        ASSERT_TRUE(waitFor([&] { return cam->picturesServed() >= served + 6; }));
        EXPECT_FALSE(d->GetImage(f.data(), int(f.size()))) << c.colour << " " << c.w << "x" << c.h;
        // At least six pictures have been served since the change, but the driver logs the drop
        // once and not for each of them.
        EXPECT_EQ(log.count("dropped"), 1) << c.w << "x" << c.h;
        d->CameraLost();
    }

    FakeZuvoCamera* nosize = addCamera("ZV-NOSIZE", 90);
    nosize->removeParam("height");
    drivers.clear();
    MyZuvoCamera prototype;
    QList<cameraInfo> found = prototype.FindCameras();
    std::unique_ptr<CameraInterface> d;
    // The cameras of the loop still answer, so the record is picked by identity and not by
    // position.
    for (const cameraInfo& i : found)
        if (i.identityText() == QStringLiteral("ZV-NOSIZE"))
            d.reset(prototype.CreateNewCamera(i));
    ASSERT_TRUE(d);
    // Counted after the old drivers are gone and before the attempt, so that an entry left by the
    // refused opening would show.
    const int open = HandleManager::instance->_cameras.size();
    EXPECT_FALSE(d->CameraOpen());
    EXPECT_EQ(HandleManager::instance->_cameras.size(), open) << "the camera object is released";
}
