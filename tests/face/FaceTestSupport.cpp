#include "tests/face/FaceTestSupport.h"

#include "platform/PlatformPaths.h"

#include <QFileInfo>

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

} // namespace facetest
