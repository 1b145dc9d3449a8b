#pragma once
// One rig per camera driver for the driver tests: it makes the make's
// prototype and plugs, unplugs and inspects devices of that make (virtual
// devices of the simulated SDKs, fake video devices for USB cameras), so
// that one table of contract cases runs against every driver.

#include "CameraCore/CameraInterface.h"
#include "CameraCore/VideoCaptureSeam.h"
#include "platform/camsdk/VirtualCamera.h"

#include <QString>

#include <opencv2/core.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The fake video devices behind the USB driver: index -> device.
class FakeVideoBank {
public:
    struct Device {
        // Read by the driver's grab thread while a test changes them.
        std::atomic<int> width{1920};
        std::atomic<int> height{1080};
        std::atomic<int> shade{90};
        std::atomic<bool> opens{true};
        std::atomic<bool> delivering{true};
        std::atomic<bool> open{false};
        std::atomic<int> deliverWidth{0};   // 0: the size reported
        std::atomic<int> reads{0};          // reads of an open capture
        std::mutex mutex;
        std::vector<std::pair<int, double>> sets;
    };
    static FakeVideoBank& instance();
    std::shared_ptr<Device> add(int index, int width = 1920, int height = 1080);
    std::shared_ptr<Device> at(int index);
    void clear();
    // Installs the bank as the capture factory and the "devices" list with
    // `cameras` camera lines (the face webcam at faceLine, -1: none).
    void install(int cameras, int faceLine = -1);
    static void writeDeviceList(int cameras, int faceLine);

    // Reads of a capture that has no device open (released or never opened).
    std::atomic<int> readsWithoutDevice{0};

private:
    std::mutex mutex_;
    std::map<int, std::shared_ptr<Device>> devices_;
};

class DriverRig {
public:
    virtual ~DriverRig() = default;
    virtual const char* name() const = 0;
    virtual CameraInterface* prototype() = 0;
    // Plugs a device; with a serial where the make has one.
    virtual void plug(const std::string& serial, int width, int height, bool colour) = 0;
    virtual void unplug(const std::string& serial) = 0;
    virtual void plugBack(const std::string& serial) = 0;
    // Lists the devices with this one first.
    virtual void listFirst(const std::string& serial) = 0;
    virtual bool isOpen(const std::string& serial) = 0;
    virtual double value(const std::string& serial, const char* name) = 0;
    virtual void clear() = 0;
    // Faults of a camera library's frames (see VirtualCameraDevice): frames
    // of another length, frames in another layout. Only where libraryFrames.
    virtual void setFrameLength(const std::string&, int) {}
    virtual void setFormatFault(const std::string&, bool) {}
    // For a driver that polls its device: the reads of the device it reads
    // so far (two more, and a grab pass that was in progress has ended).
    virtual int deviceReads(const std::string&) { return 0; }

    // What the contract expects of this driver.
    bool delivers = true;          // hands frames over from a device (the simulated camera
                                   // makes its own on its frame clock)
    bool hasSerial = true;         // restarts by serial
    bool lossNeedsFrameChecks = false; // the loss shows after CheckFPS calls without frames
    bool opensWithoutList = false; // a driver made before any search opens a camera
    bool hasTrigger = true;
    bool libraryFrames = false;    // frames come from a camera library
    bool colourFromMonochrome = false; // a colour view of a monochrome sensor gets grey pixels
    double exposureFor20 = 20000;  // device value of SetExposeTime(20)
    double gainFor32 = 0;          // device value of SetAdjustPlus(32)
};

std::vector<std::shared_ptr<DriverRig>> allDriverRigs();
std::shared_ptr<DriverRig> driverRig(const QString& name);
