/*
 * Lets the face tests run without a webcam. FaceRig writes a device list and settings into the
 * installation folder, has a new store made there and installs a factory whose captures share one
 * block of state. show() puts a picture into that block, and read() takes it out on the worker's
 * thread and delivers it with noise. webcamFace() cuts such pictures from the sample photos with
 * the real detector, so tests ask missingModels() first.
 */
#include "tests/face/FaceTestSupport.h"

#include "face/FaceFeatureData.h"
#include "face/FaceModels.h"
#include "platform/PlatformPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <map>
#include <thread>

namespace facetest {

QString descriptorModel()
{
    return QStringLiteral(MOULDMON_FACE_MODEL_DIR "/dlib_face_recognition_resnet_model_v1.dat");
}

QString shapeModel()
{
    return PlatformPaths::defaults().value(QStringLiteral("faceShapeModel"));
}

QString samplePicture(int n)
{
    return QStringLiteral(MOULDMON_FACE_MODEL_DIR "/npm/node_modules/@vladmandic/face-api/demo/sample%1.jpg").arg(n);
}

// Values rise by a thousandth: descriptorOf(2) holds 2.000, 2.001 and so on up to 2.127, so the
// first value alone tells which face a file holds.
FaceDescriptor descriptorOf(float first)
{
    FaceDescriptor d{};
    for (int i = 0; i < kFaceDescriptorSize; ++i)
        d[size_t(i)] = first + float(i) / 1000.0f;
    return d;
}

QByteArray bytesOf(const FaceDescriptor& d)
{
    return QByteArray(reinterpret_cast<const char*>(d.data()), int(sizeof(float) * d.size()));
}

QString missingModels()
{
    if (!QFileInfo::exists(shapeModel()))
        return QStringLiteral("the landmark model %1 is not installed (libdlib-data)").arg(shapeModel());
    if (!QFileInfo::exists(descriptorModel()))
        return QStringLiteral("no converted descriptor model at %1: run tools/face_model_setup.sh <build> "
                              "(needs npm and the face-api package)")
            .arg(descriptorModel());
    if (!QFileInfo::exists(samplePicture(1)))
        return QStringLiteral("the package's sample pictures are missing");
    return QString();
}

cv::Mat webcamFace(int n)
{
    // Detection runs once per picture; the lock is held throughout, so a second caller waits for
    // the result. Callers get clones, which they may draw on. Failures are not kept.
    static std::map<int, cv::Mat> cache;
    static std::mutex lock;
    std::lock_guard<std::mutex> l(lock);
    if (cache.count(n))
        return cache[n].clone();
    cv::Mat picture = cv::imread(samplePicture(n).toStdString());
    if (picture.empty())
        return cv::Mat();
    cv::resize(picture, picture, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    FaceModels models;
    const auto faces = models.detect(picture);
    if (faces.empty())
        return cv::Mat();
    dlib::rectangle best = faces.front();
    for (const auto& f : faces)
        if (f.area() > best.area())
            best = f;
    const int cx = int(best.left() + best.right()) / 2, cy = int(best.top() + best.bottom()) / 2;
    // Centred on the face, then pushed back inside the picture: in 960 x 720 a face at (100, 700)
    // gives (-220, 460), which becomes (0, 240). The halved picture must measure at least 640 x
    // 480.
    cv::Rect window(cx - 320, cy - 240, 640, 480);
    window.x = std::max(0, std::min(window.x, picture.cols - 640));
    window.y = std::max(0, std::min(window.y, picture.rows - 480));
    cache[n] = picture(window).clone();
    return cache[n].clone();
}

bool PictureCapture::open(int index, int)
{
    // The index is stored before the atomic flag, so a thread that sees opened set also sees the
    // index.
    shared_->openedIndex = index;
    shared_->opened = true;
    return true;
}

bool PictureCapture::read(cv::Mat& frame)
{
    cv::Mat picture;
    {
        // Copies only the header; the pixels stay valid because show() replaces the picture and
        // never writes into it. A slow or held read therefore doesn't block show(), and delivers
        // the picture it began with.
        std::lock_guard<std::mutex> l(shared_->lock);
        picture = shared_->picture;
    }
    ++shared_->reads;
    if (shared_->readDelayMs.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(shared_->readDelayMs.load()));
    if (shared_->holdReads.load()) {
        ++shared_->stuck;
        while (shared_->holdReads.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --shared_->stuck;
    }
    if (picture.empty()) {
        frame.release();
        return false;
    }
    cv::Mat noise(picture.size(), picture.type());
    // The upper bound is exclusive, so 0, 1 or 2 is added. Identical frames would never count as
    // steady.
    rng_.fill(noise, cv::RNG::UNIFORM, 0, 3);
    cv::add(picture, noise, frame);
    return true;
}

FaceRig::FaceRig(int maxFaces, bool withCamera, bool inCurrentDir)
{
    if (!inCurrentDir)
        dir_ = std::make_unique<ScopedInstallDir>();
    if (withCamera)
        write(QStringLiteral("devices"), "I: Bus=0003 Vendor=1bcf Product=2284 Version=0100\n"
                                             "N: Name=\"USB Camera: Face Camera\"\n\n");
    write(QStringLiteral("face_config.json"),
              QStringLiteral("{\"vid\":\"1bcf\",\"pid\":\"2284\",\"max\":%1,\"expose\":80,\"gain\":0,"
                             "\"sharp\":60,\"contrast\":25,\"gamma\":160}")
                  .arg(maxFaces)
                  .toUtf8());
    // The store reads its settings when constructed, so the old one goes only after
    // face_config.json is written.
    delete FaceFeatureData::instance;
    FaceFeatureData::instance = nullptr;
    store_ = FaceFeatureData::getInstance();
    store_->shapeModelPath = shapeModel();
    store_->descriptorModelPath = descriptorModel();
    InstallFaceCameraIdSource();
    // The factory holds its own reference, not the rig, so a capture may outlive it.
    auto shared = camera;
    previousFactory_ = InstallVideoCaptureFactory(
        [shared]() -> std::unique_ptr<VideoCaptureDevice> { return std::make_unique<PictureCapture>(shared); });
}

FaceRig::~FaceRig()
{
    // Workers using the store must be gone by now. The folder, a member, goes after this body.
    InstallVideoCaptureFactory(previousFactory_);
    delete FaceFeatureData::instance;
    FaceFeatureData::instance = nullptr;
}

QString FaceRig::file(const QString& rel) const
{
    return QDir::current().absoluteFilePath(rel);
}

bool FaceRig::write(const QString& rel, const QByteArray& data) const
{
    QFile f(file(rel));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

void FaceRig::show(const cv::Mat& picture)
{
    std::lock_guard<std::mutex> l(camera->lock);
    camera->picture = picture.clone();
}

} // namespace facetest
