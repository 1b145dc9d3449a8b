// The capture module (libmm_videocapture.so): OpenCV's video capture behind
// the driver's interface. Only this module links OpenCV's video I/O.

#include "CameraCore/VideoCaptureSeam.h"

namespace {

class OpenCvCapture : public VideoCaptureDevice {
public:
    bool open(int index, int api) override { return capture.open(index, api); }
    bool isOpened() const override { return capture.isOpened(); }
    bool set(int property, double value) override { return capture.set(property, value); }
    double get(int property) const override { return capture.get(property); }
    bool read(cv::Mat& frame) override
    {
        capture >> frame;
        return !frame.empty();
    }
    void release() override { capture.release(); }

private:
    cv::VideoCapture capture;
};

} // namespace

extern "C" __attribute__((visibility("default"))) VideoCaptureDevice* mouldmonNewVideoCapture()
{
    return new OpenCvCapture;
}
