/*
 * Keeps the enrolled faces both as files and as a list in memory, and holds the recognition
 * models. Construction reads the settings and loads the faces; enrolling, deleting and clearing
 * then change the files first and the list after them, under one lock, and leave the disk error
 * for lastFailure(). The models have a lock of their own, so a slow load does not block the face
 * list. A recognition calls initEngine(), takes its own copy with copyModels(), and runs detect()
 * and then describe() on a frame.
 */
#include "face/FaceFeatureData.h"

#include "CameraCore/InputDeviceList.h"
#include "face/FaceFolder.h"
#include "face/FaceModels.h"
#include "platform/FileSteps.h"
#include "platform/JsonReader.h"
#include "platform/PlatformPaths.h"
#include "platform/SmallFile.h"
#include "platform/StagedFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QMutexLocker>

#include <dlib/image_io.h>
#include <dlib/opencv.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>


FaceFeatureData* FaceFeatureData::instance = nullptr;

namespace {

constexpr int kFaceFileSize = FaceFolder::kFaceFileSize;
// 128 floats of 4 bytes make 512 bytes, so the copies between file buffer and descriptor below fit
// exactly.
static_assert(kFaceFileSize == kFaceDescriptorSize * int(sizeof(float)), "a face file is one descriptor");

// A used-up disk quota and a file size limit count as lack of space too.
bool isNoSpace(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

} // namespace

FaceFeatureData::FaceFeatureData()
    : shapeModelPath(PlatformPaths::instance().faceShapeModel()),
      descriptorModelPath(PlatformPaths::instance().faceDescriptorModel())
{
    // The folder must exist before the faces are read from it.
    ReadFaceJson();
    createDir();
    readFile();
    // The models load when a face dialog first needs them (initEngine).
}

FaceFeatureData::~FaceFeatureData()
{
    // Only the shared object clears the pointer; another one built directly leaves it alone.
    if (instance == this)
        instance = nullptr;
}

FaceFeatureData* FaceFeatureData::getInstance()
{
    if (!instance)
        instance = new FaceFeatureData;
    return instance;
}

void FaceFeatureData::ReadFaceJson()
{
    QFile f(QStringLiteral("face_config.json"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const JsonReader::Result json = JsonReader::read(f.readAll());
    if (!json.ok()) {
        qWarning().noquote() << "face_config.json cannot be read:" << json.error;
        return;
    }
    if (!json.document.isObject())
        return;
    // A value of the wrong type reads like an absent key: toInt() gives 0 and toString() an empty
    // text.
    const QJsonObject o = json.object();
    vid = o.value(QLatin1String("vid")).toString();
    pid = o.value(QLatin1String("pid")).toString();
    max = o.value(QLatin1String("max")).toInt();
    expose = o.value(QLatin1String("expose")).toInt();
    gain = o.value(QLatin1String("gain")).toInt();
    sharp = o.value(QLatin1String("sharp")).toInt();
    contrast = o.value(QLatin1String("contrast")).toInt();
    gamma = o.value(QLatin1String("gamma")).toInt();
}

QString FaceFeatureData::faceDir()
{
    return QDir(QStringLiteral("./FaceData")).absolutePath();
}

void FaceFeatureData::createDir()
{
    if (!QDir(QStringLiteral("./FaceData")).exists())
        QDir::current().mkdir(QStringLiteral("FaceData"));
}

void FaceFeatureData::readFile()
{
    QVector<Face_data> loaded;
    // Held across repair and reading, so that no enrolment or deletion changes the folder in
    // between.
    QMutexLocker lock(&storeLock_);
    const FaceFolder folder(faceDir());
    folder.repair();
    for (const QString& name : folder.faceFiles()) {
        // Only a face of the store's own name: the delete dialog names faces
        // by their number, and a face it cannot name no delete would revoke.
        if (FaceFolder::numberOf(name) == 0) {
            qWarning().noquote() << "face file" << QDir(folder.path()).filePath(name)
                                 << "is not named as the store names its faces (1.dat, 2.dat, ...); it is not loaded";
            continue;
        }
        const std::optional<QByteArray> bytes = folder.read(name);
        if (!bytes)
            continue;
        Face_data face;
        face.faceName = QFileInfo(name).completeBaseName();
        std::memcpy(face.descriptor.data(), bytes->constData(), sizeof(float) * kFaceDescriptorSize);
        loaded.append(face);
    }
    // The list is replaced as a whole, so calling this again does not double the faces.
    faces_ = loaded;
}

bool FaceFeatureData::storage_face(const float* descriptor)
{
    QByteArray buffer(kFaceFileSize, '\0');
    std::memcpy(buffer.data(), descriptor, size_t(buffer.size()));
    // What is stored must load again: no face whose values are all 0, nor
    // one that ends as a file filled with zeros at its end, holds a run of
    // zeros of a quarter of a face or values that are no descriptor's does.
    if (FaceFolder::judge(buffer) != FaceFolder::Content::Face) {
        qWarning() << "a face whose values are all 0, whose last value is 0, that holds a quarter of a face"
                      " in zeros or values that are no descriptor's is not enrolled";
        QMutexLocker lock(&storeLock_);
        // With 0 here lastFailure() reports no disk error: the descriptor was refused, not the
        // write.
        lastError_ = 0;
        return false;
    }
    QMutexLocker lock(&storeLock_);
    lastError_ = 0;
    const FaceFolder folder(faceDir());
    // Above the highest number: a file left by a cut never gets replaced.
    const QMap<int, QString> files = folder.numberedFiles();
    if (!files.isEmpty() && files.lastKey() == std::numeric_limits<int>::max()) {
        // Put there from outside since the start, which moves it down.
        qCritical().noquote() << "no face is enrolled:" << files.last() << "takes the highest number";
        return false;
    }
    // Files 1, 2 and 5 give 6, and an empty folder gives 1. The gap is not filled here.
    const int n = files.isEmpty() ? 1 : files.lastKey() + 1;
    const QString path = QDir(faceDir()).absoluteFilePath(FaceFolder::fileName(n));
    StagedFile file(path, buffer);
    if (!file.commit()) {
        qCritical().noquote() << "face file" << path << "cannot be stored:" << file.error();
        // A failure without an error number is stored as EIO, because 0 would read as no failure
        // in lastFailure().
        lastError_ = file.errorNumber() ? file.errorNumber() : EIO;
        // At its name but not known to be on the disk: it goes again, so
        // that a face told as not enrolled never comes in after all.
        if (file.renamed()) {
            // The flush runs only when the unlink succeeded; it makes the removal itself last
            // through a power loss.
            if (::unlink(QFile::encodeName(path).constData()) != 0 || folder.flush() != 0)
                qCritical().noquote() << "face file" << path
                                      << "of a failed enrolment cannot be removed for good; the face may load at the next start";
            else
                FileSteps::passed("face: file of a failed enrolment removed");
        }
        return false;
    }
    Face_data face;
    face.faceName = QString::number(n);
    std::memcpy(face.descriptor.data(), descriptor, sizeof(float) * kFaceDescriptorSize);
    // Listed only after the commit succeeded. The new number is the highest, so the list stays in
    // ascending order.
    faces_.append(face);
    qDebug() << "save success!!!";
    return true;
}

bool FaceFeatureData::delete_face(int number)
{
    QMutexLocker lock(&storeLock_);
    lastError_ = 0;
    const QDir dir(faceDir());
    const FaceFolder folder(faceDir());
    const QMap<int, QString> files = folder.numberedFiles();
    const QString path = dir.absoluteFilePath(FaceFolder::fileName(number));
    // The first folder flush that failed: the face is revoked here and now,
    // but a power loss could bring it back.
    int unflushed = 0;
    // A missing file is no failure: the face still leaves the list and the files above it still
    // move down.
    if (QFileInfo::exists(path)) {
        if (::unlink(QFile::encodeName(path).constData()) != 0) {
            // Saved at once, since the logging calls below may change errno. The list is untouched
            // so far, so every face is kept.
            lastError_ = errno;
            qWarning().noquote() << "face file" << path << "cannot be removed:" << std::strerror(lastError_);
            qDebug() << "delete fail !!!";
            return false;
        }
        unflushed = folder.flush();
        FileSteps::passed("face: file removed");
    }
    const QString name = QString::number(number);
    for (int i = 0; i < faces_.size(); ++i) {
        if (faces_[i].faceName == name) {
            faces_.remove(i);
            break;
        }
    }
    // The files above move down one by one, each rename whole: a cut leaves
    // one gap, which the next load closes the same way.
    QMap<QString, QString> renamed;
    int next = number;
    // Ascending order makes each target name free before it is needed: deleting 2 of 1 to 4
    // renames 3 to 2, then 4 to 3.
    for (auto it = files.upperBound(number); it != files.cend(); ++it, ++next) {
        // Stopping at the first failed rename leaves the remaining files under their old numbers.
        // Only finished renames enter the map, so the list still matches the files.
        if (!folder.renumber(it.key(), next, &unflushed))
            break;
        renamed.insert(QString::number(it.key()), QString::number(next));
    }
    // Each name is looked up once, so a face moved from 4 to 3 is not moved on to 2 by the entry
    // for 3. Names without an entry stay as they are.
    for (Face_data& face : faces_)
        face.faceName = renamed.value(face.faceName, face.faceName);
    if (unflushed != 0) {
        lastError_ = unflushed;
        qCritical().noquote() << "face" << number << "is deleted, but the face folder cannot be flushed to the disk ("
                              << std::strerror(unflushed) << "): a power loss may bring it back";
        return false;
    }
    qDebug() << "delete success !!!";
    return true;
}

bool FaceFeatureData::clear_face()
{
    QMutexLocker lock(&storeLock_);
    lastError_ = 0;
    int unflushed = 0;
    // When the clearing fails, unflushed is passed on as the error and the list stays as it was.
    if (!FaceFolder(faceDir()).clearAll(&unflushed)) {
        lastError_ = unflushed;
        return false;
    }
    for (const Face_data& face : faces_)
        qDebug() << "delete " << face.faceName;
    faces_.clear();
    if (unflushed != 0) {
        lastError_ = unflushed;
        qCritical().noquote() << "the faces are cleared, but the face folder cannot be flushed to the disk ("
                              << std::strerror(unflushed) << "): a power loss may bring them back";
        return false;
    }
    return true;
}

bool FaceFeatureData::lastFailureWasNoSpace() const
{
    QMutexLocker lock(&storeLock_);
    // Enrolment, deletion and clearing each overwrite lastError_, so the answer holds only until
    // the next of them.
    return isNoSpace(lastError_);
}

WriteFailure FaceFeatureData::lastFailure() const
{
    QMutexLocker lock(&storeLock_);
    return lastError_ != 0 ? WriteFailure::fromErrno(lastError_) : WriteFailure();
}

QVector<Face_data> FaceFeatureData::snapshot() const
{
    QMutexLocker lock(&storeLock_);
    return faces_;
}

int FaceFeatureData::faceCount() const
{
    QMutexLocker lock(&storeLock_);
    return faces_.size();
}

bool FaceFeatureData::initEngine()
{
    // Held for the whole load: a second caller waits here and then gets the first one's result. A
    // failed state is final for this object, so later calls return false without trying again.
    QMutexLocker lock(&engineLock_);
    if (engineState_.load() != 0)
        return engineState_.load() == 1;
    // Loaded into a local object first, so that a failure in either file leaves models_ null.
    auto models = std::make_unique<FaceModels>();
    QString error;
    try {
        dlib::deserialize(shapeModelPath.toStdString()) >> models->shapePredictor;
    } catch (const std::exception& e) {
        error = QStringLiteral("shape model %1: %2").arg(shapeModelPath, QString::fromLocal8Bit(e.what()));
    }
    // Skipped after a shape model error, which is then the one reported.
    if (error.isEmpty()) {
        try {
            dlib::deserialize(descriptorModelPath.toStdString()) >> models->descriptorNet;
        } catch (const std::exception& e) {
            error = QStringLiteral("descriptor model %1: %2")
                        .arg(descriptorModelPath, QString::fromLocal8Bit(e.what()));
        }
    }
    if (!error.isEmpty()) {
        engineError_ = error;
        engineState_ = -1;
        qCritical().noquote() << "face recognition unavailable:" << error;
        return false;
    }
    // The models are in place before the state says ready, because engineReady() reads the state
    // without the lock.
    models_ = std::move(models);
    engineState_ = 1;
    qInfo().noquote() << "face models loaded from" << shapeModelPath << "and" << descriptorModelPath;
    return true;
}

QString FaceFeatureData::engineError() const
{
    QMutexLocker lock(&engineLock_);
    return engineError_;
}

std::unique_ptr<FaceModels> FaceFeatureData::copyModels()
{
    QMutexLocker lock(&engineLock_);
    if (!models_)
        return nullptr;
    // A deep copy, because running the network changes its internal state; callers with their own
    // copies can work at the same time without the lock.
    return std::make_unique<FaceModels>(*models_);
}

// ---- the models ---------------------------------------------------------------

std::vector<dlib::rectangle> FaceModels::detect(const cv::Mat& frame)
{
    // The view below reads pixels as three 8-bit values in BGR order, so a frame of another type
    // yields no faces.
    if (frame.empty() || frame.type() != CV_8UC3)
        return {};
    dlib::cv_image<dlib::bgr_pixel> view(frame);
    return detector(view);
}

FaceDescriptor FaceModels::describe(const cv::Mat& frame, const dlib::rectangle& face)
{
    // Wraps the frame's memory without copying it. The frame must be 8-bit with three channels, as
    // detect() requires, and face is a rectangle in its coordinates.
    dlib::cv_image<dlib::bgr_pixel> view(frame);
    const dlib::full_object_detection landmarks = shapePredictor(view, face);
    dlib::matrix<dlib::rgb_pixel> chip;
    // The landmarks turn and scale the face upright into a 150 x 150 chip, the network's input
    // size, with a quarter of padding around it. The chip's pixel type turns BGR into RGB.
    dlib::extract_image_chip(view, dlib::get_face_chip_details(landmarks, 150, 0.25), chip);
    const dlib::matrix<float, 0, 1> d = descriptorNet(chip);
    FaceDescriptor out{};
    for (int i = 0; i < kFaceDescriptorSize && i < d.size(); ++i)
        out[size_t(i)] = d(i);
    return out;
}

void InstallFaceCameraIdSource()
{
    // The store is looked up on each request, so the ids are the ones it holds at that moment.
    SetFaceCameraIdSource([](QString& vid, QString& pid) {
        FaceFeatureData* face = FaceFeatureData::getInstance();
        vid = face->vid;
        pid = face->pid;
    });
}
