#include "CameraCore/GrabbingCamera.h"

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
