#pragma once
// The face worker: grabs the face webcam's frames, shows them mirrored with
// the detected faces framed, and on the fifth steady frame in a row
// recognises or enrols the face in front of the camera (as the store's
// `action` says). Runs in its own thread; its results reach the dialog
// through queued signals.

#include <QMetaType>
#include <QString>
#include <QThread>

#include <opencv2/core.hpp>

#include <atomic>
#include <functional>
#include <memory>

Q_DECLARE_METATYPE(cv::Mat)

class ChooseBox;
class FaceFeatureData;
struct FaceModels;
class VideoCaptureDevice;

class videoThread : public QThread {
    Q_OBJECT
public:
    // Created on the GUI thread (the enrolment question box is a widget).
    explicit videoThread(FaceFeatureData* store = nullptr);
    ~videoThread() override;

    // The opened face camera, shared with the controller.
    void setCapture(std::shared_ptr<VideoCaptureDevice> capture) { capture_ = std::move(capture); }

    // One pass on a grabbed frame (BGR): mirror, detect and show, steadiness,
    // and the decision on the fifth steady frame.
    void processFrame(const cv::Mat& raw);
    // The three steps on a shown (mirrored RGB) frame.
    void face_detect(cv::Mat& frame);
    void face_regnize(cv::Mat frame);
    void register_face(cv::Mat frame);

    // Peak signal-to-noise ratio of two frames in dB; 0 for identical frames.
    static double GetPSNR(const cv::Mat& a, const cv::Mat& b);
    // Euclidean distance of two 128-value descriptors.
    static float getSource(const float* a, const float* b);
    // Two faces are the same below this distance (at it they are not).
    static constexpr float kSameFace = 0.3f;
    static bool isSameFace(const float* a, const float* b) { return getSource(a, b) < kSameFace; }

    std::atomic<bool> stop{false};
    // Decisions taken (fifth steady frames); for supervision and tests.
    std::atomic<int> decisions{0};

    // The enrolment question "enrol this face?": asked on the GUI thread while
    // the worker waits; true for yes.
    std::function<bool()> askEnrol;
    // Pauses of the loop: before the first grab, after each pass, and while
    // a verified face is shown with "OK" (ms).
    int startPauseMs = 300;
    int passPauseMs = 10;
    int okPauseMs = 1000;

signals:
    void changeReslut(QString text);
    void closeCamera(bool isOK);
    void changeShow(cv::Mat frame);

protected:
    void run() override;

private:
    bool askOnGuiThread();
    // The worker's own copy of the models, made on first need; null when the
    // engine is unavailable (reported once).
    FaceModels* models();

    FaceFeatureData* store_;
    std::shared_ptr<VideoCaptureDevice> capture_;
    ChooseBox* enrolBox_ = nullptr;
    std::unique_ptr<FaceModels> models_;
    bool modelsTried_ = false;
    cv::Mat previous_;
    int steady_ = 0;
};
