/*
 * Polls one USB camera through an OpenCV capture and publishes its converted frames to the frame
 * buffers. CameraOpen picks a free device number, sets up the capture and makes a grab thread;
 * CameraStart sets that thread going, and grabPass then runs on it. Opening and closing both end
 * the grab thread before they touch the capture. CheckFPS clears the connected flag when frames
 * stay away, and CameraRestart goes through open and start again.
 */
#include "CameraCore/AnalogCamera.h"

#include "CameraCore/InputDeviceList.h"

#include <QImage>
#include <QtDebug>

#include <opencv2/imgproc.hpp>

#include <cstring>

int gisCountUse = 0;
int zeroFPSCOunt = 0;

// With gisCountUse = 5 (bits 0 and 2 set), a start of 0 gives 1 and a start of 2 gives 3.
int checkCount(int start)
{
    if (start < 0)
        start = 0;
    for (int i = start; i < AnalogCamera::kMaxDevices; ++i)
        if (!(gisCountUse & (1 << i)))
            return i;
    return -1;
}

AnalogCamera::AnalogCamera() = default;

AnalogCamera::~AnalogCamera()
{
    // The thread goes first because its pass calls back into this object. An object that never
    // opened a device, such as a prototype, has device -1 and skips the close.
    if (grabThread)
        grabThread->stopAndWait();
    if (capture && device >= 0 && capture->isOpened())
        CameraClose();
}

bool AnalogCamera::openDevice(int index, int api)
{
    if (!capture)
        capture = NewVideoCapture();
    capture->open(index, api);
    return capture->isOpened();
}

bool AnalogCamera::CameraOpen()
{
    // The capture is never opened under a grab pass that reads it.
    if (grabThread)
        grabThread->stopAndWait();
    int i = checkCount(0);
    if (i < 0)
        return false;
    const int face = FaceDetectDeviceId();
    // Steps past the webcam before anything is opened: with no bits set and face = 0, i moves from
    // 0 to 1.
    while (i == face) {
        i = checkCount(i + 1);
        if (i < 0)
            return false;
    }
    bool opened = openDevice(i, cv::CAP_V4L2);
    // A refused device gets no bit in the mask, so only the start value i + 1 moves the search on.
    // When i equals face, opened stays false and the loop passes over it.
    while (!opened) {
        i = checkCount(i + 1);
        if (i < 0)
            return false;
        if (i != face)
            opened = openDevice(i, cv::CAP_ANY);
    }
    device = i;
    gisCountUse |= 1 << i;
    capture->set(cv::CAP_PROP_FOURCC, double(videoFourcc('M', 'J', 'P', 'G')));
    capture->set(cv::CAP_PROP_AUTO_EXPOSURE, 1.0);
    capture->set(cv::CAP_PROP_FPS, 5.0);
    capture->set(cv::CAP_PROP_FRAME_WIDTH, 1920.0);
    capture->set(cv::CAP_PROP_FRAME_HEIGHT, 1080.0);
    // Read back because a device may settle on another size than the one asked for; the frame
    // length must follow what it reports.
    width = int(capture->get(cv::CAP_PROP_FRAME_WIDTH));
    height = int(capture->get(cv::CAP_PROP_FRAME_HEIGHT));
    fixFrameLength();
    greyLength = pixelCount;
    grabThread.reset(new AnalogCameraThread([this] { grabPass(); }));
    connected = true;
    sizeWarned = false;
    frames.allocate(frameBytes);
    return true;
}

bool AnalogCamera::CameraStart()
{
    if (!grabThread)
        return false;
    // Set before start(), because run() checks the flag during its start delay and would return at
    // once.
    grabThread->running = true;
    grabThread->start(QThread::InheritPriority);
    return true;
}

void AnalogCamera::CameraStop()
{
    // Does not wait: a pass in progress may still publish one more frame after this returns.
    if (grabThread)
        grabThread->running = false;
}

void AnalogCamera::CameraClose()
{
    // Closing device 2 with a mask of 5 leaves 5 & ~4 = 1, so number 2 can be given out again.
    if (device >= 0)
        gisCountUse &= ~(1 << device);
    device = -1; // a second close gives back nothing of another driver
    // The capture is not released under a grab pass that reads it.
    if (grabThread)
        grabThread->stopAndWait();
    if (capture)
        capture->release();
}

bool AnalogCamera::CameraRestart()
{
    connected = false;
    if (CheckUSBCameraNum() < 1)
        return false;
    // A grab thread is started only on a device that opened: started on a
    // released capture it would read it while the next restart opens it.
    connected = CameraOpen() && CameraStart();
    return connected;
}

void AnalogCamera::grabPass()
{
    if (!capture->read(grabbed) || grabbed.empty())
        return;
    if (grabbed.cols * grabbed.rows != pixelCount || grabbed.type() != CV_8UC3) {
        // The device did not keep the size it reported: the frame would not
        // fit the buffers.
        if (!sizeWarned)
            qWarning() << "USB camera" << device << ": frame of" << grabbed.cols << "x" << grabbed.rows
                       << "instead of" << width << "x" << height << "dropped";
        sizeWarned = true;
        return;
    }
    // BGRA has the byte order of QImage's Format_RGB32 on little-endian machines, so one buffer
    // serves both the publishing and the picture file.
    cv::cvtColor(grabbed, converted, colour ? cv::COLOR_BGR2BGRA : cv::COLOR_BGR2GRAY);
    frames.publish(converted.data);
    // The picture file is written outside the frame lock, so that taking a
    // frame never waits for the disk.
    const QImage picture(converted.data, converted.cols, converted.rows, int(converted.step),
                         colour ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    if (!picture.save(QStringLiteral("000.bmp"), "BMP") && !sizeWarned)
        qWarning() << "USB camera: 000.bmp cannot be written";
}

bool AnalogCamera::CheckFPS(int& fps)
{
    const bool frames = GrabbingCamera::CheckFPS(fps);
    // Calls without frames count 1, 2, 3, so the third in a row clears connected. The local frames
    // hides the member buffers of that name.
    if (frames) {
        zeroFPSCOunt = 0;
    } else if (++zeroFPSCOunt > 2) {
        connected = false;
    }
    return frames;
}

void AnalogCamera::SetExposeTime(int value)
{
    if (capture)
        capture->set(cv::CAP_PROP_EXPOSURE, double(value));
}

void AnalogCamera::SetAdjustPlus(int value)
{
    if (capture)
        capture->set(cv::CAP_PROP_GAIN, double(value));
}

void AnalogCamera::SetSharp(int value)
{
    if (capture)
        capture->set(cv::CAP_PROP_SHARPNESS, double(value));
}

void AnalogCamera::SetContrast(int value)
{
    if (capture)
        capture->set(cv::CAP_PROP_CONTRAST, double(value));
}

void AnalogCamera::SetGamma(int value)
{
    if (capture)
        capture->set(cv::CAP_PROP_GAMMA, double(value));
}

QList<cameraInfo> AnalogCamera::FindCameras()
{
    // Marks every device as free, so a search belongs before any camera is opened.
    gisCountUse = 0;
    const int n = CheckUSBCameraNum();
    const int face = FaceDetectDeviceId();
    QList<cameraInfo> list;
    for (int i = 0; i < n; ++i) {
        // The index keeps the device number, gaps included: n = 3 with face = 1 lists 0 and 2.
        if (i == face)
            continue;
        cameraInfo info;
        info.index = i;
        info.IID = QString::fromLatin1(kIID);
        list.append(info);
    }
    return list;
}

CameraInterface* AnalogCamera::CreateNewCamera(cameraInfo info)
{
    auto* camera = new AnalogCamera;
    camera->adopt(info);
    camera->cameraNo = info.index;
    return camera;
}
