// A camera view over the simulated thermal camera: temperature regions
// become measuring rules on the camera, the inspection reads and judges
// their temperatures, and a lost stream is reported and comes back.

#include "CameraCore/CameraRegistry.h"
#include "CameraCore/HikIRCamera.h"
#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "records/TemperatureChartData.h"
#include "records/TemperatureChartWidget.h"
#include "records/ZAF_NETMN.h"
#include "tests/inspection/MonitorLinkScope.h"
#include "tests/CameraCore/ThermalTestSupport.h"
#include "tests/inspection/ViewTestSupport.h"
#include "tests/records/TemperatureRows.h"
#include "tests/support/ScopedClock.h"

#include <QApplication>

namespace {

const QString kAddress = QStringLiteral("127.0.5.64");

class ThermalViewTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        // Discovery registers no thermal prototype: whoever uses the camera does.
        RegisterCameraPrototype(new HikIRCamera);
        camera = scope.addCamera(kAddress, QStringLiteral("TH-7"));
        camera->fillTemperature(cv::Rect(0, 0, 640, 512), 20.0f);
        params.p(102) = 1; // detection 1 trained, so that it is inspected
        InstallAcceptingMonitorLink();
    }

    void TearDown() override
    {
        ViewTest::TearDown();
        RemoveMonitorLink();
        delete TemperatureChartWidget::instance;
        TemperatureChartWidget::instance = nullptr;
        delete TemperatureChartData::instance;
        TemperatureChartData::instance = nullptr;
    }

    CammerWidget* thermalView()
    {
        cameraInfo info;
        info.index = 0;
        info.IID = QString::fromLatin1(HikIRCamera::kIID);
        info.setIdentity(QStringLiteral("TH-7"));
        info.setAddress(kAddress);
        auto* view = new CammerWidget(window.get(), 0, info);
        window->cameraViews[0] = view;
        return view;
    }

    // A temperature region: lower alarm limit b, upper c, emissivity 0.95.
    static int addTemperatureRegion(CammerWidget& view, const QRect& screen, int lower, int upper)
    {
        const int r = AddRectRegion(view, *view.regionStore, 0, screen, 9);
        const int s = CammerSingleton::slot(0, r);
        view.regionStore->minWH[s] = 95;
        view.regionStore->sensitivity[s] = lower;
        view.regionStore->area[s] = upper;
        return r;
    }

    static HikIRCamera& driverOf(CammerWidget& view) { return *static_cast<HikIRCamera*>(view.driver); }

    // One supervision tick of the view once the camera has handed out a
    // frame newer than the previous tick's.
    void tickAfterAFrame(CammerWidget& view)
    {
        const quint32 seen = framesAtTick;
        ASSERT_TRUE(WaitFor([&] { return driverOf(view).frameCounter() > seen; })) << "a new frame";
        tick(view);
    }
    // One supervision tick now.
    void tick(CammerWidget& view)
    {
        view.TimerFPS();
        framesAtTick = driverOf(view).frameCounter();
    }
    // The camera went offline: the last picture it sent is decoded and
    // converted, so no frame comes any more.
    void waitUntilTheStreamIsDry(CammerWidget& view)
    {
        ASSERT_TRUE(WaitFor(ThermalPlayerIdle)) << "the last picture sent is decoded";
        const quint32 passes = driverOf(view).conversionPasses();
        ASSERT_TRUE(WaitFor([&] { return driverOf(view).conversionPasses() >= passes + 2; })) << "and converted";
    }

    const QList<param_roi>& reported() const { return ZAF_NETMN::__instance->roiResultList; }

    quint32 framesAtTick = 0;
    ThermalSimulationScope scope;
    std::shared_ptr<FakeThermalCamera> camera;
};

TEST_F(ThermalViewTest, TemperatureRegionsReportTheCamerasTemperaturesAndJudgeTheLimits)
{
    CammerWidget* view = thermalView();
    ASSERT_TRUE(view->cameraOpened);
    EXPECT_TRUE(view->isThermal);
    EXPECT_FALSE(view->isSimulated);
    ASSERT_EQ(view->imageWidth, 640);
    ASSERT_EQ(view->imageHeight, 512);

    // Screen 1920 x 1080 over a 640 x 512 picture: picture (100, 100) and
    // (400, 300), 20 x 20 each.
    const int mould = addTemperatureRegion(*view, QRect(300, 211, 60, 42), 20, 65);
    const int nozzle = addTemperatureRegion(*view, QRect(1200, 633, 60, 42), 20, 65);
    view->HotCameraUpdateROI(); // as the region editor does after an edit
    camera->fillTemperature(cv::Rect(100, 100, 20, 20), 35.5f);
    camera->fillTemperature(cv::Rect(400, 300, 20, 20), 48.9f);

    view->engine->Run(0);
    EXPECT_EQ(view->roiValue[0][mould], 3500);
    EXPECT_EQ(view->roiValue[0][nozzle], 4800);
    EXPECT_EQ(view->roiOK[0][mould], 1);
    EXPECT_EQ(view->roiOK[0][nozzle], 1);
    EXPECT_EQ(view->resultOK, 1);
    ASSERT_EQ(reported().size(), 2);
    EXPECT_EQ(reported()[1].algorithm_type, 9);
    EXPECT_EQ(reported()[1].algorithm_result, 4800);

    // The nozzle overheats: over the upper limit of 65 degrees.
    camera->fillTemperature(cv::Rect(400, 300, 20, 20), 71.2f);
    view->engine->Run(0);
    EXPECT_EQ(view->roiValue[0][nozzle], 7100);
    EXPECT_EQ(view->roiOK[0][nozzle], 0);
    EXPECT_EQ(view->roiOK[0][mould], 1);
    EXPECT_EQ(view->resultOK, 0);
    ASSERT_NE(TemperatureChartData::instance, nullptr);
    EXPECT_EQ(temperatureRows(QStringLiteral("TemperatureData.db"), 0).size(), 2) << "one history row per run";
}

// The ticks come after the frames they judge, and the frame watch runs on the
// manual clock: a busy machine neither loses the camera nor keeps it alive.
TEST_F(ThermalViewTest, ALostStreamIsReportedAndTheCameraComesBackWithItsPictures)
{
    ScopedClock clock;
    CammerWidget* view = thermalView();
    ASSERT_TRUE(view->cameraOpened);
    view->fpsTimer->stop();
    ASSERT_TRUE(WaitFor([&] { return view->UpdateImage(); })) << "pictures reach the view";
    tickAfterAFrame(*view);
    EXPECT_TRUE(view->cameraAlive);

    camera->setOnline(false);
    waitUntilTheStreamIsDry(*view);
    // A tick may still count the frames since the last one; the third tick
    // without a frame reports the loss.
    for (int n = 0; n < 4 && window->lostReports == 0; ++n)
        tick(*view);
    EXPECT_EQ(window->lostReports, 1) << "the camera is reported lost";
    EXPECT_FALSE(view->cameraAlive);
    tick(*view);
    tick(*view);
    EXPECT_FALSE(view->cameraAlive) << "no restart without pictures";
    EXPECT_EQ(window->lostReports, 1);

    camera->setOnline(true);
    tickAfterAFrame(*view);
    EXPECT_TRUE(view->cameraAlive) << "restarted";
    EXPECT_TRUE(WaitFor([&] { return view->UpdateImage(); }));
    tickAfterAFrame(*view);
    EXPECT_TRUE(view->cameraAlive);
    EXPECT_EQ(window->lostReports, 1);
}

} // namespace
