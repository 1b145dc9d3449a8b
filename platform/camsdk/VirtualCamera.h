#pragma once
// The virtual camera devices behind the simulated camera SDKs. A test or the
// demo plugs devices onto a make's bus (serial, address, size, colour or
// grey, frame source, frame rate); the make's SDK enumerates and opens them.
// A streaming device renders frames on its own thread, so the drivers' grab
// threads, callbacks and mutexes run as they would on a camera. Faults: an
// unplugged device stops delivering and reports the loss through its link
// callback; a device with time-outs keeps its link but delivers nothing;
// frames can come short (or long) of the picture, or in another layout than
// the one set. A frame's buffer holds exactly the bytes it announces.
//
// Every SDK call that reaches a device is recorded on it ("name arg ..."),
// and the settings that a contract test looks at are kept by name.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct VirtualCameraConfig {
    std::string serial;         // serial-number text ("" for none)
    std::string name;           // user name the SDK opens it by ("" = serial)
    std::string manufacturer = "Virtual";
    std::string address;        // dotted IPv4 text of a GigE camera
    std::string mask = "255.255.255.0";
    std::string hostAddress;    // the PC interface it answers on
    int width = 1920;
    int height = 1080;
    bool colourSensor = false;
    double fps = 25.0;
    int shade = 64;             // base grey level of the synthetic picture
    std::string imageFile;      // picture file instead of the synthetic one
};

// One frame as a device delivers it: mono 1 byte per pixel or R, G, B 3
// bytes per pixel, rows without padding. data holds exactly length bytes.
struct VirtualFrame {
    const unsigned char* data = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 1;
    bool bayer = false;         // a raw Bayer RG mosaic
    int length = 0;
    unsigned int number = 0;    // frames rendered since the stream started
};

class VirtualCameraDevice {
public:
    explicit VirtualCameraDevice(VirtualCameraConfig config);
    ~VirtualCameraDevice();
    VirtualCameraDevice(const VirtualCameraDevice&) = delete;
    VirtualCameraDevice& operator=(const VirtualCameraDevice&) = delete;

    const VirtualCameraConfig& config() const { return config_; }

    // Opening by one SDK handle at a time; false when already open or unplugged.
    bool open();
    void close();
    bool isOpen() const { return open_; }

    // Output layout: grey, R, G, B (3 bytes per pixel; colour sensors only)
    // or the sensor's raw Bayer RG mosaic (1 byte per pixel; colour only).
    enum class Pixels { Mono8, RGB8, BayerRG8 };
    void setOutput(Pixels pixels);
    Pixels output() const { return pixels_; }

    // Frames rendered on the device's own thread while streaming.
    void startStream();
    void stopStream();
    bool streaming() const { return streaming_; }

    // Pull: waits up to timeoutMs for a frame newer than the last one pulled
    // and holds it (the device renders into other buffers) until release().
    bool pullFrame(int timeoutMs, VirtualFrame* frame);
    void releaseFrame();
    // Push: called on the device thread with each rendered frame (empty: none).
    void setFrameCallback(std::function<void(const VirtualFrame&)> callback);
    // Link changes: false when unplugged, true when plugged back.
    void setLinkCallback(std::function<void(bool connected)> callback);

    // Faults.
    void unplug();
    void plug();
    bool plugged() const { return plugged_; }
    void setTimeouts(bool on);
    // The device comes back as another model: pictures of w x h from the
    // next opening on. Only while unplugged and nothing holds a frame (the
    // SDKs read the size when they open); false otherwise.
    bool changeSize(int w, int h);
    // Frames of another length than the picture's: bytes > 0 gives frames of
    // exactly that many bytes, bytes < 0 frames that many bytes short of the
    // picture, 0 whole frames. The buffer ends where the frame's bytes end.
    void setFrameLength(int bytes) { frameLength_ = bytes; }
    // Frames in another layout than the one set: a grey output delivers R, G,
    // B frames, any other output grey frames, each announced as what it is.
    void setFormatFault(bool on) { formatFault_ = on; }

    // Recorded SDK calls and kept settings.
    void record(const QString& call);
    QStringList calls() const;
    int count(const QString& prefix) const;
    void clearCalls();
    void setValue(const std::string& name, double value);
    double value(const std::string& name, double otherwise = 0.0) const;
    bool hasValue(const std::string& name) const;

    unsigned int framesRendered() const { return rendered_; }

private:
    // A rendered frame and the layout it was rendered in.
    struct Slot {
        std::vector<unsigned char> bytes;
        Pixels pixels = Pixels::Mono8;
    };

    void run();
    void render(int slot, unsigned int number);
    void prepareBase();
    void describe(const Slot& slot, unsigned int number, VirtualFrame* frame) const;

    VirtualCameraConfig config_;
    std::atomic<bool> open_{false};
    std::atomic<Pixels> pixels_{Pixels::Mono8};
    std::atomic<bool> streaming_{false};
    std::atomic<bool> plugged_{true};
    std::atomic<bool> timeouts_{false};
    std::atomic<int> frameLength_{0};
    std::atomic<bool> formatFault_{false};
    std::atomic<unsigned int> rendered_{0};

    mutable std::mutex mutex_;
    std::condition_variable frameReady_;
    std::condition_variable wake_;
    std::vector<unsigned char> baseGrey_, baseRgb_, baseBayer_;
    Slot slots_[3];
    int latest_ = -1;       // slot of the newest frame
    int held_ = -1;         // slot held by a pull
    unsigned int latestNumber_ = 0;
    unsigned int pulledNumber_ = 0;
    bool quit_ = false;
    std::thread thread_;
    std::function<void(const VirtualFrame&)> frameCallback_;
    std::function<void(bool)> linkCallback_;

    mutable std::mutex recordMutex_;
    QStringList calls_;
    std::map<std::string, double> values_;
};

enum class VirtualMake { MindVision, HikMvs, Do3think };

// The devices plugged per make, in the order the make's SDK lists them.
class VirtualCameraBus {
public:
    static VirtualCameraBus& instance();

    std::shared_ptr<VirtualCameraDevice> add(VirtualMake make, VirtualCameraConfig config);
    std::vector<std::shared_ptr<VirtualCameraDevice>> devices(VirtualMake make) const;
    std::shared_ptr<VirtualCameraDevice> find(VirtualMake make, const std::string& serial) const;
    // Lists the make's devices in another order (the given serials first).
    void reorder(VirtualMake make, const std::vector<std::string>& serials);
    void clear();

    // Reads a layout: {"cameras": [{"make": "mindvision"|"hikvision"|
    // "do3think", "serial": "...", "colour": true, "width": ..., "height": ...,
    // "fps": ..., "shade": ..., "image": "file", "address": "..."}]}. Bad
    // entries are logged and skipped; returns the number of devices added.
    int load(const QJsonObject& layout);
    int loadFile(const QString& path);

private:
    mutable std::mutex mutex_;
    std::map<VirtualMake, std::vector<std::shared_ptr<VirtualCameraDevice>>> devices_;
};

// Make names of the layout file.
bool virtualMakeFromName(const QString& name, VirtualMake* make);
