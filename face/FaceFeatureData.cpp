#include "face/FaceFeatureData.h"

#include "CameraCore/InputDeviceList.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

FaceFeatureData* FaceFeatureData::instance = nullptr;

FaceFeatureData::FaceFeatureData()
{
    ReadFaceJson();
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
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject())
        return;
    const QJsonObject o = doc.object();
    vid = o.value(QLatin1String("vid")).toString();
    pid = o.value(QLatin1String("pid")).toString();
    max = o.value(QLatin1String("max")).toInt();
    expose = o.value(QLatin1String("expose")).toInt();
    gain = o.value(QLatin1String("gain")).toInt();
    sharp = o.value(QLatin1String("sharp")).toInt();
    contrast = o.value(QLatin1String("contrast")).toInt();
    gamma = o.value(QLatin1String("gamma")).toInt();
}

void InstallFaceCameraIdSource()
{
    SetFaceCameraIdSource([](QString& vid, QString& pid) {
        FaceFeatureData* face = FaceFeatureData::getInstance();
        vid = face->vid;
        pid = face->pid;
    });
}
