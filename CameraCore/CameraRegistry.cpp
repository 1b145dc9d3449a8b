/*
 * Holds the global camera lists and makes working drivers from the registered prototypes, so a
 * make must be registered before a camera of it can be created.
 */
#include "CameraCore/CameraRegistry.h"

#include <QtDebug>

QList<cameraInfo> cameraList;
QList<cameraTypeInfo> cameraTypeList;
QMap<QString, CameraInterface*> cameraInterfaceMap;

QString RegisterCameraPrototype(CameraInterface* prototype)
{
    if (!prototype)
        return QString();
    const QString key = prototype->GetIID();
    cameraInterfaceMap[key] = prototype;
    return key;
}

CameraInterface* CreateCameraFromPrototype(const cameraInfo& info)
{
    // value() adds no empty entry for an unknown key, as operator[] would.
    CameraInterface* prototype = cameraInterfaceMap.value(info.IID, nullptr);
    if (!prototype) {
        qWarning() << "no camera driver registered under" << info.IID;
        return nullptr;
    }
    return prototype->CreateNewCamera(info);
}
