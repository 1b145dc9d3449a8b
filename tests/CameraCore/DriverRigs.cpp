/*
 * Gives the driver tests one set of controls over cameras of five kinds, with no hardware behind
 * them. The SDK rigs pass each control to a device on VirtualCameraBus. The USB rig works on
 * FakeVideoBank instead: install() makes the drivers' capture factory produce FakeCapture objects,
 * and these open the bank's devices by index. Bus and bank are shared by the whole process, so a
 * test calls clear() before it plugs in its cameras and again when it ends.
 */
#include "tests/CameraCore/DriverRigs.h"

#include "CameraCore/AnalogCamera.h"
#include "CameraCore/Do3thinkCamera.h"
#include "CameraCore/HikCamera.h"
#include "CameraCore/MindCamera.h"
#include "CameraCore/SimulateCamera.h"
#include "platform/PlatformPaths.h"

#include <QDir>
#include <QFile>

#include <opencv2/videoio.hpp>

namespace {

// A capture over one bank device. It shares ownership of the device, so a grab in progress keeps a
// valid one even after the bank was cleared.
class FakeCapture : public VideoCaptureDevice {
public:
    bool open(int index, int) override
    {
        device = FakeVideoBank::instance().at(index);
        // A device that is already open is refused, as a busy one would be. A driver trying one
        // index after another therefore moves on to the next free device.
        if (!device || !device->opens || device->open) {
            device.reset();
            return false;
        }
        device->open = true;
        // The picture is made once per opening, so a later change of size or shade shows only
        // after the next open. The three channels differ on purpose: shade 40 gives blue 40, green
        // 50, red 60, which lets a test tell colour from grey.
        const int shade = device->shade;
        image = cv::Mat(device->height.load(), device->width.load(), CV_8UC3, cv::Scalar(shade, shade + 10, shade + 20));
        return true;
    }
    bool isOpened() const override { return device != nullptr; }
    bool set(int property, double value) override
    {
        if (!device)
            return false;
        // The driver may set properties on one thread while a test reads them back through
        // AnalogRig::value(), which takes the same mutex; an append can move the vector's storage.
        std::lock_guard<std::mutex> lock(device->mutex);
        device->sets.emplace_back(property, value);
        return true;
    }
    double get(int property) const override
    {
        if (!device)
            return 0;
        if (property == cv::CAP_PROP_FRAME_WIDTH)
            return device->width;
        if (property == cv::CAP_PROP_FRAME_HEIGHT)
            return device->height;
        return 0;
    }
    bool read(cv::Mat& frame) override
    {
        if (!device)
            ++FakeVideoBank::instance().readsWithoutDevice;
        // Counted before the delivery check, so failed reads count too. After an unplug a test
        // waits for two more reads to know that the last good frame has passed.
        if (device)
            ++device->reads;
        if (!device || !device->delivering) {
            frame.release();
            return false;
        }
        // A positive width other than the opened one yields a flat frame of that width: opened at
        // 64 with deliverWidth 32, the driver gets 32 columns of value 7. Zero means the normal
        // picture.
        const int w = device->deliverWidth;
        if (w > 0 && w != image.cols)
            frame = cv::Mat(device->height.load(), w, CV_8UC3, cv::Scalar::all(7));
        else
            image.copyTo(frame);
        return true;
    }
    void release() override
    {
        if (device)
            device->open = false;
        device.reset();
    }
    // Frees the device for the next open even when the driver drops its capture without releasing
    // it. A second release finds no device and does nothing.
    ~FakeCapture() override { release(); }

private:
    std::shared_ptr<FakeVideoBank::Device> device;
    cv::Mat image;
};

VirtualCameraDevice& findDevice(VirtualMake make, const std::string& serial)
{
    auto d = VirtualCameraBus::instance().find(make, serial);
    if (!d)
        throw std::runtime_error("no such virtual device: " + serial);
    return *d;
}

class SdkRig : public DriverRig {
public:
    SdkRig(const char* name, VirtualMake make) : name_(name), make_(make) { libraryFrames = true; }
    const char* name() const override { return name_; }
    void plug(const std::string& serial, int width, int height, bool colour) override
    {
        VirtualCameraConfig c;
        c.serial = serial;
        c.name = "name-" + serial;
        c.width = width;
        c.height = height;
        c.colourSensor = colour;
        c.fps = 30;
        // The count is taken before this camera is added: the first gets shade 40, the second 90,
        // so their pictures can be told apart.
        c.shade = 40 + int(VirtualCameraBus::instance().devices(make_).size()) * 50;
        if (make_ == VirtualMake::HikMvs)
            c.manufacturer = "Hikrobot";
        VirtualCameraBus::instance().add(make_, c);
    }
    void unplug(const std::string& serial) override { findDevice(make_, serial).unplug(); }
    void plugBack(const std::string& serial) override { findDevice(make_, serial).plug(); }
    void listFirst(const std::string& serial) override { VirtualCameraBus::instance().reorder(make_, {serial}); }
    bool isOpen(const std::string& serial) override { return findDevice(make_, serial).isOpen(); }
    double value(const std::string& serial, const char* name) override { return findDevice(make_, serial).value(name, -1); }
    void clear() override { VirtualCameraBus::instance().clear(); }
    void setFrameLength(const std::string& serial, int bytes) override { findDevice(make_, serial).setFrameLength(bytes); }
    void setFormatFault(const std::string& serial, bool on) override { findDevice(make_, serial).setFormatFault(on); }

private:
    const char* name_;
    VirtualMake make_;
};

class MindRig : public SdkRig {
public:
    MindRig() : SdkRig("MindVision", VirtualMake::MindVision)
    {
        // The gain the device must hold after SetAdjustPlus(32). It is in this make's own scale;
        // the other two SDK makes expect 8.5 for the same setting.
        gainFor32 = 200;
        colourFromMonochrome = true;
    }
    CameraInterface* prototype() override { return new MindCamera; }
};

class HikRig : public SdkRig {
public:
    HikRig() : SdkRig("Hikvision", VirtualMake::HikMvs)
    {
        gainFor32 = 8.5;
        opensWithoutList = false;
        colourFromMonochrome = true;
    }
    CameraInterface* prototype() override { return new HikCamera; }
};

class Do3thinkRig : public SdkRig {
public:
    Do3thinkRig() : SdkRig("Do3think", VirtualMake::Do3think)
    {
        gainFor32 = 8.5;
        colourFromMonochrome = true;
    }
    CameraInterface* prototype() override { return new Do3thinkCamera; }
};

// Serials are only the rig's labels for bank indexes here, as the driver reports none. Exposure
// and gain are expected to arrive unscaled, 20 as 20 and 32 as 32.
class AnalogRig : public DriverRig {
public:
    AnalogRig()
    {
        hasSerial = false;
        lossNeedsFrameChecks = true;
        opensWithoutList = true;
        hasTrigger = false;
        exposureFor20 = 20;
        gainFor32 = 32;
    }
    const char* name() const override { return "USB"; }
    CameraInterface* prototype() override { return new AnalogCamera; }
    void plug(const std::string& serial, int width, int height, bool) override
    {
        const int index = int(serials_.size());
        serials_[serial] = index;
        FakeVideoBank::instance().add(index, width, height)->shade = 40 + 50 * index;
        FakeVideoBank::instance().install(int(serials_.size()));
    }
    // A USB driver opens the first free device whichever camera of the
    // search it was made for: the device it reads is the one that is open.
    void unplug(const std::string& serial) override
    {
        // Remembered because the driver may close the device before plugBack(). With A at index 0
        // and B at index 1, a driver made for B reads index 0; once that is closed, a lookup by
        // serial would revive index 1 and leave 0 silent.
        unplugged_ = readDevice(serial);
        unplugged_->delivering = false;
    }
    void plugBack(const std::string& serial) override
    {
        (unplugged_ ? unplugged_ : device(serial))->delivering = true;
        unplugged_.reset();
    }
    void listFirst(const std::string&) override {}
    int deviceReads(const std::string& serial) override { return readDevice(serial)->reads; }
    bool isOpen(const std::string& serial) override { return device(serial)->open; }
    double value(const std::string& serial, const char* name) override
    {
        const int property = std::string(name) == "exposure" ? cv::CAP_PROP_EXPOSURE
                           : std::string(name) == "gain"     ? cv::CAP_PROP_GAIN
                                                             : -1;
        auto d = device(serial);
        std::lock_guard<std::mutex> lock(d->mutex);
        double v = -1;
        // The list is a history, so the last match wins: exposure set to 10 and then 20 reads as
        // 20. A property that was not set reads as -1.
        for (const auto& s : d->sets)
            if (s.first == property)
                v = s.second;
        return v;
    }
    void clear() override
    {
        serials_.clear();
        unplugged_.reset();
        FakeVideoBank::instance().clear();
        // Globals outside the rig, zeroed so that counts from one test do not carry into the next.
        gisCountUse = 0;
        zeroFPSCOunt = 0;
    }

private:
    std::shared_ptr<FakeVideoBank::Device> device(const std::string& serial)
    {
        return FakeVideoBank::instance().at(serials_.at(serial));
    }
    // The open device, else the one plugged for serial.
    std::shared_ptr<FakeVideoBank::Device> readDevice(const std::string& serial)
    {
        // Relies on at most one device being open at a time; with several, the first in serial
        // order would be taken.
        for (const auto& entry : serials_)
            if (device(entry.first)->open)
                return device(entry.first);
        return device(serial);
    }
    std::map<std::string, int> serials_;
    std::shared_ptr<FakeVideoBank::Device> unplugged_;
};

// No device stands behind this driver, so the controls do nothing and the queries give fixed
// answers. With delivers false, the tests take their separate path for it.
class SimulateRig : public DriverRig {
public:
    SimulateRig()
    {
        delivers = false;
        hasSerial = false;
        opensWithoutList = true;
        hasTrigger = false;
    }
    const char* name() const override { return "Simulated"; }
    CameraInterface* prototype() override { return new SimulateCamera; }
    void plug(const std::string&, int, int, bool) override {}
    void unplug(const std::string&) override {}
    void plugBack(const std::string&) override {}
    void listFirst(const std::string&) override {}
    bool isOpen(const std::string&) override { return true; }
    double value(const std::string&, const char*) override { return -1; }
    void clear() override {}
};

} // namespace

FakeVideoBank& FakeVideoBank::instance()
{
    static FakeVideoBank bank;
    return bank;
}

// Returns the shared device so that the caller can still adjust it, as AnalogRig does with the
// shade. An index in use is replaced, while a capture holding the old device keeps it.
std::shared_ptr<FakeVideoBank::Device> FakeVideoBank::add(int index, int width, int height)
{
    auto d = std::make_shared<Device>();
    d->width = width;
    d->height = height;
    std::lock_guard<std::mutex> lock(mutex_);
    devices_[index] = d;
    return d;
}

std::shared_ptr<FakeVideoBank::Device> FakeVideoBank::at(int index)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(index);
    return it == devices_.end() ? nullptr : it->second;
}

void FakeVideoBank::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.clear();
    readsWithoutDevice = 0;
}

// Writes one block per camera, replacing any earlier list. With cameras 2 and faceLine 0 the first
// block is the integrated webcam and the second a USB camera; a faceLine outside the range gives
// USB cameras only.
void FakeVideoBank::writeDeviceList(int cameras, int faceLine)
{
    QDir().mkpath(QStringLiteral("proc/bus/input"));
    QFile f(QStringLiteral("proc/bus/input/devices"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (int i = 0; i < cameras; ++i) {
        if (i == faceLine)
            f.write("I: Bus=0003 Vendor=0c45 Product=6366 Version=0100\nN: Name=\"Integrated Webcam\"\n\n");
        else
            f.write("I: Bus=0003 Vendor=1908 Product=2311 Version=0100\nN: Name=\"USB2.0 PC CAMERA\"\n\n");
    }
    // The file was written relative to the current directory; the absolute path keeps it reachable
    // if that directory changes later.
    PlatformPaths::instance().set(QStringLiteral("procRoot"), QDir::current().absoluteFilePath(QStringLiteral("proc")));
}

void FakeVideoBank::install(int cameras, int faceLine)
{
    InstallVideoCaptureFactory([] { return std::unique_ptr<VideoCaptureDevice>(new FakeCapture); });
    writeDeviceList(cameras, faceLine);
}

std::vector<std::shared_ptr<DriverRig>> allDriverRigs()
{
    return {std::make_shared<SimulateRig>(), std::make_shared<AnalogRig>(), std::make_shared<MindRig>(),
            std::make_shared<HikRig>(), std::make_shared<Do3thinkRig>()};
}

// Builds a fresh set of rigs on each call and keeps the one whose name matches exactly, so rigs
// share no members between tests. An unknown name gives null, which the caller has to check.
std::shared_ptr<DriverRig> driverRig(const QString& name)
{
    for (const auto& rig : allDriverRigs())
        if (name == QLatin1String(rig->name()))
            return rig;
    return nullptr;
}
