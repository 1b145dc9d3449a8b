/*
 * Registers the factories that let discovery create a driver for each make, and loads simulated
 * devices from a layout file. CAMERA_MAKE_ZUVO is given no factory here.
 */
#include "CameraCore/CameraDrivers.h"

#include "CameraCore/AnalogCamera.h"
#include "CameraCore/CameraDiscovery.h"
#include "CameraCore/Do3thinkCamera.h"
#include "CameraCore/HikCamera.h"
#include "CameraCore/MindCamera.h"
#include "platform/camsdk/VirtualCamera.h"

#include <QFileInfo>

void RegisterCameraDrivers()
{
    RegisterCameraMake(CAMERA_MAKE_HIK, [] { return new HikCamera; });
    RegisterCameraMake(CAMERA_MAKE_MIND, [] { return new MindCamera; });
    RegisterCameraMake(CAMERA_MAKE_ANALOG, [] { return new AnalogCamera; });
    RegisterCameraMake(CAMERA_MAKE_DO3THINK, [] { return new Do3thinkCamera; });
}

int LoadSimulatedCameraLayout(const QString& path)
{
    // A missing layout file is a normal case and counts as no devices.
    if (!QFileInfo::exists(path))
        return 0;
    return VirtualCameraBus::instance().loadFile(path);
}
