/*
 * Carries a driver's checked library frame into the shared buffer in the layout of the view, and
 * answers size, rate and image requests from the state kept here. A driver sets size and frame
 * length at open, then publishes frames from its producer thread.
 */
#include "CameraCore/GrabbingCamera.h"

#include "Static/PixelConvert.h"

#include <cstring>

GrabbingCamera::GrabbingCamera() = default;
GrabbingCamera::~GrabbingCamera() = default;

void GrabbingCamera::CameraLost()
{
    CameraStop();
    CameraClose();
}

bool GrabbingCamera::CheckFPS(int& fps)
{
    return frames.checkFps(fps);
}

void GrabbingCamera::GetImageResolution(int& w, int& h)
{
    w = width;
    h = height;
}

bool GrabbingCamera::GetImage(uchar* dst, int capacity)
{
    return frames.take(dst, capacity);
}

void GrabbingCamera::adopt(const cameraInfo& info)
{
    camInfo = info;
    serialText = info.identityText();
}

void GrabbingCamera::fixFrameLength()
{
    pixelCount = width * height;
    // For 1920 x 1080 this gives 2073600 bytes grey and 8294400 bytes in colour.
    frameBytes = colour ? pixelCount * 4 : pixelCount;
}

void GrabbingCamera::setDeviceSize(int w, int h)
{
    width = w;
    height = h;
    fixFrameLength();
}

void GrabbingCamera::expectFrames(unsigned int format, int bytesPerPixel)
{
    frameCheck.expect(serialText, width, height, format, bytesPerPixel);
}

void GrabbingCamera::publishLibraryPixels(const uchar* pixels, LibraryPixels layout)
{
    // The converters do not write through their source.
    auto* source = const_cast<uchar*>(pixels);
    // The length is that of the shared buffer, so a grey source copied unchanged must hold at
    // least that many bytes; longer ones are cut.
    frames.publishWith([&](uchar* shared, int length) {
        if (colour && layout == LibraryPixels::Rgb)
            RGB2RGBA(shared, source, width, height);
        else if (colour)
            Gray2RGBA(source, reinterpret_cast<int*>(shared), width, height);
        else if (layout == LibraryPixels::Rgb)
            Gray24To8(shared, source, width, height);
        else
            std::memcpy(shared, source, size_t(length));
    });
}
