// The camera view on the simulated camera and on a scripted camera: frames,
// camera settings, the frame-rate watchdog, templates and ignore masks.

#include "tests/inspection/ViewTestSupport.h"

#include "CameraCore/CameraDiscovery.h"
#include "CameraCore/CameraRegistry.h"
#include "CameraCore/CameraSerialBinding.h"
#include "CameraCore/MouldScene.h"
#include "inspection/CammerSingleton.h"
#include "inspection/FrameImageIO.h"
#include "settings/CameraSlotNumbers.h"
#include "startup/DefaultDatabases.h"
#include "startup/Globals.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <opencv2/imgproc.hpp>

namespace {

// Drives camera views with two kinds of driver: the simulated camera playing a frame script, and a
// scripted camera whose shared script the tests set beforehand and read back. Globals, parameters
// and bitmap files go in before a view is made, because opening reads them; frames come afterwards
// and reach the view when UpdateImage polls. The timer slots are called directly, so a test
// decides how many ticks pass. Files in cammer11 belong to detection index 0 and those in cammer12
// to index 1. Tests that open several views in a row destroy the old ones, as a restart would.
cv::Mat sceneGrey(MouldScene::Kind kind)
{
    cv::Mat grey;
    cv::cvtColor(MouldScene::render(kind), grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// Reads one pixel of a buffer with one byte per pixel and no row padding. The offset is y * width
// + x, so (16, 12) at width 64 is byte 784. Nothing checks the range: x and y must lie inside the
// picture.
uchar at(const std::vector<uchar>& buffer, int width, int x, int y)
{
    return buffer[size_t(y) * size_t(width) + size_t(x)];
}

// A grey pattern that tells rows and columns apart.
std::vector<uchar> greyPattern(int w, int h)
{
    std::vector<uchar> p(size_t(w) * size_t(h));
    // One step right adds 7 and one step down adds 13, modulo 251, so swapped axes show: (1, 0) is
    // 7 but (0, 1) is 13. Values stay within 0 to 250, and a row repeats after 251 columns.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y) * size_t(w) + size_t(x)] = uchar((x * 7 + y * 13) % 251);
    return p;
}

} // namespace

TEST_F(ViewTest, FramesArriveFromTheSimulatedCamera)
{
    auto script = std::make_shared<SimulateFrameScript>();
    // The order matters: select(0) and select(1) below pick the empty and the occupied mould by
    // these positions.
    script->setFrames({{SimulateFrameScript::Frame::EmptyMould, {}}, {SimulateFrameScript::Frame::OccupiedMould, {}}});
    script->setHoldMs(0);
    SimulateCamera::setFrameScript(script);

    CammerWidget* view = makeView(QString::fromLatin1(SimulateCamera::kIID));
    ASSERT_TRUE(view->cameraOpened);
    EXPECT_TRUE(view->isSimulated);
    EXPECT_EQ(view->imageWidth, 1920);
    EXPECT_EQ(view->frameBytes, 1920 * 1080);
    EXPECT_FLOAT_EQ(view->screenScaleX, 1.0f);

    const cv::Mat empty = sceneGrey(MouldScene::Empty);
    const cv::Mat occupied = sceneGrey(MouldScene::Occupied);
    const cv::Rect part = MouldScene::leftOverPartBox();
    const cv::Point c(part.x + part.width / 2, part.y + part.height / 2);
    // If both scenes had the same grey at the middle of the part, the checks below would pass
    // whichever frame was shown.
    ASSERT_NE(empty.at<uchar>(c), occupied.at<uchar>(c));

    EXPECT_TRUE(view->UpdateImage()) << "the first frame is new";
    EXPECT_EQ(view->frameWatch.frames(), 1u) << "counted by the frame watch";
    EXPECT_EQ(at(view->shownPixels(), 1920, c.x, c.y), empty.at<uchar>(c));
    // The two accessors take their coordinates in opposite order: at() wants x then y, cv::Mat::at
    // wants row then column, so (100, 900) and (900, 100) are the same pixel.
    EXPECT_EQ(at(view->shownPixels(), 1920, 100, 900), empty.at<uchar>(900, 100));

    script->select(1);
    view->UpdateImage();
    EXPECT_EQ(at(view->shownPixels(), 1920, c.x, c.y), occupied.at<uchar>(c)) << "the next frame is shown";

    // Other picture sources leave the shown picture alone but still take the frame.
    script->select(0);
    gSource = 0;
    view->UpdateImage();
    EXPECT_EQ(at(view->shownPixels(), 1920, c.x, c.y), occupied.at<uchar>(c));
    // The two buffers now disagree on purpose: the occupied mould stays on show while the empty
    // one has already arrived in rawFrame. This proves that the frame was taken and only the
    // display was held back.
    EXPECT_EQ(at(view->rawFrame, 1920, c.x, c.y), empty.at<uchar>(c));
    // So does the hardware trigger.
    gSource = -1;
    params.p(274) = 1;
    view->UpdateImage();
    EXPECT_EQ(at(view->shownPixels(), 1920, c.x, c.y), occupied.at<uchar>(c));
    params.p(274) = 0;
    // Only the parameter has changed since the last poll, so the empty mould appearing now shows
    // that it alone was holding the picture.
    view->UpdateImage();
    EXPECT_EQ(at(view->shownPixels(), 1920, c.x, c.y), empty.at<uchar>(c));
}

TEST_F(ViewTest, NewFramesOfARealDriverAreCountedAndShown)
{
    CammerWidget* view = makeScriptedView(64, 48);
    ASSERT_TRUE(view->cameraOpened);
    EXPECT_FALSE(view->isSimulated);
    EXPECT_FALSE(view->UpdateImage()) << "no frame yet";
    const std::vector<uchar> frame = greyPattern(64, 48);
    ScriptedCamera::script().deliver(frame);
    EXPECT_TRUE(view->UpdateImage());
    EXPECT_EQ(view->rawFrame, frame);
    EXPECT_EQ(view->shownPixels(), frame);
    // Equal contents would pass with a copy too; equal addresses prove that none was made.
    EXPECT_EQ(view->shownPixels().data(), view->rawFrame.data()) << "the newest frame is shown where it lies";
    EXPECT_FALSE(view->UpdateImage()) << "the same frame is not taken twice";
    EXPECT_EQ(view->shownPixels(), frame) << "the previous frame is shown again";
}

// Polls without a new frame copy nothing into the live picture: what the
// inspection put there stays until the camera delivers the next frame.
TEST_F(ViewTest, LivePictureTakesNewFramesOnly)
{
    CammerWidget* view = makeScriptedView(64, 48);
    const std::vector<uchar> frame = greyPattern(64, 48);
    ScriptedCamera::script().deliver(frame);
    ASSERT_TRUE(view->UpdateImage());
    // A flat picture of sevens cannot be mistaken for the delivered pattern, whose first pixel is
    // 0.
    const std::vector<uchar> inspected(frame.size(), 7);
    view->showStill(inspected);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(view->UpdateImage());
    // The count stays at the one delivered frame: the three empty polls must not look like a
    // living camera to the frame watch.
    EXPECT_EQ(view->frameWatch.frames(), 1u);
    EXPECT_EQ(view->shownPixels(), inspected);
    std::vector<uchar> next = frame;
    // Reversing gives a frame that differs from the first one: its first byte is (63 * 7 + 47 *
    // 13) % 251 = 48 instead of 0.
    std::reverse(next.begin(), next.end());
    ScriptedCamera::script().deliver(next);
    EXPECT_TRUE(view->UpdateImage());
    EXPECT_EQ(view->shownPixels(), next);
}

TEST_F(ViewTest, CameraWithoutDriverGivesNoView)
{
    CammerWidget* view = makeView(QStringLiteral("nodriver_IID"));
    EXPECT_FALSE(view->cameraOpened);
    EXPECT_EQ(view->driver, nullptr);
    // Without a driver the engine is not built either, so code that uses a view has to look at
    // cameraOpened or the pointers first.
    EXPECT_EQ(view->engine, nullptr);

    ScriptedCamera::script().opens = false;
    CammerWidget* closed = makeView(QString::fromLatin1(ScriptedCamera::kKey), 1);
    EXPECT_FALSE(closed->cameraOpened);
    EXPECT_EQ(closed->regionStore, nullptr);
    // The start count is shared by all scripted views, so 0 here means that a failed opening ends
    // before the camera is started.
    EXPECT_EQ(ScriptedCamera::script().starts, 0);

    // A camera that opens but reports no picture size is not used.
    ScriptedCamera::script().opens = true;
    CammerWidget* sizeless = makeScriptedView(0, 48, 2);
    EXPECT_FALSE(sizeless->cameraOpened);
    EXPECT_TRUE(sizeless->rawFrame.empty());
    // Still 0 although this camera did open: the picture size is checked before the start, and no
    // frame buffer is allocated for a width of 0.
    EXPECT_EQ(ScriptedCamera::script().starts, 0);
}

TEST_F(ViewTest, OpeningAppliesTheStoredSettings)
{
    params.p(0) = 33;  // exposure of camera 0
    params.p(32) = 120; // gamma of camera 0
    CammerWidget* view = makeScriptedView(64, 48);
    ASSERT_TRUE(view->cameraOpened);
    // A reference to the live script, not a snapshot, so the SetGamma calls further down show up
    // in s as well.
    const CameraScript& s = ScriptedCamera::script();
    EXPECT_EQ(s.lastExposure, 33);
    EXPECT_EQ(s.lastGamma, 120);
    EXPECT_EQ(s.onceWB, 0) << "grey cameras get no white balance";
    EXPECT_EQ(s.starts, 1);
    ASSERT_NE(view->fpsTimer, nullptr);
    EXPECT_TRUE(view->fpsTimer->isActive());
    EXPECT_EQ(view->fpsTimer->interval(), 1000);

    // While the settings screen is shown, the edited values are sent.
    QWidget settings;
    // The visibility of this widget decides the source of the value: shown, gamma comes from
    // paramsBak (77); hidden, it comes from params (120) again, although paramsBak still holds 77.
    window->settingsScreen = &settings;
    paramsBak.p(32) = 77;
    settings.show();
    view->SetGamma();
    EXPECT_EQ(s.lastGamma, 77);
    settings.hide();
    view->SetGamma();
    EXPECT_EQ(s.lastGamma, 120);
    // The settings widget lives on this test's stack, so the window must let go of it before the
    // function returns.
    window->settingsScreen = nullptr;
}

TEST_F(ViewTest, ColourCameraGetsThreeWhiteBalancesWhenOpened)
{
    gisColor = 1;
    CammerWidget* view = makeScriptedView(64, 48);
    ASSERT_TRUE(view->cameraOpened);
    // Colour takes four bytes per pixel, 64 * 48 * 4 = 12288, while the reduced image keeps one
    // byte per pixel, 3072.
    EXPECT_EQ(view->frameBytes, 64 * 48 * 4);
    EXPECT_EQ(view->reducedImage.size(), size_t(64 * 48));
    EXPECT_EQ(ScriptedCamera::script().onceWB, 3);
    view->SetWB();
    EXPECT_EQ(ScriptedCamera::script().onceWB, 4);
}

TEST_F(ViewTest, FrameRateWatchdog)
{
    CammerWidget* view = makeScriptedView(64, 48);
    ASSERT_TRUE(view->cameraOpened);
    CameraScript& s = ScriptedCamera::script();

    // Frames flow: nothing but the rate.
    s.fps = 12;
    view->TimerFPS();
    EXPECT_EQ(view->fps, 12);
    EXPECT_TRUE(view->cameraAlive);
    EXPECT_EQ(s.connectAsked, 0);

    // No frames while the device is still reachable: never reported.
    s.fpsOk = false;
    for (int i = 0; i < 3; ++i)
        view->TimerFPS();
    EXPECT_TRUE(view->cameraAlive);
    // Each tick without a rate asks the driver once whether the device is still connected, and
    // that answer alone keeps the camera from being reported lost and restarted.
    EXPECT_EQ(s.connectAsked, 3);
    EXPECT_EQ(window->lostReports, 0);
    EXPECT_EQ(s.restarts, 0);
}

TEST_F(ViewTest, CameraThatStopsDeliveringIsReportedLostOnceAndRestarted)
{
    CammerWidget* view = makeScriptedView(64, 48);
    ASSERT_TRUE(view->cameraOpened);
    CameraScript& s = ScriptedCamera::script();
    s.fpsOk = false;
    s.connected = false;
    s.restartResult = false;

    // One tick does the whole sequence: no rate, not connected, loss reported to the window and
    // the driver, then the first restart. As the restart fails, the view stays marked as not
    // alive.
    view->TimerFPS();
    EXPECT_EQ(window->lostReports, 1);
    EXPECT_EQ(s.losses, 1);
    EXPECT_EQ(s.restarts, 1) << "a restart follows at once";
    EXPECT_FALSE(view->cameraAlive);

    // Every tick tries a restart; the loss is not reported again.
    view->TimerFPS();
    view->TimerFPS();
    EXPECT_EQ(window->lostReports, 1);
    EXPECT_EQ(s.restarts, 3);
    EXPECT_FALSE(view->cameraAlive);

    // The camera is back: the first successful restart marks it alive.
    s.restartResult = true;
    s.fpsOk = true;
    view->TimerFPS();
    EXPECT_TRUE(view->cameraAlive);
    // Three failed restarts and this successful one make 4. The next tick finds a rate on a living
    // camera, so the count must stay there.
    EXPECT_EQ(s.restarts, 4);
    view->TimerFPS();
    EXPECT_EQ(s.restarts, 4);
    EXPECT_EQ(window->lostReports, 1);
}

TEST_F(ViewTest, TheSimulatedCameraIsNeverLost)
{
    CammerWidget* view = makeView(QString::fromLatin1(SimulateCamera::kIID));
    for (int i = 0; i < 5; ++i)
        view->TimerFPS();
    EXPECT_TRUE(view->cameraAlive);
    EXPECT_EQ(window->lostReports, 0);
}

TEST_F(ViewTest, DriverGetsTheRegionsAndAnswersTemperaturesInHundredths)
{
    CammerWidget* view = makeScriptedView(64, 48);
    CameraScript& s = ScriptedCamera::script();
    // The driver is handed the address of the view's own region store, not a copy of it.
    EXPECT_EQ(s.regions.value<CammerSingleton*>(), view->regionStore);
    s.degrees = 23;
    // Whole degrees are multiplied by 100: 23 becomes 2300. The two arguments travel to the driver
    // under the keys checked below.
    EXPECT_EQ(view->HotCameraGetTemperature(1, 4), 2300);
    EXPECT_EQ(s.temperatureAsked.value(QStringLiteral("detect")).toInt(), 1);
    EXPECT_EQ(s.temperatureAsked.value(QStringLiteral("funcNO")).toInt(), 4);
    s.degrees = -1; // a driver without temperatures leaves the answer alone
    EXPECT_EQ(view->HotCameraGetTemperature(0, 0), 0);
}

TEST_F(ViewTest, AlarmBlinkRunsOnlyWhileTheResultIsNG)
{
    CammerWidget* view = makeScriptedView(64, 48);
    view->resultOK = 0;
    view->TimerShowAlarm();
    EXPECT_EQ(view->alarmBlink, 1);
    view->TimerShowAlarm();
    EXPECT_EQ(view->alarmBlink, 0);
    // The slot is called by hand and the timer may not be running, so it is started here;
    // otherwise finding it inactive at the end would prove nothing.
    view->alarmTimer->start(1000);
    view->resultOK = 1;
    view->TimerShowAlarm();
    EXPECT_EQ(view->alarmBlink, 0);
    EXPECT_FALSE(view->alarmTimer->isActive());
}

// ---- templates and ignore masks ---------------------------------------------------

TEST_F(ViewTest, WithoutTemplateFilesEveryDetectionHasTheBlockTemplate)
{
    gTempNum = 3;
    CammerWidget* view = makeScriptedView(64, 48);
    for (int d = 0; d < 2; ++d) {
        EXPECT_EQ(view->templateCount[d], 1);
        // The list has one entry per template slot, gTempNum in all, and the built-in block takes
        // slot 0.
        EXPECT_EQ(view->templateValid[d], std::vector<int>({1, 0, 0}));
        const std::vector<uchar>& t = view->templates[d][0];
        // The block spans the middle half of the picture in each direction: for 64 x 48 it runs
        // from x = 16 to 48 and from y = 12 to 36, 255 inside and 0 outside. The checks below step
        // one pixel past its edges.
        EXPECT_EQ(at(t, 64, 16, 12), 255);
        EXPECT_EQ(at(t, 64, 48, 36), 255) << "both ends included";
        EXPECT_EQ(at(t, 64, 15, 20), 0);
        EXPECT_EQ(at(t, 64, 49, 20), 0);
        EXPECT_EQ(at(t, 64, 20, 37), 0);
    }
    EXPECT_TRUE(view->templates[2].empty()) << "only detections in use have templates";
    EXPECT_TRUE(view->ignoreMask[2].empty());
}

TEST_F(ViewTest, TemplatesOfPaddedRowsAreCopiedRowByRow)
{
    // 322 is not a multiple of 4: the 8-bit picture pads every row by 2 bytes.
    const int w = 322, h = 41;
    gTempNum = 4;
    const std::vector<uchar> pattern = greyPattern(w, h);
    QDir().mkpath(QStringLiteral("cammer11"));
    const QImage indexed = FrameImageIO::indexedGrey(pattern.data(), w, h, window->greyColourTable);
    // 322 bytes are rounded up to 324. Copying the picture as one run would shift each row by two
    // more bytes than the row above, 80 bytes by row 40.
    ASSERT_EQ(indexed.bytesPerLine(), 324);
    ASSERT_TRUE(indexed.save(QStringLiteral("cammer11/template0.bmp")));
    // 32-bit on a grey camera: refused by depth.
    ASSERT_TRUE(indexed.convertToFormat(QImage::Format_RGB32).save(QStringLiteral("cammer11/template1.bmp")));
    // Another size: refused.
    ASSERT_TRUE(indexed.copy(0, 0, w - 1, h).save(QStringLiteral("cammer11/template2.bmp")));
    // An 8-bit grey picture in another palette order is read by its grey values.
    QImage shuffled(w, h, QImage::Format_Indexed8);
    // Index i stands for grey 255 - i, so storing 255 - p gives back grey p: a pixel of 10 is
    // stored as index 245. A reader that took indexes for greys would load the negative.
    QVector<QRgb> reversed;
    for (int i = 0; i < 256; ++i)
        reversed.append(qRgb(255 - i, 255 - i, 255 - i));
    shuffled.setColorTable(reversed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            shuffled.scanLine(y)[x] = uchar(255 - pattern[size_t(y) * w + x]);
    ASSERT_TRUE(shuffled.save(QStringLiteral("cammer11/template3.bmp")));

    CammerWidget* view = makeScriptedView(w, h);
    // Refused files leave gaps: slot 3 stays slot 3, and the count of 2 is the number of valid
    // slots, not the highest one in use.
    EXPECT_EQ(view->templateValid[0], std::vector<int>({1, 0, 0, 1}));
    EXPECT_EQ(view->templateCount[0], 2);
    EXPECT_EQ(view->templates[0][0], pattern);
    EXPECT_EQ(view->templates[0][3], pattern);
    EXPECT_EQ(view->templates[0][1], std::vector<uchar>(size_t(w) * h, 0)) << "a refused slot is zeroed";
    EXPECT_EQ(view->templateCount[1], 1) << "detection 2 has only the block";
}

TEST_F(ViewTest, ColourTemplatesAreRead)
{
    gisColor = 1;
    const int w = 30, h = 20;
    QImage picture(w, h, QImage::Format_RGB888); // saved and loaded back as 24-bit
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, qRgb(x * 8, y * 12, 99));
    QDir().mkpath(QStringLiteral("cammer12"));
    ASSERT_TRUE(picture.save(QStringLiteral("cammer12/template0.bmp")));
    CammerWidget* view = makeScriptedView(w, h);
    ASSERT_EQ(view->templateCount[1], 1);
    ASSERT_EQ(view->templateValid[1][0], 1);
    const quint32* px = reinterpret_cast<const quint32*>(view->templates[1][0].data());
    // The pixel at x = 7, y = 5 is 7 * 8 = 56 red, 5 * 12 = 60 green and 99 blue. The mask drops
    // the top byte, which holds no colour. The last pixel is checked too, because an error in the
    // row length grows towards the end.
    EXPECT_EQ(px[5 * w + 7] & 0xFFFFFFu, quint32(qRgb(56, 60, 99)) & 0xFFFFFFu);
    EXPECT_EQ(px[(h - 1) * w + w - 1] & 0xFFFFFFu, quint32(qRgb((w - 1) * 8, (h - 1) * 12, 99)) & 0xFFFFFFu);
}

TEST_F(ViewTest, IgnoreMasksOfAnyDepthAreConverted)
{
    const int w = 322, h = 30;
    // Blocks of 9 x 5 pixels, every third one ignored along both axes. Because 9 is not a multiple
    // of 8, block edges fall inside the bytes of the 1-bit picture, so a wrong bit order would
    // show.
    auto ignored = [](int x, int y) { return (x / 9 + y / 5) % 3 == 0; };
    QImage white(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            white.setPixel(x, y, ignored(x, y) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));

    struct Case {
        const char* name;
        QImage::Format format;
        // The depth after loading, not the depth saved: Qt hands a 24-bit bitmap back as 32-bit.
        // The assertion in the loop makes sure each case really reaches the conversion it is meant
        // for.
        int loadedDepth;
    };
    const Case cases[] = {
        {"1-bit", QImage::Format_Mono, 1},
        {"8-bit indexed", QImage::Format_Indexed8, 8},
        {"24-bit", QImage::Format_RGB888, 32},
        {"32-bit", QImage::Format_RGB32, 32},
    };
    QDir().mkpath(QStringLiteral("cammer11"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = white.convertToFormat(c.format);
        ASSERT_TRUE(picture.save(QStringLiteral("cammer11/ignorepoint.bmp")));
        ASSERT_EQ(QImage(QStringLiteral("cammer11/ignorepoint.bmp")).depth(), c.loadedDepth);
        CammerWidget* view = makeScriptedView(w, h);
        const std::vector<uchar>& mask = view->ignoreMask[0];
        ASSERT_EQ(mask.size(), size_t(w) * h);
        // Mismatches are summed so that a broken conversion gives one failure per format instead
        // of up to 322 * 30 = 9660.
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wrong += (mask[size_t(y) * w + x] != 0) != ignored(x, y) ? 1 : 0;
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(std::all_of(view->ignoreMask[1].begin(), view->ignoreMask[1].end(), [](uchar b) { return b == 0; }))
            << "detection 2 has no mask file";
        destroyViews();
    }

    // Another size: nothing ignored.
    ASSERT_TRUE(white.copy(0, 0, w, h - 1).save(QStringLiteral("cammer11/ignorepoint.bmp")));
    CammerWidget* view = makeScriptedView(w, h);
    EXPECT_TRUE(std::all_of(view->ignoreMask[0].begin(), view->ignoreMask[0].end(), [](uchar b) { return b == 0; }));
}

TEST_F(ViewTest, SavedIgnoreMaskIsReadBackTheSame)
{
    const int w = 322, h = 25;
    CammerWidget* view = makeScriptedView(w, h);
    std::vector<uchar>& mask = view->ignoreMask[1];
    // 322 is 46 * 7, so the marks form upright stripes at the same columns in every row. Losing or
    // keeping the two padding bytes of a row would move the stripes.
    for (size_t i = 0; i < mask.size(); ++i)
        mask[i] = (i % 7 == 0) ? 255 : 0;
    // This has to be a copy: mask refers to the view's own buffer, which is cleared below so that
    // only the file can bring the marks back.
    const std::vector<uchar> saved = mask;
    view->SaveIgnorePoint(1);
    const QImage file(QStringLiteral("cammer12/ignorepoint.bmp"));
    ASSERT_FALSE(file.isNull());
    EXPECT_EQ(file.format(), QImage::Format_Indexed8);
    std::fill(mask.begin(), mask.end(), uchar(0));
    view->LoadIgnorePoint();
    EXPECT_EQ(view->ignoreMask[1], saved);
}

TEST_F(ViewTest, ReTrainPictureBecomesTemplateZeroAndLoadsAgain)
{
    struct Case {
        const char* name;
        int colour;
        int width;
    };
    for (const Case& c : {Case{"grey, padded rows", 0, 322}, Case{"colour", 1, 50}}) {
        SCOPED_TRACE(c.name);
        // Set before the view is made, as it decides the frame size: 322 * 21 = 6762 bytes in
        // grey, 50 * 21 * 4 = 4200 in colour.
        gisColor = c.colour;
        const int h = 21;
        CammerWidget* view = makeScriptedView(c.width, h);
        std::vector<uchar> frame(size_t(view->frameBytes));
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uchar((i * 31 + i / 7) % 253);
        // Whole buffers are compared after a trip through a 32-bit picture, where Qt keeps the
        // fourth byte of an opaque pixel at 0xFF. The frame needs that value there to come back
        // equal.
        if (c.colour)
            for (size_t i = 3; i < frame.size(); i += 4)
                frame[i] = 0xFF;
        ScriptedCamera::script().deliver(frame);
        ASSERT_TRUE(view->UpdateImage());
        view->SaveReTrainImage(1);
        EXPECT_EQ(view->templates[1][0], frame);
        EXPECT_EQ(view->workImage, frame);
        EXPECT_EQ(view->shownPixels(), frame);
        EXPECT_EQ(view->templateValid[1][0], 1);

        const QImage file(QStringLiteral("cammer12/template0.bmp"));
        ASSERT_FALSE(file.isNull());
        EXPECT_EQ(file.depth(), c.colour ? 32 : 8);
        destroyViews();
        CammerWidget* next = makeScriptedView(c.width, h);
        EXPECT_EQ(next->templateValid[1][0], 1);
        EXPECT_EQ(next->templateCount[1], 1);
        EXPECT_EQ(next->templates[1][0], frame) << "the next start reads the same template";
        destroyViews();
        // Both cases use this folder; a template left behind would be read when the next case
        // opens its view.
        QDir(QStringLiteral("cammer12")).removeRecursively();
    }
}

// ---- the serial binding through the views ---------------------------------------------

TEST_F(ViewTest, ViewsBindTheSerialsOfTheirCameras)
{
    ASSERT_TRUE(DefaultDatabases::writeSnDb(dir.file(QStringLiteral("SN.db"))));
    {
        // The handle goes at the end of this block, but the open connection stays registered under
        // its name, where the queries below find it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbT"));
        db.setDatabaseName(dir.file(QStringLiteral("SN.db")));
        ASSERT_TRUE(db.open());
    }
    CameraScript& s = ScriptedCamera::script();
    s.width = 64;
    s.height = 48;
    s.devices = 3;
    // The camera already bound is found second, not first, so keeping the order of discovery would
    // give a wrong result. The third serial holds both kinds of quote, which must reach the
    // database unchanged.
    s.identities = QStringList({QStringLiteral("CAM-NEW-0077"), QStringLiteral("CAM-OLD-0001"),
                                QStringLiteral("CAM-'QUOTE\"-9")});
    for (QString& entry : gSerialNB)
        entry.clear();
    gSerialNB[0] = QStringLiteral("CAM-OLD-0001");
    gUseCameraType = CAMERA_MAKE_HIK;
    RegisterCameraMake(CAMERA_MAKE_HIK, [] { return new ScriptedCamera; });
    delete cameraInterfaceMap.take(QString::fromLatin1(ScriptedCamera::kKey)); // discovery registers its own
    CheckCameraID();
    RegisterCameraMake(CAMERA_MAKE_HIK, {});
    ASSERT_EQ(cameraList.size(), 3);

    numCamera = 0;
    for (const cameraInfo& info : cameraList) {
        auto* view = new CammerWidget(window.get(), numCamera, info);
        ASSERT_TRUE(view->cameraOpened);
        window->cameraViews[numCamera++] = view;
    }
    InitCameraSlotNumbers();
    SaveSN(0);

    QSqlQuery q(QSqlDatabase::database(QStringLiteral("dbT")));
    ASSERT_TRUE(q.exec(QStringLiteral("select name, value from sysparam order by name")));
    QStringList values;
    while (q.next())
        values.append(q.value(1).toString());
    // The known serial keeps slot 0, the two new ones fill the next slots in the order found, and
    // the five unused rows hold "0". The log counts from 1, so index 2 reads as SN 3.
    EXPECT_EQ(values, QStringList({"CAM-OLD-0001", "CAM-NEW-0077", "CAM-'QUOTE\"-9", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(window->records.value(2), QStringLiteral("Save SN 3: CAM-'QUOTE\"-9"));

    // The query holds on to the connection and must be released first: Qt requires that nothing
    // uses a connection when it is removed.
    q = QSqlQuery();
    QSqlDatabase::database(QStringLiteral("dbT"), false).close();
    QSqlDatabase::removeDatabase(QStringLiteral("dbT"));
    SetCameraSlotTable(nullptr);
    numCamera = 1;
}

// While the window's inspection pool inspects a view on a worker, the
// worker writes its result: the alarm blink leaves the result alone and
// blinks on, and reads it again once the batch has ended.
TEST_F(ViewTest, AlarmBlinkLeavesTheResultAloneWhileAnInspectionRuns)
{
    CammerWidget* view = makeView(QString::fromLatin1(SimulateCamera::kIID));
    ASSERT_TRUE(view->cameraOpened);
    view->resultOK = 0;
    view->alarmBlink = 1;
    view->alarmTimer->start(1000);

    view->inspecting = true;
    // A result of 1 would normally clear the blink and stop the timer on the next tick. Only the
    // inspecting flag changes between the two calls below, so it alone accounts for the
    // difference.
    view->resultOK = 1; // what the worker writes meanwhile
    view->TimerShowAlarm();
    EXPECT_EQ(view->alarmBlink, 1) << "the blink read the result of a running inspection";
    EXPECT_TRUE(view->alarmTimer->isActive());

    view->inspecting = false;
    view->TimerShowAlarm();
    EXPECT_EQ(view->alarmBlink, 0) << "the passed result ends the blink";
    EXPECT_FALSE(view->alarmTimer->isActive());
}
