#pragma once
// The USB camera driver's door to the video devices: cv::VideoCapture on
// the real machine; tests install a factory whose devices they fill with
// frames. OpenCV's capture, with the media libraries it brings, lives in a
// module of its own (libmm_videocapture.so) that is loaded at the first
// capture made, so that a program which never opens a video device does not
// load them at its start.

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>  // the CAP_ property and API names only

#include <functional>
#include <memory>

class VideoCaptureDevice {
public:
    virtual ~VideoCaptureDevice() = default;
    virtual bool open(int index, int api) = 0;
    virtual bool isOpened() const = 0;
    virtual bool set(int property, double value) = 0;
    virtual double get(int property) const = 0;
    // The next frame (BGR); empty when there is none.
    virtual bool read(cv::Mat& frame) = 0;
    virtual void release() = 0;
};

// The four-character code of a pixel format, as cv::VideoWriter::fourcc
// makes it.
constexpr int videoFourcc(char a, char b, char c, char d)
{
    return (a & 255) | (b & 255) << 8 | (c & 255) << 16 | (d & 255) << 24;
}

// The module's entry: a new, closed cv::VideoCapture behind the interface.
extern "C" VideoCaptureDevice* mouldmonNewVideoCapture();
using NewVideoCaptureFunction = VideoCaptureDevice* (*)();

using VideoCaptureFactory = std::function<std::unique_ptr<VideoCaptureDevice>()>;

// A new, closed capture from the installed factory (cv::VideoCapture unless
// a test installed another). When the capture module cannot be loaded, the
// error is logged once and the capture never opens.
std::unique_ptr<VideoCaptureDevice> NewVideoCapture();
// Installs a factory (empty: cv::VideoCapture again); returns the previous one.
VideoCaptureFactory InstallVideoCaptureFactory(VideoCaptureFactory factory);
