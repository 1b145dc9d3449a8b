/*
 * Plays the part of a camera without hardware, offering two cameras of 1920 x 1080 pixels.
 * CameraOpen takes the shared script and renders its frames in advance; GetImage, polled by the
 * caller, picks the current one by the clock and copies it out when a new frame is due.
 * SoftWareTrig loads a bitmap into the same frameBuffer and marks a frame as due.
 * UseSimulateCamera registers a prototype, from which CreateNewCamera makes the cameras, and loads
 * a script file if none has been set.
 */
#include "CameraCore/SimulateCamera.h"

#include "CameraCore/CameraRegistry.h"
#include "CameraCore/MouldScene.h"
#include "platform/Clock.h"
#include "startup/Globals.h"

#include <QImage>
#include <QtDebug>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

namespace {
// Shared by all simulated cameras. Each keeps its own pointer from prepareScript, so a script set
// later takes effect at the next CameraOpen.
std::shared_ptr<SimulateFrameScript>& sharedScript()
{
    static std::shared_ptr<SimulateFrameScript> script;
    return script;
}
} // namespace

SimulateCamera::SimulateCamera() = default;
SimulateCamera::~SimulateCamera() = default;

void SimulateCamera::setFrameScript(std::shared_ptr<SimulateFrameScript> s)
{
    sharedScript() = std::move(s);
}

std::shared_ptr<SimulateFrameScript> SimulateCamera::frameScript()
{
    return sharedScript();
}

QList<cameraInfo> SimulateCamera::FindCameras()
{
    QList<cameraInfo> list;
    for (int i = 0; i < 2; ++i) {
        cameraInfo info;
        info.index = i;
        info.IID = QString::fromLatin1(kIID);
        info.extra = 0;
        list.append(info);
    }
    return list;
}

CameraInterface* SimulateCamera::CreateNewCamera(cameraInfo info)
{
    auto* camera = new SimulateCamera;
    camera->cameraNo = info.index;
    camera->serialText = info.identityText();
    camera->camInfo = info;
    return camera;
}

void SimulateCamera::SetColor(bool c)
{
    colour = c;
    frameBytes = c ? pixelCount * 4 : pixelCount;
}

bool SimulateCamera::CameraOpen()
{
    width = 1920;
    height = 1080;
    pixelCount = width * height;
    frameBytes = colour ? pixelCount * 4 : pixelCount;
    frameBuffer.assign(size_t(frameBytes), 0);
    // Comes last because rendering uses width, height and frameBytes.
    prepareScript();
    return true;
}

void SimulateCamera::GetImageResolution(int& w, int& h)
{
    w = 1920;
    h = 1080;
}

bool SimulateCamera::GetImage(uchar* dst, int capacity)
{
    if (!dst || frameBuffer.empty())
        return false;
    const qint64 now = Clock::instance().monotonicMs();
    bool fresh = false;
    if (!connected())
        return false;
    // While frozen nothing is consumed: a pending trigger stays set and gives its frame
    // afterwards.
    if (!(script && script->frozen(cameraNo))) {
        const int fps = script ? script->frameRate() : 10;
        // A rate of 10 gives a frame each 100 ms and 30 one each 33 ms, by integer division; the
        // rate must not be 0. A negative lastFrameMs means no frame yet.
        fresh = lastFrameMs < 0 || now - lastFrameMs >= 1000 / fps;
        if (!scriptFrames.empty()) {
            const int step = script->stepAt(now, int(scriptFrames.size()));
            // A change of step counts as a new frame at once, before the interval is over. Between
            // changes frameBuffer is left alone, so a picture loaded by SoftWareTrig stays visible
            // until the next step.
            if (step != shownStep) {
                const std::vector<uchar>& frame = scriptFrames[size_t(step)];
                std::memcpy(frameBuffer.data(), frame.data(), std::min(frame.size(), frameBuffer.size()));
                shownStep = step;
                fresh = true;
            }
        }
        fresh = fresh || triggered;
        triggered = false;
        if (fresh)
            lastFrameMs = now;
    }
    // Copied only when there is a new frame: the caller may poll as often as
    // it likes, and without one its buffer is left alone.
    if (!fresh)
        return false;
    // A colour flag changed after opening must not read past the picture.
    const size_t bytes = std::min(size_t(std::max(frameBytes, 0)), frameBuffer.size());
    if (!fit.fits(int(bytes), capacity))
        return false;
    std::memcpy(dst, frameBuffer.data(), bytes);
    return true;
}

void SimulateCamera::SoftWareTrig()
{
    // Relative to the working directory: camera 0 reads from cammer15 and camera 1 from cammer25.
    const QString path = QStringLiteral("cammer%1/template%2.bmp").arg(10 * cameraNo + 15).arg(pictureCounter);
    QImage image(path);
    const int bytesPerPixel = colour ? 4 : 1;
    if (!image.isNull() && image.width() == 1920 && image.height() == 1080
        && image.depth() == 8 * bytesPerPixel && !frameBuffer.empty()) {
        const size_t row = size_t(image.width()) * size_t(bytesPerPixel);
        // If colour was switched on after a grey opening, the buffer's 2,073,600 bytes hold just
        // 270 rows of 7,680, and the copy stops there.
        const size_t rows = std::min(size_t(image.height()), frameBuffer.size() / row);
        for (size_t y = 0; y < rows; ++y)
            std::memcpy(frameBuffer.data() + y * row, image.constScanLine(int(y)), row);
    }
    pictureCounter = pictureCounter == 1 ? 0 : pictureCounter + 1;
    triggered = true; // a trigger makes a frame, of the picture loaded or the one kept
}

// ---- frame script -------------------------------------------------------------

void SimulateCamera::prepareScript()
{
    script = sharedScript();
    scriptFrames.clear();
    // No step has the index -1, so the next GetImage copies a script frame whichever step is due.
    shownStep = -1;
    if (!script)
        return;
    for (const SimulateFrameScript::Frame& frame : script->framesFor(cameraNo))
        scriptFrames.push_back(renderScriptFrame(frame));
}

bool SimulateCamera::copyPicture(const QImage& source, std::vector<uchar>& into) const
{
    const QImage image = source.convertToFormat(colour ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    if (image.isNull())
        return false;
    // The source must be width x height, which renderScriptFrame checks. Lines are copied singly
    // because QImage may pad them.
    const size_t row = size_t(width) * (colour ? 4 : 1);
    into.assign(size_t(frameBytes), 0);
    for (int y = 0; y < height; ++y)
        std::memcpy(into.data() + size_t(y) * row, image.constScanLine(y), row);
    return true;
}

std::vector<uchar> SimulateCamera::renderScriptFrame(const SimulateFrameScript::Frame& frame) const
{
    std::vector<uchar> out(size_t(frameBytes), 0);
    if (frame.source == SimulateFrameScript::Frame::File) {
        QImage image(frame.file);
        if (image.isNull()) {
            qWarning() << "simulated camera" << cameraNo << ": picture" << frame.file
                       << "cannot be loaded; a black frame is shown instead";
        } else if (image.width() != width || image.height() != height) {
            qWarning() << "simulated camera" << cameraNo << ": picture" << frame.file << "is" << image.width()
                       << "x" << image.height() << "instead of 1920 x 1080; a black frame is shown instead";
        } else {
            copyPicture(image, out);
        }
        return out;
    }
    const cv::Mat scene = MouldScene::render(frame.source == SimulateFrameScript::Frame::OccupiedMould
                                                 ? MouldScene::Occupied
                                                 : MouldScene::Empty);
    // Wraps the memory of out. Size and type match what cvtColor produces, so it writes there
    // instead of allocating its own.
    cv::Mat target(height, width, colour ? CV_8UC4 : CV_8UC1, out.data());
    cv::cvtColor(scene, target, colour ? cv::COLOR_BGR2BGRA : cv::COLOR_BGR2GRAY);
    return out;
}

SimulateCamera* UseSimulateCamera()
{
    auto* prototype = new SimulateCamera;
    cameraList = prototype->FindCameras();
    RegisterCameraPrototype(prototype);
    cameraTypeList.append(cameraTypeInfo{QString::fromLatin1(SimulateCamera::kIID), 2});
    gisUseSimulateCamera = 1;
    // A script set beforehand wins over the file.
    if (!SimulateCamera::frameScript())
        SimulateCamera::setFrameScript(SimulateFrameScript::load(QStringLiteral("simulatecamera.json")));
    return prototype;
}
