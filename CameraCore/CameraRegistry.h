#pragma once
// Process-wide camera registries, used on the GUI thread only: every camera
// found, every make that found cameras, and the prototype driver of each make
// by driver key. Prototypes are never deleted.

#include "CameraCore/CameraInterface.h"

#include <QList>
#include <QMap>
#include <QString>

extern QList<cameraInfo> cameraList;
extern QList<cameraTypeInfo> cameraTypeList;
extern QMap<QString, CameraInterface*> cameraInterfaceMap;

// cameraInterfaceMap[prototype->GetIID()] = prototype; a second prototype of
// the same key replaces the pointer. Returns the key ("" for a null prototype).
QString RegisterCameraPrototype(CameraInterface* prototype);

// A new working driver for info, made by the prototype registered under
// info.IID; not opened. Null (and logged) when no prototype has that key.
// The caller owns the result.
CameraInterface* CreateCameraFromPrototype(const cameraInfo& info);
