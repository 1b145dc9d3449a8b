#include "CameraCore/VideoCaptureSeam.h"

#include <opencv2/videoio.hpp>

VideoCaptureDevice::~VideoCaptureDevice() = default;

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

VideoCaptureFactory& factory()
{
    static VideoCaptureFactory f;
    return f;
}

} // namespace

std::unique_ptr<VideoCaptureDevice> NewVideoCapture()
{
    if (factory())
        return factory()();
    return std::make_unique<OpenCvCapture>();
}

VideoCaptureFactory InstallVideoCaptureFactory(VideoCaptureFactory f)
{
    VideoCaptureFactory previous = std::move(factory());
    factory() = std::move(f);
    return previous;
}
