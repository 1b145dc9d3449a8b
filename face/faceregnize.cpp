#include "face/faceregnize.h"

#include "CameraCore/InputDeviceList.h"
#include "CameraCore/VideoCaptureSeam.h"
#include "face/FaceFeatureData.h"
#include "face/useCamera.h"
#include "face/videoThread.h"

#include <QDebug>
#include <QList>
#include <QThread>

namespace {
// How long closing waits for the worker's pass (a grab and at most one
// recognition) before it lets the worker end on its own.
constexpr unsigned long kWorkerWaitMs = 500;
// At the program's end: a worker's longest pass (loading the models).
constexpr unsigned long kEndWaitMs = 10000;

// The controllers that exist (GUI thread).
QList<faceregnize*>& openControllers()
{
    static QList<faceregnize*> controllers;
    return controllers;
}
} // namespace

faceregnize::faceregnize(FaceFeatureData* store) : store_(store ? store : FaceFeatureData::getInstance())
{
    capture_ = std::shared_ptr<VideoCaptureDevice>(NewVideoCapture());
    Init();
    openControllers().append(this);
}

void faceregnize::closeAll()
{
    for (faceregnize* controller : QList<faceregnize*>(openControllers()))
        controller->close(false, kEndWaitMs);
}

faceregnize::~faceregnize()
{
    openControllers().removeAll(this);
    if (!closed_) {
        // Never leave the worker running on a freed capture.
        if (worker_) {
            worker_->stop = true;
            worker_->wait();
            delete worker_;
            worker_ = nullptr;
        }
        if (capture_)
            capture_->release();
    }
    if (dialog_)
        dialog_->deleteLater();
}

void faceregnize::Init()
{
    dialog_ = new useCamera(nullptr, store_);
    worker_ = new videoThread(store_);
    connect(worker_, &videoThread::changeShow, dialog_, &useCamera::changeShow, Qt::QueuedConnection);
    connect(worker_, &videoThread::closeCamera, this, &faceregnize::closeCamera, Qt::QueuedConnection);
    connect(dialog_, &useCamera::closeFaceWgt, this, [this] { closeCamera(false); });
    connect(worker_, &videoThread::changeReslut, dialog_, &useCamera::showResult, Qt::QueuedConnection);
}

bool faceregnize::openCamera()
{
    const int index = FaceDetectDeviceId();
    if (index < 0) {
        qWarning() << "no face camera connected";
        return false;
    }
    if (!capture_->isOpened() && !capture_->open(2 * index, cv::CAP_V4L2)) {
        qWarning() << "face camera" << 2 * index << "cannot be opened";
        return false;
    }
    capture_->set(cv::CAP_PROP_FRAME_WIDTH, 640);
    capture_->set(cv::CAP_PROP_FRAME_HEIGHT, 480);
    capture_->set(cv::CAP_PROP_FOURCC, videoFourcc('M', 'J', 'P', 'G'));
    setCameraParam();
    return true;
}

void faceregnize::setCameraParam()
{
    capture_->set(cv::CAP_PROP_EXPOSURE, store_->expose);
    capture_->set(cv::CAP_PROP_GAIN, store_->gain);
    capture_->set(cv::CAP_PROP_SHARPNESS, store_->sharp);
    capture_->set(cv::CAP_PROP_CONTRAST, store_->contrast);
    capture_->set(cv::CAP_PROP_GAMMA, store_->gamma);
}

bool faceregnize::Start()
{
    if (closed_ || !openCamera())
        return false;
    worker_->setCapture(capture_);
    worker_->start();
    if (store_->mode.load() == 0)
        dialog_->exec();
    else
        dialog_->show();
    return true;
}

void faceregnize::closeCamera(bool isOK)
{
    close(isOK, kWorkerWaitMs);
}

void faceregnize::close(bool isOK, unsigned long workerWaitMs)
{
    if (closed_)
        return;
    closed_ = true;
    worker_->stop = true;
    if (worker_->wait(workerWaitMs)) {
        QThread::msleep(20);
        delete worker_;
        capture_->release();
    } else {
        // The worker is in a long pass (loading the models): the GUI thread
        // does not wait for it; it releases the camera and goes when done.
        qWarning() << "face worker still busy; it ends on its own";
        std::shared_ptr<VideoCaptureDevice> capture = capture_;
        videoThread* worker = worker_;
        connect(worker, &QThread::finished, worker, [worker, capture] {
            capture->release();
            worker->deleteLater();
        });
        if (worker->isFinished()) {
            capture->release();
            worker->deleteLater();
        }
    }
    worker_ = nullptr;
    dialog_->close();
    emit readyToClose(isOK);
}
