#include "face/FaceFeatureData.h"

#include "CameraCore/InputDeviceList.h"
#include "face/FaceModels.h"
#include "platform/FileSteps.h"
#include "platform/JsonReader.h"
#include "platform/PartFile.h"
#include "platform/PlatformPaths.h"
#include "platform/SmallFile.h"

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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>


FaceFeatureData* FaceFeatureData::instance = nullptr;

namespace {

constexpr int kFaceFileSize = kFaceDescriptorSize * int(sizeof(float));

// The number of a face file named "N.dat" (N written as the store writes
// it, from 1); 0 for any other name.
int faceNumber(const QString& fileName)
{
    if (!fileName.endsWith(QLatin1String(".dat")))
        return 0;
    const QString base = fileName.left(fileName.size() - 4);
    bool ok = false;
    const int n = base.toInt(&ok);
    return ok && n >= 1 && QString::number(n) == base ? n : 0;
}

QString faceFileName(int number)
{
    return QStringLiteral("%1.dat").arg(number);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isNoSpace(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// A face file whose values are all 0 (or that is empty): what an enrolment
// of an earlier version cut after its open left; it is no face.
bool holdsOnlyZeros(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.read(kFaceFileSize);
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c == 0; });
}

// The numbered face files of `dir`: number -> file name.
QMap<int, QString> numberedFaceFiles(const QDir& dir)
{
    QMap<int, QString> files;
    for (const QString& name : dir.entryList({QStringLiteral("*dat")}, QDir::Files)) {
        if (const int n = faceNumber(name))
            files.insert(n, name);
    }
    return files;
}

// Renames face file `from` to the free number `to` in one step; never over
// a file that is there.
bool renumber(const QDir& dir, int from, int to)
{
    const QString source = dir.absoluteFilePath(faceFileName(from));
    const QString target = dir.absoluteFilePath(faceFileName(to));
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        qWarning().noquote() << "face file" << source << "is not renumbered: " << target << "is there";
        return false;
    }
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
        qWarning().noquote() << "face file" << source << "cannot be renamed to" << target << ":"
                             << systemError(errno);
        return false;
    }
    SmallFile::syncFolder(dir.absolutePath());
    FileSteps::passed("face: file renumbered");
    return true;
}

} // namespace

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

void FaceFeatureData::repairFolder()
{
    const QDir dir(faceDir());
    PartFile::removeLeftovers(dir.absolutePath(), QString());
    QMap<int, QString> files = numberedFaceFiles(dir);
    for (auto it = files.begin(); it != files.end();) {
        const QString path = dir.absoluteFilePath(it.value());
        if (!holdsOnlyZeros(path)) {
            ++it;
            continue;
        }
        if (!QFile::remove(path)) {
            qWarning().noquote() << "face file" << path << "holds no face and cannot be removed";
            ++it;
            continue;
        }
        SmallFile::syncFolder(dir.absolutePath());
        FileSteps::passed("face: file of zeros removed");
        qWarning().noquote() << "removed face file" << path << ": it holds no face (an enrolment was cut short)";
        it = files.erase(it);
    }
    // A deletion cut short leaves a gap: the files above it move down, in
    // ascending order, as the deletion itself would have moved them.
    int next = 1;
    for (auto it = files.cbegin(); it != files.cend(); ++it, ++next) {
        if (it.key() == next)
            continue;
        if (!renumber(dir, it.key(), next))
            return;
        qWarning().noquote() << "face file" << it.value() << "renumbered to" << faceFileName(next)
                             << "(a deletion was cut short)";
    }
}

void FaceFeatureData::readFile()
{
    QVector<Face_data> loaded;
    QMutexLocker lock(&storeLock_);
    repairFolder();
    for (const QString& path : listFaceFiles()) {
        Face_data face;
        face.faceName = QFileInfo(path).completeBaseName();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.read(kFaceFileSize);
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
    QByteArray buffer(kFaceFileSize, '\0');
    std::memcpy(buffer.data(), descriptor, size_t(buffer.size()));
    if (std::all_of(buffer.cbegin(), buffer.cend(), [](char c) { return c == 0; })) {
        qWarning() << "a face whose values are all 0 is not enrolled";
        noSpace_ = false;
        return false;
    }
    QMutexLocker lock(&storeLock_);
    // Above the highest number: a file left by a cut never gets replaced.
    const QMap<int, QString> files = numberedFaceFiles(QDir(faceDir()));
    const int n = files.isEmpty() ? 1 : files.lastKey() + 1;
    const QString path = QDir(faceDir()).absoluteFilePath(faceFileName(n));
    QString why;
    int error = 0;
    if (!PartFile::write(path, buffer, &why, &error)) {
        qCritical().noquote() << "face file" << path << "cannot be stored:" << why;
        noSpace_ = isNoSpace(error);
        return false;
    }
    noSpace_ = false;
    Face_data face;
    face.faceName = QString::number(n);
    std::memcpy(face.descriptor.data(), descriptor, sizeof(float) * kFaceDescriptorSize);
    faces_.append(face);
    qDebug() << "save success!!!";
    return true;
}

bool FaceFeatureData::delete_face(int number)
{
    QMutexLocker lock(&storeLock_);
    const QDir dir(faceDir());
    const QMap<int, QString> files = numberedFaceFiles(dir);
    const QString path = dir.absoluteFilePath(faceFileName(number));
    if (QFileInfo::exists(path)) {
        QFile f(path);
        if (!f.remove()) {
            qWarning().noquote() << "face file" << path << "cannot be removed:" << f.errorString();
            qDebug() << "delete fail !!!";
            return false;
        }
        SmallFile::syncFolder(dir.absolutePath());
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
    for (auto it = files.upperBound(number); it != files.cend(); ++it, ++next) {
        if (!renumber(dir, it.key(), next))
            break;
        renamed.insert(QString::number(it.key()), QString::number(next));
    }
    for (Face_data& face : faces_)
        face.faceName = renamed.value(face.faceName, face.faceName);
    qDebug() << "delete success !!!";
    return true;
}

bool FaceFeatureData::clear_face()
{
    QMutexLocker lock(&storeLock_);
    bool cleared = true;
    for (const QString& path : listFaceFiles()) {
        if (!QFile::remove(path)) {
            qWarning() << "cannot remove face file" << path;
            cleared = false;
            break;
        }
        FileSteps::passed("face: file removed");
        qDebug() << "delete " << QFileInfo(path).completeBaseName();
    }
    // The removals reach the disk: a power cut never brings a face back.
    SmallFile::syncFolder(faceDir());
    if (cleared)
        faces_.clear();
    return cleared;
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
