#include "face/FaceFeatureData.h"

#include "CameraCore/InputDeviceList.h"
#include "face/FaceModels.h"
#include "platform/JsonReader.h"
#include "platform/PlatformPaths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutexLocker>

#include <dlib/image_io.h>
#include <dlib/opencv.h>

#include <algorithm>
#include <cstring>

FaceFeatureData* FaceFeatureData::instance = nullptr;

FaceFeatureData::FaceFeatureData()
    : shapeModelPath(PlatformPaths::instance().faceShapeModel()),
      descriptorModelPath(PlatformPaths::instance().faceDescriptorModel())
{
    ReadFaceJson();
    createDir();
    readFile();
    // The models load when a face dialog first needs them (initEngine).
}

FaceFeatureData::~FaceFeatureData()
{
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

QStringList FaceFeatureData::listFaceFiles()
{
    QDir dir(faceDir());
    QStringList names = dir.entryList({QStringLiteral("*dat")}, QDir::Files);
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        bool okA = false, okB = false;
        const qlonglong na = QFileInfo(a).completeBaseName().toLongLong(&okA);
        const qlonglong nb = QFileInfo(b).completeBaseName().toLongLong(&okB);
        if (okA != okB)
            return okA;
        return okA ? na < nb : a < b;
    });
    QStringList paths;
    for (const QString& n : names)
        paths << dir.absoluteFilePath(n);
    return paths;
}

void FaceFeatureData::readFile()
{
    QVector<Face_data> loaded;
    QMutexLocker lock(&storeLock_);
    for (const QString& path : listFaceFiles()) {
        Face_data face;
        face.faceName = QFileInfo(path).completeBaseName();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.read(kFaceDescriptorSize * int(sizeof(float)));
            std::memcpy(face.descriptor.data(), bytes.constData(), size_t(bytes.size()));
        } else {
            qWarning() << "face file" << path << "cannot be read; its values stay 0";
        }
        loaded.append(face);
    }
    faces_ = loaded;
}

bool FaceFeatureData::storage_face(const float* descriptor)
{
    QMutexLocker lock(&storeLock_);
    const int n = listFaceFiles().size();
    QByteArray buffer(kFaceDescriptorSize * int(sizeof(float)), '\0');
    std::memcpy(buffer.data(), descriptor, size_t(buffer.size()));
    QFile f(QDir(faceDir()).absoluteFilePath(QStringLiteral("%1.dat").arg(n + 1)));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "cannot write face file" << f.fileName() << f.errorString();
        return false;
    }
    const qint64 written = f.write(buffer);
    f.close();
    if (written <= 0) {
        qWarning() << "cannot write face file" << f.fileName() << f.errorString();
        return false;
    }
    Face_data face;
    face.faceName = QString::number(n + 1);
    std::memcpy(face.descriptor.data(), descriptor, sizeof(float) * kFaceDescriptorSize);
    faces_.append(face);
    qDebug() << "save success!!!";
    return true;
}

bool FaceFeatureData::delete_face(int number)
{
    QMutexLocker lock(&storeLock_);
    const int count = listFaceFiles().size();
    QDir dir(faceDir());
    const QString path = dir.absoluteFilePath(QStringLiteral("%1.dat").arg(number));
    if (QFile::exists(path)) {
        if (!QFile::remove(path)) {
            qDebug() << "delete fail !!!";
            return false;
        }
        if (number >= 1 && number <= faces_.size())
            faces_.remove(number - 1);
    }
    for (int j = number; j <= count; ++j) {
        const QString next = dir.absoluteFilePath(QStringLiteral("%1.dat").arg(j + 1));
        if (QFile::exists(next))
            QFile::rename(next, dir.absoluteFilePath(QStringLiteral("%1.dat").arg(j)));
    }
    // The names follow the files' new numbers.
    for (int i = 0; i < faces_.size(); ++i)
        faces_[i].faceName = QString::number(i + 1);
    qDebug() << "delete success !!!";
    return true;
}

bool FaceFeatureData::clear_face()
{
    QMutexLocker lock(&storeLock_);
    for (const QString& path : listFaceFiles()) {
        if (!QFile::remove(path)) {
            qWarning() << "cannot remove face file" << path;
            return false;
        }
        qDebug() << "delete " << QFileInfo(path).completeBaseName();
    }
    faces_.clear();
    return true;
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
    QMutexLocker lock(&engineLock_);
    if (engineState_.load() != 0)
        return engineState_.load() == 1;
    auto models = std::make_unique<FaceModels>();
    QString error;
    try {
        dlib::deserialize(shapeModelPath.toStdString()) >> models->shapePredictor;
    } catch (const std::exception& e) {
        error = QStringLiteral("shape model %1: %2").arg(shapeModelPath, QString::fromLocal8Bit(e.what()));
    }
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
    return std::make_unique<FaceModels>(*models_);
}

// ---- the models ---------------------------------------------------------------

std::vector<dlib::rectangle> FaceModels::detect(const cv::Mat& frame)
{
    if (frame.empty() || frame.type() != CV_8UC3)
        return {};
    dlib::cv_image<dlib::bgr_pixel> view(frame);
    return detector(view);
}

FaceDescriptor FaceModels::describe(const cv::Mat& frame, const dlib::rectangle& face)
{
    dlib::cv_image<dlib::bgr_pixel> view(frame);
    const dlib::full_object_detection landmarks = shapePredictor(view, face);
    dlib::matrix<dlib::rgb_pixel> chip;
    dlib::extract_image_chip(view, dlib::get_face_chip_details(landmarks, 150, 0.25), chip);
    const dlib::matrix<float, 0, 1> d = descriptorNet(chip);
    FaceDescriptor out{};
    for (int i = 0; i < kFaceDescriptorSize && i < d.size(); ++i)
        out[size_t(i)] = d(i);
    return out;
}

void InstallFaceCameraIdSource()
{
    SetFaceCameraIdSource([](QString& vid, QString& pid) {
        FaceFeatureData* face = FaceFeatureData::getInstance();
        vid = face->vid;
        pid = face->pid;
    });
}
