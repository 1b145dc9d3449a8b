/*
 * Runs the camera loop and turns steady pictures into recognition or enrolment. run() grabs frames
 * and hands each to processFrame, which mirrors it, has face_detect show it and counts how long
 * the picture has stayed still. Once it is steady, the store's action, set from the dialog,
 * selects face_regnize or register_face. A finished request sets action back to 0, while one that
 * found no face leaves it set and is tried again at the next steady picture.
 */
#include "face/videoThread.h"

#include "CameraCore/VideoCaptureSeam.h"
#include "face/FaceFeatureData.h"
#include "face/FaceModels.h"
#include "face/GrabBackoff.h"
#include "platform/Clock.h"
#include "startup/FaceTexts.h"
#include "startup/WriteFailureTexts.h"
#include "widgets/ChooseBox.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {
// How often a waiting worker looks at its stop flag (ms).
constexpr int kStopCheckMs = 50;
} // namespace

videoThread::videoThread(FaceFeatureData* store)
    : store_(store ? store : FaceFeatureData::getInstance())
{
    // Queued signals store their arguments by meta type, so cv::Mat has to be registered before
    // changeShow can cross threads.
    qRegisterMetaType<cv::Mat>("cv::Mat");
    if (QCoreApplication::instance())
        enrolBox_ = new ChooseBox(nullptr, 750, 370);
    // The default question; a caller may put another function here, and an empty one counts as no.
    askEnrol = [this] { return askOnGuiThread(); };
}

videoThread::~videoThread()
{
    // The worker may still be using the box, so it has to end before the box is deleted.
    stop = true;
    wait();
    delete enrolBox_;
}

bool videoThread::askOnGuiThread()
{
    if (!enrolBox_)
        return false;
    int answer = 0;
    ChooseBox* box = enrolBox_;
    // The worker blocks until the lambda has run in the box's thread, which keeps the reference to
    // the local answer valid. On the box's own thread a blocking call would deadlock, so the call
    // is direct there. If the lambda never runs, answer stays 0 and means no.
    QMetaObject::invokeMethod(
        box,
        [box, &answer] {
            box->setText(faceTexts::askEnrol());
            answer = box->exec();
        },
        QThread::currentThread() == box->thread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
    return answer == 1;
}

FaceModels* videoThread::models()
{
    if (!modelsTried_) {
        // Set before the attempt, so a failure is not retried: later calls return null at once and
        // send no second message.
        modelsTried_ = true;
        if (store_->initEngine())
            models_ = store_->copyModels();
        if (!models_) {
            // Face login then falls back to the password.
            emit changeReslut(faceTexts::modelUnavailable());
            if (store_->mode.load() == 1)
                emit closeCamera(false);
        }
    }
    return models_.get();
}

void videoThread::run()
{
    QThread::msleep(unsigned(startPauseMs));
    // A restarted thread must not compare its first frame with one from the previous run.
    previous_.release();
    steady_ = 0;
    GrabBackoff backoff;
    while (!stop.load()) {
        cv::Mat raw;
        // No device, a failed read and an empty frame all count as a miss. A wait of 120 ms, for
        // example, is slept as 50, 50 and 20.
        if (!capture_ || !capture_->read(raw) || raw.empty()) {
            // A camera that delivers nothing: wait longer after each miss,
            // in short steps so that a stop is not held up by the wait.
            for (int left = backoff.failed(); left > 0 && !stop.load(); left -= kStopCheckMs)
                Clock::instance().sleepMs(std::min(left, kStopCheckMs));
            continue;
        }
        backoff.succeeded();
        processFrame(raw);
        QThread::msleep(unsigned(passPauseMs));
    }
}

void videoThread::processFrame(const cv::Mat& raw)
{
    if (raw.empty())
        return;
    cv::Mat shown;
    if (raw.channels() == 3)
        cv::cvtColor(raw, shown, cv::COLOR_BGR2RGB);
    else
        cv::cvtColor(raw, shown, cv::COLOR_GRAY2RGB);
    cv::flip(shown, shown, 1);
    // The first frame is only stored, so the earliest decision comes on the sixth frame, after
    // five steady comparisons.
    if (!previous_.empty()) {
        face_detect(shown);
        // Size and type are compared first because absdiff throws on a mismatch. Above 20 dB means
        // a mean squared difference below 650.25, as 65025 / 650.25 is 100. Identical frames give
        // 0 and so restart the count.
        if (previous_.size() == raw.size() && previous_.type() == raw.type() && GetPSNR(raw, previous_) > 20.0)
            ++steady_;
        else
            steady_ = 0;
        if (steady_ > 4) {
            ++decisions;
            const int action = store_->action.load();
            if (action == 1)
                face_regnize(shown);
            else if (action == 2)
                register_face(shown);
            steady_ = 0;
        }
    }
    // A deep copy, because a plain assignment would share pixels that the caller may overwrite
    // with the next grab.
    previous_ = raw.clone();
}

void videoThread::face_detect(cv::Mat& frame)
{
    if (FaceModels* m = models()) {
        for (const dlib::rectangle& r : m->detect(frame)) {
            // dlib's right and bottom edges belong to the rectangle, hence the + 1: left 10 and
            // right 19 make a width of 10.
            const cv::Rect box(int(r.left()), int(r.top()), r.is_empty() ? 0 : int(r.right() - r.left() + 1),
                               r.is_empty() ? 0 : int(r.bottom() - r.top() + 1));
            cv::rectangle(frame, box, cv::Scalar(0, 255, 0), 1, cv::LINE_8);
        }
    }
    // The receiver gets its own pixels: the worker goes on drawing on this frame.
    emit changeShow(frame.clone());
}

// The management view is told of each outcome once the models are there; the verification view
// only learns of a match, through closeCamera(true). Without a match action keeps its value, so
// the next steady picture tries again.
void videoThread::face_regnize(cv::Mat frame)
{
    FaceModels* m = models();
    if (!m)
        return;
    const QVector<Face_data> enrolled = store_->snapshot();
    const auto found = m->detect(frame);
    const bool management = store_->mode.load() == 0;
    if (found.empty()) {
        if (management)
            emit changeReslut(faceTexts::noFace());
        return;
    }
    // One matching pair is enough, whichever of the faces in the picture it belongs to.
    bool match = false;
    for (const dlib::rectangle& face : found) {
        const FaceDescriptor d = m->describe(frame, face);
        for (const Face_data& known : enrolled) {
            if (isSameFace(d.data(), known.descriptor.data()))
                match = true;
        }
    }
    if (enrolled.isEmpty()) {
        qDebug() << "faceData is empty";
        if (management)
            emit changeReslut(faceTexts::notEnrolled());
        return;
    }
    if (match) {
        qDebug() << "match success!!!";
        store_->action = 0;
        if (!management) {
            cv::putText(frame, "OK", cv::Point(20, 60), cv::FONT_HERSHEY_COMPLEX, 2.0, cv::Scalar(0, 255, 0), 1,
                        cv::LINE_8);
            // The pause holds up the worker, so no newer frame replaces the "OK" picture before
            // the close request goes out.
            emit changeShow(frame.clone());
            QThread::msleep(unsigned(okPauseMs));
            emit closeCamera(true);
        } else {
            emit changeReslut(faceTexts::success());
        }
        return;
    }
    qDebug() << "match fail!!!";
    if (management)
        emit changeReslut(faceTexts::notEnrolled());
}

void videoThread::register_face(cv::Mat frame)
{
    FaceModels* m = models();
    if (!m)
        return;
    const QVector<Face_data> enrolled = store_->snapshot();
    const auto found = m->detect(frame);
    qDebug() << "faces found for enrolment:" << found.size();
    if (found.empty()) {
        emit changeReslut(faceTexts::noFace());
        return;
    }
    // An empty text wipes the earlier result before the question appears.
    emit changeReslut(QString());
    // A no also ends the request; otherwise the question would return at the next steady picture.
    if (!askEnrol || !askEnrol()) {
        store_->action = 0;
        return;
    }
    // Only the first face found is enrolled, from the frame grabbed before the question was asked.
    const FaceDescriptor d = m->describe(frame, found.front());
    for (const Face_data& known : enrolled) {
        if (isSameFace(d.data(), known.descriptor.data())) {
            store_->action = 0;
            emit changeReslut(faceTexts::alreadyEnrolled());
            return;
        }
    }
    // Cleared before storing, so the request ends whether or not the write succeeds.
    store_->action = 0;
    if (store_->storage_face(d.data()))
        emit changeReslut(faceTexts::enrolled());
    else
        emit changeReslut(store_->lastFailureWasNoSpace()
                              ? faceTexts::enrolNoSpace()
                              : withWriteFailure(faceTexts::enrolFailed(), store_->lastFailure()));
}

// Both frames must have the same size and type. If every value differs by 10, the mean squared
// error is 100 and the result is 10 * log10(650.25), about 28.1 dB.
double videoThread::GetPSNR(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat d;
    cv::absdiff(a, b, d);
    // Squaring in 8 bits would saturate at 255, so the differences become floats first.
    d.convertTo(d, CV_32F);
    d = d.mul(d);
    const cv::Scalar s = cv::sum(d);
    const double sse = s.val[0] + s.val[1] + s.val[2];
    if (sse <= 1e-10)
        return 0;
    const double mse = sse / double(a.channels() * a.total());
    return 10.0 * std::log10(65025.0 / mse);
}

// Both arrays must hold kFaceDescriptorSize values. A difference of 0.02 in each of 128 values
// gives about 0.23, the same face for isSameFace; 0.03 in each gives about 0.34, a different one.
float videoThread::getSource(const float* a, const float* b)
{
    double sum = 0;
    for (int i = 0; i < kFaceDescriptorSize; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    return float(std::sqrt(sum));
}
