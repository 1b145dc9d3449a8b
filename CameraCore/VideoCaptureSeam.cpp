#include "CameraCore/VideoCaptureSeam.h"

#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <QtDebug>

namespace {

// Stands in for a capture when the capture module cannot be loaded: it
// never opens, so the driver reports its camera as not found.
class MissingCapture : public VideoCaptureDevice {
public:
    bool open(int, int) override { return false; }
    bool isOpened() const override { return false; }
    bool set(int, double) override { return false; }
    double get(int) const override { return 0.0; }
    bool read(cv::Mat& frame) override
    {
        frame.release();
        return false;
    }
    void release() override {}
};

// The module's entry, looked up once: beside the program first (an
// installation), then where the build put it.
NewVideoCaptureFunction moduleEntry()
{
    static const NewVideoCaptureFunction entry = [] {
        const QString name = QStringLiteral("libmm_videocapture.so");
        const QStringList places{QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QLatin1Char('/') + name,
                                 QStringLiteral(MOULDMON_VIDEOCAPTURE_MODULE)};
        QStringList errors;
        for (const QString& place : places) {
            if (!QFileInfo::exists(place)) {
                errors << place + QStringLiteral(": no such file");
                continue;
            }
            QLibrary module(place);
            const auto function = reinterpret_cast<NewVideoCaptureFunction>(module.resolve("mouldmonNewVideoCapture"));
            if (function)
                return function;
            errors << module.errorString();
        }
        qCritical().noquote() << "the video capture module cannot be loaded; USB cameras stay closed:"
                              << errors.join(QStringLiteral("; "));
        return NewVideoCaptureFunction(nullptr);
    }();
    return entry;
}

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
    if (const NewVideoCaptureFunction entry = moduleEntry())
        return std::unique_ptr<VideoCaptureDevice>(entry());
    return std::make_unique<MissingCapture>();
}

VideoCaptureFactory InstallVideoCaptureFactory(VideoCaptureFactory f)
{
    VideoCaptureFactory previous = std::move(factory());
    factory() = std::move(f);
    return previous;
}
