#pragma once
// The USB camera driver's door to the video devices: cv::VideoCapture on
// the real machine; tests install a factory whose devices they fill with
// frames.

#include <opencv2/core.hpp>

#include <functional>
#include <memory>

class VideoCaptureDevice {
public:
    virtual ~VideoCaptureDevice();
    virtual bool open(int index, int api) = 0;
    virtual bool isOpened() const = 0;
    virtual bool set(int property, double value) = 0;
    virtual double get(int property) const = 0;
    // The next frame (BGR); empty when there is none.
    virtual bool read(cv::Mat& frame) = 0;
    virtual void release() = 0;
};

using VideoCaptureFactory = std::function<std::unique_ptr<VideoCaptureDevice>()>;

// A new, closed capture from the installed factory (cv::VideoCapture unless
// a test installed another).
std::unique_ptr<VideoCaptureDevice> NewVideoCapture();
// Installs a factory (empty: cv::VideoCapture again); returns the previous one.
VideoCaptureFactory InstallVideoCaptureFactory(VideoCaptureFactory factory);
