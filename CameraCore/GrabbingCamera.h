#pragma once
// What the drivers of real devices share: the frame hand-over (shared frame
// buffer, frame mutex, new-frame flag, frame counter), the image size and
// frame length, the colour flag, the serial text, the connected flag, and
// the operations that every such driver answers the same way. Each make
// adds its device calls.

#include "CameraCore/CameraInterface.h"
#include "CameraCore/FrameHandover.h"
#include "CameraCore/LibraryFrameCheck.h"

#include <atomic>
#include <memory>

class GrabbingCamera : public CameraInterface {
    Q_OBJECT
public:
    GrabbingCamera();
    ~GrabbingCamera() override;

    void CameraLost() override;
    QJsonObject setOnceExposeTime(bool) override { return QJsonObject(); }
    void SetWB(bool) override {}
    void SetAutoExposeTime(bool) override {}
    void SetColor(bool c) override { colour = c; }
    void SetWidget(CammerWidget*) override {}
    void SetParams(QVariant, INTERFACE_SET_PARAMS) override {}
    void GetParams(QVariant, QVariant&, INTERFACE_GET_PARAMS) override {}
    bool CheckFPS(int& fps) override;
    void SoftWareTrig() override {}
    void GetImageResolution(int& w, int& h) override;
    QString GetSN() override { return serialText; }
    bool GetImage(uchar* dst, int capacity) override;
    CAMERA_TYPE GetCameraType() override { return CAMERA_TYPE_NORMAL; }
    bool IsCameraConnect() override { return connected; }

    // Frames handed over since creation.
    quint32 frameCounter() const { return frames.frameCounter(); }
    int frameLength() const { return frameBytes; }
    bool colourFlag() const { return colour; }
    // Library frames dropped whole since creation (short, of another size
    // or format, or not converted).
    quint64 droppedFrames() const { return frameCheck.dropped(); }

protected:
    // Embedded record and serial text from the creating record.
    void adopt(const cameraInfo& info);
    // Pixel count and frame length from width, height and the colour flag.
    void fixFrameLength();
    // Whether a grab thread delivers frames of the size opened.
    void setDeviceSize(int w, int h);
    // What the camera library's frames must be from now on: the size opened,
    // and the library's pixel format the driver converts from with its bytes
    // per pixel. Called at open, before frames flow.
    void expectFrames(unsigned int format, int bytesPerPixel);

    // The layouts a driver gets from its camera library, rows without
    // padding: grey, 1 byte a pixel, or R, G, B, 3 bytes a pixel.
    enum class LibraryPixels { Grey, Rgb };
    // Hands a checked library frame over in the view's layout: grey frames
    // as they are to a grey view; 4 bytes a pixel to a colour view, a grey
    // frame's grey in each channel (a monochrome sensor's frames for a
    // colour view). Producer thread.
    void publishLibraryPixels(const uchar* pixels, LibraryPixels layout);

    FrameHandover frames;
    LibraryFrameCheck frameCheck;
    int width = 1920;
    int height = 1080;
    int pixelCount = 1920 * 1080;
    int frameBytes = 1920 * 1080;
    bool colour = false;
    QString serialText;
    std::atomic<bool> connected{true};
};
