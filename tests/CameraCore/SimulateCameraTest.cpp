/*
 * Runs the simulated camera from the search to the finished frame: records, constant answers,
 * pictures loaded by software trigger, and scripts that choose the scene by time, by selection or
 * per camera. Each test finds and creates a camera, sets the colour, opens it and then takes
 * frames with GetImage(), which hands out a frame only when it is new. Time moves only when a test
 * advances the manual clock. The script is shared by all simulated cameras, so the fixture removes
 * it after each test. Buffers are filled with a marker value beforehand wherever a test must see
 * which bytes were written.
 */
#include "CameraCore/CameraRegistry.h"
#include "CameraCore/MouldScene.h"
#include "CameraCore/SimulateCamera.h"
#include "platform/Clock.h"
#include "startup/Globals.h"
#include "tests/support/ScopedClock.h"
#include "tests/support/ScopedInstallDir.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Also the byte count of a grey frame, 2073600; a colour frame has four bytes per pixel, 8294400.
constexpr int kPixels = 1920 * 1080;

std::unique_ptr<CameraInterface> simulated(int index, bool colour)
{
    // The colour is set before CameraOpen() because opening fixes the size of the picture buffer.
    // The opening is checked with EXPECT, as the ASSERT macros cannot be used in a function that
    // returns a value.
    SimulateCamera prototype;
    cameraInfo info = prototype.FindCameras().value(index);
    std::unique_ptr<CameraInterface> camera(prototype.CreateNewCamera(info));
    camera->SetColor(colour);
    EXPECT_TRUE(camera->CameraOpen());
    return camera;
}

// Bytes written by one GetImage: the buffer is larger and pre-filled, so
// the end of the copy shows.
size_t bytesHandedOut(CameraInterface& camera, bool* returned = nullptr, uchar fill = 0xA5)
{
    // Room for a full colour frame and 16 bytes more, so that even a copy running past the largest
    // frame would show.
    std::vector<uchar> dst(size_t(kPixels) * 4 + 16, fill);
    const bool r = camera.GetImage(dst.data(), int(dst.size()));
    if (returned)
        *returned = r;
    // Counts back from the end to the last byte that differs from the fill. A frame that itself
    // ends in the fill value would be measured too short, so the fill must differ from the
    // picture: the black frames here end in 0.
    size_t n = dst.size();
    while (n > 0 && dst[n - 1] == fill)
        --n;
    return n;
}

// Looks at the first n bytes only, so a test can check the picture apart from the spare bytes
// behind it; n must not exceed the size of v.
bool uniform(const std::vector<uchar>& v, size_t n, uchar value)
{
    for (size_t i = 0; i < n; ++i)
        if (v[i] != value)
            return false;
    return true;
}

// One byte per pixel, the layout a grey camera takes over; the colour camera refuses such a
// picture.
QImage greyPicture(int w, int h, uchar value)
{
    QImage image(w, h, QImage::Format_Grayscale8);
    image.fill(value);
    return image;
}

// Every case runs on a manual clock: whether a frame is new depends on the
// frame period, which must not pass by chance between two calls.
class SimulateCameraTest : public ::testing::Test {
protected:
    // The script is static and would otherwise decide what the cameras of the next test show.
    void TearDown() override { SimulateCamera::setFrameScript(nullptr); }
    // Must stay declared before the pointer below, which is initialised from it; members are
    // initialised in the order of their declaration.
    ScopedClock scoped;
    ManualClock* clock = &scoped.clock();
};

TEST_F(SimulateCameraTest, RecordsAndConstantAnswers)
{
    SimulateCamera prototype;
    const QList<cameraInfo> list = prototype.FindCameras();
    ASSERT_EQ(list.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list[i].index, i);
        EXPECT_EQ(list[i].IID, QStringLiteral("simulatecamera_IID"));
        EXPECT_TRUE(list[i].identityText().isEmpty());
        EXPECT_EQ(list[i].extra, 0);
    }
    EXPECT_EQ(prototype.FindCamerasCount(true), 2);

    // The records of the search carry no serial, so one is filled in to show that the created
    // camera takes both number and serial from its record.
    cameraInfo info = list[1];
    info.setIdentity(QStringLiteral("SIM-2"));
    std::unique_ptr<CameraInterface> camera(prototype.CreateNewCamera(info));
    EXPECT_EQ(static_cast<SimulateCamera*>(camera.get())->cameraNumber(), 1);
    EXPECT_EQ(camera->GetSN(), QStringLiteral("SIM-2"));
    EXPECT_EQ(camera->GetIID(), QStringLiteral("simulatecamera_IID"));
    EXPECT_EQ(camera->GetCameraType(), CAMERA_TYPE_SIMULATE);
    EXPECT_TRUE(camera->CameraOpen());
    EXPECT_TRUE(camera->CameraStart());
    EXPECT_TRUE(camera->CameraRestart()) << "connected: a restart works";
    EXPECT_TRUE(camera->IsCameraConnect());
    EXPECT_TRUE(camera->setOnceExposeTime(true).isEmpty());
    // CheckFPS() reports success but leaves the number alone, so a caller must not expect a
    // measured rate in it.
    int fps = 42;
    EXPECT_TRUE(camera->CheckFPS(fps));
    EXPECT_EQ(fps, 42); // not written
    int w = 0, h = 0;
    camera->GetImageResolution(w, h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    QVariant out;
    // The request for the temperature leaves the result invalid, which a caller can tell from a
    // real 0.
    camera->GetParams(QVariant(), out, GET_PARAMS_TEMPERATURE);
    EXPECT_FALSE(out.isValid());
}

TEST_F(SimulateCameraTest, HandsOutABlackFrameOfTheOpenedLayoutOnlyWhenNew)
{
    // No time passes between two takes, however long a copy of 8 MB takes.
    struct Case { bool colour; size_t bytes; } cases[] = {{false, 2073600}, {true, 8294400}};
    for (const Case& c : cases) {
        auto camera = simulated(0, c.colour);
        EXPECT_EQ(static_cast<SimulateCamera*>(camera.get())->frameLength(), int(c.bytes));
        // Four bytes more than the frame, so a copy that goes by the buffer size instead of the
        // frame length changes dst[c.bytes].
        std::vector<uchar> dst(c.bytes + 4, 0x77);
        EXPECT_TRUE(camera->GetImage(dst.data(), int(dst.size()))); // the first frame is new
        EXPECT_TRUE(uniform(dst, c.bytes, 0));
        EXPECT_EQ(dst[c.bytes], 0x77);
        bool returned = true;
        EXPECT_EQ(bytesHandedOut(*camera, &returned, 0x33), 0u) << "no new frame: the buffer is left alone";
        EXPECT_FALSE(returned);
        clock->advanceMs(100); // one frame period at 10 frames a second
        EXPECT_EQ(bytesHandedOut(*camera, &returned, 0x33), c.bytes) << "a period later: a new frame";
        EXPECT_TRUE(returned);
    }
}

TEST_F(SimulateCameraTest, ColourChangedAfterOpeningNeverReadsPastThePicture)
{
    auto camera = simulated(0, false);
    // Copying by the new frame length would take 8294400 bytes out of a buffer of 2073600. Exactly
    // the 2073600 bytes that exist must arrive.
    camera->SetColor(true); // frame length now 4 x pixels, buffer still 1 x
    bool returned = false;
    EXPECT_EQ(bytesHandedOut(*camera, &returned), size_t(kPixels));
    EXPECT_TRUE(returned);
}

TEST_F(SimulateCameraTest, SoftwareTriggerLoadsStoredPicturesInTurn)
{
    ScopedInstallDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("cammer25"));
    ASSERT_TRUE(greyPicture(1920, 1080, 40).save(dir.file("cammer25/template0.bmp")));
    // template1.bmp is missing.
    auto camera = simulated(1, false); // camera number 1 reads the folder cammer25
    std::vector<uchar> dst(kPixels);

    // Takes the frame that is new after opening. The clock stands still in this test, so from here
    // on only a trigger can produce another one.
    EXPECT_TRUE(camera->GetImage(dst.data(), int(dst.size()))); // the first, black frame
    EXPECT_FALSE(camera->GetImage(dst.data(), int(dst.size())));

    // Every trigger makes a new frame, handed out at the next call.
    camera->SoftWareTrig(); // template0
    EXPECT_TRUE(camera->GetImage(dst.data(), int(dst.size())));
    EXPECT_TRUE(uniform(dst, kPixels, 40));

    // The file is replaced before the second trigger. That trigger must still show 40, which
    // proves it tried template1 and not template0; the third one reads template0 from disk again
    // and shows 90.
    ASSERT_TRUE(greyPicture(1920, 1080, 90).save(dir.file("cammer25/template0.bmp")));
    camera->SoftWareTrig(); // template1: missing, picture kept, counter still moves on
    // Wiped so that the 40 found afterwards must come from a fresh copy and not from the previous
    // call.
    std::fill(dst.begin(), dst.end(), 0);
    EXPECT_TRUE(camera->GetImage(dst.data(), int(dst.size())));
    EXPECT_TRUE(uniform(dst, kPixels, 40));

    camera->SoftWareTrig(); // template0 again
    EXPECT_TRUE(camera->GetImage(dst.data(), int(dst.size())));
    EXPECT_TRUE(uniform(dst, kPixels, 90));

    // Wrong size, and a grey picture for a colour camera: both refused.
    ASSERT_TRUE(greyPicture(1280, 720, 10).save(dir.file("cammer25/template1.bmp")));
    // The fourth trigger is template1's turn again. The file exists now but is 1280 x 720, so the
    // picture with 90 stays.
    camera->SoftWareTrig();
    EXPECT_TRUE(camera->GetImage(dst.data(), int(dst.size())));
    EXPECT_TRUE(uniform(dst, kPixels, 90));

    // The new camera counts its own triggers and starts at template0, which is grey. It is
    // refused, and the black picture from the opening is handed out, replacing the 0x55 in every
    // byte.
    auto colour = simulated(1, true);
    colour->SoftWareTrig();
    std::vector<uchar> rgba(size_t(kPixels) * 4, 0x55);
    EXPECT_TRUE(colour->GetImage(rgba.data(), int(rgba.size())));
    EXPECT_TRUE(uniform(rgba, rgba.size(), 0));
}

TEST_F(SimulateCameraTest, ColourPictureFromSoftwareTrigger)
{
    ScopedInstallDir dir;
    // Camera number 0 reads the folder cammer15, as number 1 reads cammer25.
    ASSERT_TRUE(QDir(dir.path()).mkpath("cammer15"));
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(qRgb(200, 100, 50));
    ASSERT_TRUE(picture.save(dir.file("cammer15/template0.bmp")));
    auto camera = simulated(0, true);
    camera->SoftWareTrig();
    std::vector<uchar> dst(size_t(kPixels) * 4);
    camera->GetImage(dst.data(), int(dst.size()));
    EXPECT_EQ(dst[0], 50); // blue, green, red in memory
    EXPECT_EQ(dst[1], 100);
    EXPECT_EQ(dst[2], 200);
    // The red byte of the very last pixel: the end of the buffer minus 2, as red is the third of
    // four bytes. It shows that the picture was copied to its end.
    EXPECT_EQ(dst[size_t(kPixels) * 4 - 2], 200);
}

// The script drives what the cameras show, so the cycle can be run to OK and NG.
class ScriptedCamera : public SimulateCameraTest {
protected:
    // Makes the expected grey picture with the same conversion the camera must match, because
    // shows() allows no difference in any byte.
    static cv::Mat greyScene(MouldScene::Kind kind)
    {
        cv::Mat grey;
        cv::cvtColor(MouldScene::render(kind), grey, cv::COLOR_BGR2GRAY);
        return grey;
    }
    // Compares as many bytes as the frame has, so the picture must be at least that long and lie
    // in memory without gaps between its rows. Matrices freshly created by cvtColor do.
    static bool shows(const std::vector<uchar>& frame, const cv::Mat& picture)
    {
        return std::memcmp(frame.data(), picture.data, frame.size()) == 0;
    }
};

TEST_F(ScriptedCamera, FramesChangeWithTheClockForAllCamerasTogether)
{
    auto script = std::make_shared<SimulateFrameScript>();
    script->setFrames({{SimulateFrameScript::Frame::EmptyMould, {}}, {SimulateFrameScript::Frame::OccupiedMould, {}}});
    // Each scene is held for 1000 ms: the empty mould from 0 to 999, the occupied one from 1000 to
    // 1999, and at 2000 the list starts again.
    script->setHoldMs(1000);
    SimulateCamera::setFrameScript(script);
    auto a = simulated(0, false);
    auto b = simulated(1, false);
    const cv::Mat empty = greyScene(MouldScene::Empty);
    const cv::Mat occupied = greyScene(MouldScene::Occupied);
    std::vector<uchar> fa(kPixels), fb(kPixels);

    EXPECT_TRUE(a->GetImage(fa.data(), int(fa.size()))); // the first frame is new
    b->GetImage(fb.data(), int(fb.size()));
    EXPECT_TRUE(shows(fa, empty));
    EXPECT_TRUE(shows(fb, empty));
    clock->advanceMs(999);
    // 999 ms is the last moment of the first scene; one more millisecond must switch both cameras
    // together.
    a->GetImage(fa.data(), int(fa.size()));
    EXPECT_TRUE(shows(fa, empty));
    clock->advanceMs(1);
    a->GetImage(fa.data(), int(fa.size()));
    b->GetImage(fb.data(), int(fb.size()));
    EXPECT_TRUE(shows(fa, occupied));
    EXPECT_TRUE(shows(fb, occupied));
    clock->advanceMs(1000);
    a->GetImage(fa.data(), int(fa.size()));
    EXPECT_TRUE(shows(fa, empty)); // loops

    script->setLoop(false);
    clock->advanceMs(5000);
    a->GetImage(fa.data(), int(fa.size()));
    EXPECT_TRUE(shows(fa, occupied)); // stays on the last frame
}

TEST_F(ScriptedCamera, SelectedFramePerCameraAndColour)
{
    // Camera 1 has a list of its own, while camera 0 falls back on the common frames. Of the four
    // common entries "flooded" is no scene and the last one names neither scene nor file, so two
    // remain.
    auto script = SimulateFrameScript::fromJson(QJsonDocument::fromJson(R"({
        "frames": [ {"scene": "empty"}, {"scene": "occupied"}, {"scene": "flooded"}, {"nothing": 1} ],
        "cameras": { "1": [ {"scene": "occupied"} ], "x": [], "9": [] }
    })").object());
    ASSERT_TRUE(script);
    EXPECT_EQ(script->framesFor(0).size(), 2); // the two broken entries are skipped
    EXPECT_EQ(script->framesFor(1).size(), 1);
    // With no holding time in the script the clock does not change the scene; select() does.
    EXPECT_EQ(script->holdMs(), 0);
    SimulateCamera::setFrameScript(script);

    auto grey0 = simulated(0, false);
    auto colour1 = simulated(1, true);
    std::vector<uchar> g(kPixels), c(size_t(kPixels) * 4);
    grey0->GetImage(g.data(), int(g.size()));
    EXPECT_TRUE(shows(g, greyScene(MouldScene::Empty)));
    // The clock has not moved since the last take, so the occupied mould can only appear because
    // another scene counts as a new frame.
    script->select(1);
    grey0->GetImage(g.data(), int(g.size()));
    EXPECT_TRUE(shows(g, greyScene(MouldScene::Occupied)));
    script->select(7); // past the end: the last frame
    grey0->GetImage(g.data(), int(g.size()));
    EXPECT_TRUE(shows(g, greyScene(MouldScene::Occupied)));

    // Frame 7 is still selected, but the list of camera 1 has a single entry, so the last-frame
    // rule gives the occupied mould here too.
    colour1->GetImage(c.data(), int(c.size()));
    cv::Mat bgra;
    cv::cvtColor(MouldScene::render(MouldScene::Occupied), bgra, cv::COLOR_BGR2BGRA);
    EXPECT_TRUE(shows(c, bgra));
}

TEST_F(ScriptedCamera, PictureFilesFromTheInstallationFolder)
{
    ScopedInstallDir dir;
    ASSERT_TRUE(greyPicture(1920, 1080, 123).save(dir.file("good.png")));
    ASSERT_TRUE(greyPicture(640, 480, 200).save(dir.file("small.png")));
    // The file names are relative and are found in the installation folder. With 500 ms per entry,
    // the take at 0 shows the first file, the one at 500 the second and the one at 1000 the third.
    ASSERT_TRUE(dir.write("simulatecamera.json", R"({"holdMs": 500, "frames": [
        {"file": "good.png"}, {"file": "small.png"}, {"file": "missing.png"} ]})"));
    auto script = SimulateFrameScript::load(dir.file("simulatecamera.json"));
    ASSERT_TRUE(script);
    SimulateCamera::setFrameScript(script);
    auto camera = simulated(0, false);
    std::vector<uchar> f(kPixels, 0x55);
    camera->GetImage(f.data(), int(f.size()));
    EXPECT_TRUE(uniform(f, f.size(), 123));
    clock->advanceMs(500);
    camera->GetImage(f.data(), int(f.size()));
    EXPECT_TRUE(uniform(f, f.size(), 0)); // wrong size: black, logged
    clock->advanceMs(500);
    camera->GetImage(f.data(), int(f.size()));
    EXPECT_TRUE(uniform(f, f.size(), 0)); // missing: black, logged

    // An absent file gives no script at all, and so does one that cannot be parsed. Callers have
    // to check for nullptr.
    EXPECT_EQ(SimulateFrameScript::load(dir.file("absent.json")), nullptr);
    ASSERT_TRUE(dir.write("broken.json", "{ not json"));
    EXPECT_EQ(SimulateFrameScript::load(dir.file("broken.json")), nullptr);
    // A key given twice refuses the whole file, although the rest of it is valid, so neither of
    // the two values silently wins.
    ASSERT_TRUE(dir.write("repeated.json", R"({"fps": 5, "fps": 5, "frames": [{"scene": "empty"}]})"));
    EXPECT_EQ(SimulateFrameScript::load(dir.file("repeated.json")), nullptr);
}

TEST_F(ScriptedCamera, FallbackReadsTheScriptFileOfTheInstallation)
{
    ScopedInstallDir dir;
    ASSERT_TRUE(dir.write("simulatecamera.json", R"({"frames": [ {"scene": "occupied"} ]})"));
    // UseSimulateCamera() changes global state. The flag is saved here and put back at the end,
    // and the three global camera containers are emptied, so later tests do not meet this camera.
    const int saved = gisUseSimulateCamera;
    // The caller owns the returned object, hence the unique_ptr.
    std::unique_ptr<SimulateCamera> prototype(UseSimulateCamera());
    ASSERT_TRUE(SimulateCamera::frameScript());
    std::unique_ptr<CameraInterface> camera(prototype->CreateNewCamera(prototype->FindCameras()[0]));
    camera->CameraOpen();
    std::vector<uchar> f(kPixels);
    camera->GetImage(f.data(), int(f.size()));
    EXPECT_TRUE(shows(f, greyScene(MouldScene::Occupied)));
    cameraList.clear();
    cameraTypeList.clear();
    cameraInterfaceMap.clear();
    gisUseSimulateCamera = saved;
}

} // namespace

// Like a camera in free run the simulated camera delivers a new frame once a
// frame period has passed, and at once when the script shows another frame;
// a frozen camera delivers none and keeps showing its last frame.
TEST_F(ScriptedCamera, NewFramesByTheFrameRateAndNoneWhenFrozen)
{
    auto script = std::make_shared<SimulateFrameScript>();
    script->setFrames({{SimulateFrameScript::Frame::EmptyMould, {}}, {SimulateFrameScript::Frame::OccupiedMould, {}}});
    // 1000 / 20 = 50 ms per frame, so 49 ms later there is nothing new and 1 ms more brings the
    // next frame.
    script->setFrameRate(20); // 50 ms
    SimulateCamera::setFrameScript(script);
    auto a = simulated(0, false);
    auto b = simulated(1, false);
    std::vector<uchar> fa(kPixels), fb(kPixels);
    EXPECT_TRUE(a->GetImage(fa.data(), int(fa.size())));
    EXPECT_FALSE(a->GetImage(fa.data(), int(fa.size()))) << "the same frame";
    clock->advanceMs(49);
    EXPECT_FALSE(a->GetImage(fa.data(), int(fa.size())));
    clock->advanceMs(1);
    EXPECT_TRUE(a->GetImage(fa.data(), int(fa.size()))) << "one period later";
    script->select(1);
    EXPECT_TRUE(a->GetImage(fa.data(), int(fa.size()))) << "another scene is a new frame at once";
    EXPECT_TRUE(shows(fa, greyScene(MouldScene::Occupied)));

    EXPECT_TRUE(b->GetImage(fb.data(), int(fb.size())));
    // Frozen after its frame with the occupied mould was taken and before the script goes back to
    // the empty one, so the two cameras show different scenes from here on.
    script->setFrozen(1, true);
    script->select(0);
    const std::vector<uchar> lastTaken = fb;
    for (int i = 0; i < 5; ++i) {
        // 100 ms is twice the frame period, so camera a has a new frame in each round and b's
        // silence can only come from the freeze.
        clock->advanceMs(100);
        fb.assign(fb.size(), 0x5A);
        EXPECT_FALSE(b->GetImage(fb.data(), int(fb.size()))) << "frozen";
        EXPECT_TRUE(uniform(fb, fb.size(), 0x5A)) << "no frame: the buffer is left alone";
        // Puts the last picture taken back after the marker check, for the comparison behind the
        // loop.
        fb = lastTaken;
        EXPECT_TRUE(a->GetImage(fa.data(), int(fa.size()))) << "the other camera goes on";
    }
    EXPECT_TRUE(shows(fb, greyScene(MouldScene::Occupied))) << "the frozen camera keeps its last frame";
    EXPECT_TRUE(shows(fa, greyScene(MouldScene::Empty)));
    script->setFrozen(1, false);
    // No time passes after the release: the frame is due at once, and it shows the scene the
    // script has moved on to.
    EXPECT_TRUE(b->GetImage(fb.data(), int(fb.size())));
    EXPECT_TRUE(shows(fb, greyScene(MouldScene::Empty)));

    // Unplugged: no frame, no rate, not connected, no restart until plugged in.
    script->setUnplugged(0, true);
    // More than a frame period goes by, so a missing frame is due to the unplugging and not to
    // asking too early.
    clock->advanceMs(100);
    int fps = 0;
    EXPECT_FALSE(a->GetImage(fa.data(), int(fa.size())));
    EXPECT_FALSE(a->CheckFPS(fps));
    EXPECT_FALSE(a->IsCameraConnect());
    EXPECT_FALSE(a->CameraRestart());
    script->setUnplugged(0, false);
    // The same restart that failed while unplugged works again, and frames follow without opening
    // the camera anew.
    EXPECT_TRUE(a->CameraRestart());
    EXPECT_TRUE(a->GetImage(fa.data(), int(fa.size())));

    // Camera numbers in the frozen list are taken over even when no such record is found by the
    // search, as with 9; a number out of range, like 40, is ignored and does not spoil the rest of
    // the script.
    const auto parsed = SimulateFrameScript::fromJson(
        QJsonDocument::fromJson(R"({"fps": 5, "frozen": [0, 9, 40], "frames": [{"scene": "empty"}]})").object());
    EXPECT_EQ(parsed->frameRate(), 5);
    EXPECT_TRUE(parsed->frozen(0));
    EXPECT_TRUE(parsed->frozen(9));
    EXPECT_FALSE(parsed->frozen(1));
    EXPECT_FALSE(parsed->frozen(40)) << "no such camera";
}
