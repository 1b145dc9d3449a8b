// A camera that comes back from a loss at another picture size, through the
// real camera view on every driver: the view reads the driver's size after
// the restart and refuses the camera as lost (logged, clamp interlock kept
// on by the loss) while the size differs, so no frame of the other size ever
// reaches its buffers; back at its own size the camera is taken again. Run
// under AddressSanitizer: a frame copied past the view's buffers fails here.

#include "tests/CameraCore/DriverRigs.h"
#include "tests/CameraCore/ThermalTestSupport.h"
#include "tests/ZuvoCameraCore/ZuvoTestEnv.h"
#include "tests/inspection/MonitorLinkScope.h"
#include "tests/inspection/ViewTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingSystemPort.h"

#include "CameraCore/AnalogCamera.h"
#include "CameraCore/CameraRegistry.h"
#include "CameraCore/Do3thinkCamera.h"
#include "CameraCore/HikCamera.h"
#include "CameraCore/HikIRCamera.h"
#include "CameraCore/MindCamera.h"
#include "CameraCore/SimulateCamera.h"
#include "Static/NetIfProvider.h"
#include "ZuvoCameraCore/MyZuvoCamera.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <memory>

namespace {

// The camera of one make behind the view: plugged at a size, lost, and
// brought back at a size.
class SizeRig {
public:
    virtual ~SizeRig() = default;
    virtual const char* name() const = 0;
    // Plugs the camera at w x h and returns the record the view is made from.
    virtual cameraInfo plug(int w, int h) = 0;
    virtual void lose() = 0;
    // Back at w x h; false when the make cannot come back at another size
    // than it had (it is then back at its own size).
    virtual bool comeBack(int w, int h) = 0;
    // The time between two supervision ticks (pacing: every wait for a
    // state ticks until it comes, within a bound that only catches a hang).
    virtual int tickMs() const { return 150; }
};

// The makes over the simulated SDKs.
class SdkSizeRig : public SizeRig {
public:
    SdkSizeRig(const char* name, VirtualMake make, std::function<CameraInterface*()> prototype)
        : name_(name), make_(make), prototype_(std::move(prototype))
    {
    }
    ~SdkSizeRig() override { VirtualCameraBus::instance().clear(); }
    const char* name() const override { return name_; }
    cameraInfo plug(int w, int h) override
    {
        VirtualCameraConfig c;
        c.serial = std::string("SIZE-") + name_;
        c.name = c.serial;
        c.manufacturer = "Hikrobot";
        c.width = w;
        c.height = h;
        c.fps = 30;
        device_ = VirtualCameraBus::instance().add(make_, c);
        CameraInterface* prototype = prototype_();
        RegisterCameraPrototype(prototype);
        const QList<cameraInfo> found = prototype->FindCameras();
        EXPECT_EQ(found.size(), 1);
        return found.value(0);
    }
    void lose() override { device_->unplug(); }
    bool comeBack(int w, int h) override
    {
        EXPECT_TRUE(device_->changeSize(w, h) || (w == device_->config().width && h == device_->config().height));
        device_->plug();
        return true;
    }

private:
    const char* name_;
    VirtualMake make_;
    std::function<CameraInterface*()> prototype_;
    std::shared_ptr<VirtualCameraDevice> device_;
};

// A USB camera through the frame-source seam: after the loss the driver
// opens the first free device again, which may have another size.
class UsbSizeRig : public SizeRig {
public:
    ~UsbSizeRig() override
    {
        FakeVideoBank::instance().clear();
        gisCountUse = 0;
        zeroFPSCOunt = 0;
    }
    const char* name() const override { return "USB"; }
    // The grab thread takes its first frame 300 ms after a start, and the
    // third tick without one counts as a loss.
    int tickMs() const override { return 400; }
    cameraInfo plug(int w, int h) override
    {
        device_ = FakeVideoBank::instance().add(0, w, h);
        FakeVideoBank::instance().install(1);
        RegisterCameraPrototype(new AnalogCamera);
        cameraInfo info;
        info.index = 0;
        info.IID = QString::fromLatin1(AnalogCamera::kIID);
        return info;
    }
    // Gone: no frames, and it cannot be opened.
    void lose() override
    {
        device_->opens = false;
        device_->delivering = false;
    }
    bool comeBack(int w, int h) override
    {
        // Another device in its place: its size is read by the next opening.
        device_->width = w;
        device_->height = h;
        device_->opens = true;
        device_->delivering = true;
        return true;
    }

private:
    std::shared_ptr<FakeVideoBank::Device> device_;
};

// The network camera against the fake camera on loopback: it reads its
// size again at every opening.
class NetworkSizeRig : public SizeRig {
public:
    NetworkSizeRig() { loopback_.setUp(); }
    ~NetworkSizeRig() override { loopback_.tearDown(); }
    const char* name() const override { return "network"; }
    cameraInfo plug(int w, int h) override
    {
        camera_ = loopback_.addCamera(QStringLiteral("ZV-SIZE"));
        camera_->setPictureSize(w, h);
        auto* prototype = new MyZuvoCamera;
        RegisterCameraPrototype(prototype);
        const QList<cameraInfo> found = prototype->FindCameras();
        EXPECT_EQ(found.size(), 1);
        return found.value(0);
    }
    void lose() override { camera_->setOnline(false); }
    bool comeBack(int w, int h) override
    {
        camera_->setPictureSize(w, h);
        camera_->setOnline(true);
        return true;
    }

private:
    ZuvoLoopback loopback_;
    FakeZuvoCamera* camera_ = nullptr;
};

// The thermal camera: its SDK reconnects by itself and the driver never
// opens again, so it cannot come back at another size; the size the view
// holds is the one it opened with.
class ThermalSizeRig : public SizeRig {
public:
    ThermalSizeRig() { InstallAcceptingMonitorLink(); }
    ~ThermalSizeRig() override { RemoveMonitorLink(); }
    const char* name() const override { return "thermal"; }
    cameraInfo plug(int, int) override
    {
        camera_ = scope_.addCamera(QStringLiteral("127.0.5.64"), QStringLiteral("TH-SIZE"));
        RegisterCameraPrototype(new HikIRCamera);
        cameraInfo info;
        info.index = 0;
        info.IID = QString::fromLatin1(HikIRCamera::kIID);
        info.setIdentity(QStringLiteral("TH-SIZE"));
        info.setAddress(QStringLiteral("127.0.5.64"));
        return info;
    }
    void lose() override { camera_->setOnline(false); }
    bool comeBack(int, int) override
    {
        camera_->setOnline(true);
        return false;
    }

private:
    ThermalSimulationScope scope_;
    std::shared_ptr<FakeThermalCamera> camera_;
};

// The simulated camera: always 1920 x 1080; unplugged by its frame script.
class SimulatedSizeRig : public SizeRig {
public:
    ~SimulatedSizeRig() override { SimulateCamera::setFrameScript(nullptr); }
    const char* name() const override { return "simulated"; }
    cameraInfo plug(int, int) override
    {
        script_ = std::make_shared<SimulateFrameScript>();
        SimulateCamera::setFrameScript(script_);
        cameraInfo info;
        info.index = 0;
        info.IID = QString::fromLatin1(SimulateCamera::kIID);
        return info;
    }
    void lose() override { script_->setUnplugged(0, true); }
    bool comeBack(int, int) override
    {
        script_->setUnplugged(0, false);
        return false;
    }

private:
    std::shared_ptr<SimulateFrameScript> script_;
};

class ViewSizeChangeTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        // The cameras deliver on real time: the frame watch and the network
        // camera's picture gate run on it too.
        savedClock_ = Clock::install(std::make_unique<SteadyClock>());
        RecordingSystemPort::current().allow(QStringLiteral("re:shell: rm -rf /root/\\*\\.(dbgi|mem)"));
        // The MindVision search repairs camera addresses first: no interface here.
        previousIf_ = NetIfProvider::install(std::make_shared<FixedNetIfProvider>(std::vector<NetIfEntry>{}));
        log_ = std::make_unique<LogCapture>(LogCapture::PassOn::Everything);
    }
    void TearDown() override
    {
        destroyViews();
        rig.reset();
        log_.reset();
        Clock::install(std::move(savedClock_));
        NetIfProvider::install(previousIf_);
        ViewTest::TearDown();
    }

    // Events and the cycle's polling of the live frame for about ms, then one
    // supervision tick of the view (its own timer is stopped).
    void tick(CammerWidget& view)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < rig->tickMs()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (view.UpdateImage())
                ++framesTaken;
            QThread::msleep(5);
        }
        view.TimerFPS();
    }
    // Ticks until done() holds; the bound only catches a hang.
    bool tickUntil(CammerWidget& view, const std::function<bool()>& done)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kHangMs) {
            if (done())
                return true;
            tick(view);
        }
        return done();
    }
    static constexpr int kHangMs = 60000;
    // The view takes frames again (alive, new frames taken).
    bool framesFlow(CammerWidget& view)
    {
        return tickUntil(view, [&] {
            const int before = framesTaken;
            tick(view);
            return view.cameraAlive && framesTaken > before;
        });
    }
    int logged(const QString& text) const { return log_->count(text); }

    void runSizeChange();

    std::unique_ptr<SizeRig> rig;
    int framesTaken = 0;

private:
    std::unique_ptr<Clock> savedClock_;
    std::shared_ptr<NetIfProvider> previousIf_;
    // The cameras' threads log while the test reads.
    std::unique_ptr<LogCapture> log_;
};

constexpr int kWidth = 64;
constexpr int kHeight = 48;

void ViewSizeChangeTest::runSizeChange()
{
    const cameraInfo info = rig->plug(kWidth, kHeight);
    auto* view = new CammerWidget(window.get(), 0, info);
    window->cameraViews[0] = view;
    ASSERT_TRUE(view->cameraOpened);
    view->fpsTimer->stop();
    const int w = view->imageWidth;
    const int h = view->imageHeight;
    const int bytes = view->frameBytes;
    ASSERT_TRUE(framesFlow(*view)) << "frames reach the view";

    // A busy machine may have lost the camera once already (no frame for a
    // few ticks) and the view taken it again: what counts is the loss after
    // the camera went, and the view stays lost with it.
    rig->lose();
    ASSERT_TRUE(tickUntil(*view, [&] { return window->lostReports > 0 && !view->cameraAlive; }))
        << "the view reports its camera lost";
    tick(*view);
    EXPECT_FALSE(view->cameraAlive);
    const int reports = window->lostReports;

    if (rig->comeBack(2 * w, 2 * h)) {
        // Back at twice the size, delivering: every restart is refused, and
        // the cycle's polling goes on meanwhile.
        const QString reason = QStringLiteral("came back with pictures of %1 x %2").arg(2 * w).arg(2 * h);
        EXPECT_TRUE(tickUntil(*view, [&] { return logged(reason) > 0; })) << "the refusal is logged";
        for (int n = 0; n < 6; ++n)
            tick(*view);
        EXPECT_FALSE(view->cameraAlive) << "a camera back at another size stays lost";
        EXPECT_EQ(logged(reason), 1) << "logged once, not at every restart";
        EXPECT_EQ(view->imageWidth, w);
        EXPECT_EQ(view->imageHeight, h);
        EXPECT_EQ(view->frameBytes, bytes);
        EXPECT_EQ(view->rawFrame.size(), size_t(bytes));
        EXPECT_EQ(window->lostReports, reports) << "the loss is reported once";
        rig->lose();
        tick(*view);
        rig->comeBack(w, h);
    }
    EXPECT_TRUE(framesFlow(*view)) << "back at its own size, the camera is taken again";
    EXPECT_EQ(view->imageWidth, w);
}

struct SizeCase {
    const char* name;
    std::function<std::unique_ptr<SizeRig>()> make;
};

const SizeCase kSizeCases[] = {
    {"USB", [] { return std::unique_ptr<SizeRig>(new UsbSizeRig); }},
    {"MindVision",
     [] { return std::unique_ptr<SizeRig>(new SdkSizeRig("MindVision", VirtualMake::MindVision, [] { return new MindCamera; })); }},
    {"Hikvision",
     [] { return std::unique_ptr<SizeRig>(new SdkSizeRig("Hikvision", VirtualMake::HikMvs, [] { return new HikCamera; })); }},
    {"Do3think",
     [] { return std::unique_ptr<SizeRig>(new SdkSizeRig("Do3think", VirtualMake::Do3think, [] { return new Do3thinkCamera; })); }},
    {"Network", [] { return std::unique_ptr<SizeRig>(new NetworkSizeRig); }},
    {"Thermal", [] { return std::unique_ptr<SizeRig>(new ThermalSizeRig); }},
    {"Simulated", [] { return std::unique_ptr<SizeRig>(new SimulatedSizeRig); }},
};

class EveryDriver : public ViewSizeChangeTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(EveryDriver, ACameraBackAtAnotherSizeStaysLostAndNoFrameOverrunsTheView)
{
    rig = GetParam().make();
    runSizeChange();
}

INSTANTIATE_TEST_SUITE_P(ViewSizeChange, EveryDriver, ::testing::ValuesIn(kSizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

} // namespace
