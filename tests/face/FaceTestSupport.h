#pragma once
// The face tests' rig: a fresh installation folder with the face webcam
// listed among the input devices and face_config.json naming it, a fresh face
// store, and the webcam itself replaced by a capture that replays pictures.
// Also where the converted descriptor model, the packaged landmark model and
// the model package's sample pictures are (produced by the setup into the
// build folder).

#include "CameraCore/VideoCaptureSeam.h"
#include "tests/support/ScopedInstallDir.h"

#include <QString>

#include <opencv2/core.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "face/FaceFeatureData.h"

#include <QByteArray>

class FaceFeatureData;

namespace facetest {

QString descriptorModel();    // the converted model file
QString shapeModel();         // the 68-point landmark model
QString samplePicture(int n); // the package's sample picture n (1..6)
// Empty when the models and pictures are there, otherwise why a test skips.
QString missingModels();

// A descriptor whose values count up from `first`, and its bytes as the
// store keeps them in a face file.
FaceDescriptor descriptorOf(float first);
QByteArray bytesOf(const FaceDescriptor& d);

// A 640 x 480 BGR webcam frame showing the largest face of sample picture n
// (empty when the picture is missing).
cv::Mat webcamFace(int n);

// Frames of a webcam looking at a still picture: each delivered frame is the
// picture with fresh faint noise (steady, never identical). The picture can
// be changed while the worker reads.
class PictureCapture : public VideoCaptureDevice {
public:
    struct Shared {
        std::mutex lock;
        cv::Mat picture;
        std::atomic<int> reads{0};
        std::atomic<bool> opened{false};
        std::atomic<int> readDelayMs{0}; // a slow device: each read takes this long
        // A stuck device: reads wait while this is set; `stuck` of them wait now.
        std::atomic<bool> holdReads{false};
        std::atomic<int> stuck{0};
        int openedIndex = -1;
    };
    explicit PictureCapture(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    bool open(int index, int) override;
    bool isOpened() const override { return shared_->opened; }
    bool set(int, double) override { return true; }
    double get(int) const override { return 0; }
    bool read(cv::Mat& frame) override;
    void release() override { shared_->opened = false; }

private:
    std::shared_ptr<Shared> shared_;
    cv::RNG rng_{12345};
};

class FaceRig {
public:
    // maxFaces: "max" of face_config.json. withCamera: the face webcam is
    // listed among the input devices. inCurrentDir: the files go into the
    // working directory (a test's own installation) instead of a new folder.
    explicit FaceRig(int maxFaces = 10, bool withCamera = true, bool inCurrentDir = false);
    ~FaceRig();

    void show(const cv::Mat& picture);
    // A store with the packaged and converted models (paths only; loaded on
    // first need).
    FaceFeatureData* store() const { return store_; }

    // A file of the installation folder.
    QString file(const QString& rel) const;
    bool write(const QString& rel, const QByteArray& data) const;

    std::shared_ptr<PictureCapture::Shared> camera = std::make_shared<PictureCapture::Shared>();

private:
    std::unique_ptr<ScopedInstallDir> dir_;
    FaceFeatureData* store_ = nullptr;
    VideoCaptureFactory previousFactory_;
};

} // namespace facetest
