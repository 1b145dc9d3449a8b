// The camera steps of the start-up (discovery, one view per opened camera or
// the simulated camera, the camera-identity questions).

#include "mainwindow/ViZiDorivo.h"

#include "CameraCore/CameraDiscovery.h"
#include "CameraCore/CameraRegistry.h"
#include "CameraCore/CameraSerialBinding.h"
#include "CameraCore/SimulateCamera.h"
#include "inspection/CammerWidget.h"
#include "platform/SystemPort.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/ChooseBox.h"
#include "widgets/KitGlobals.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kMaxCameras = 8;
}

// 6, 12
void ViZiDorivo::discoverCameras()
{
    step("camera discovery");
    gUseCameraType = 700;
    CheckCameraID();
}

// 16-17: opened cameras get consecutive numbers; with none open the
// simulated camera stands in.
void ViZiDorivo::createCameraViews()
{
    step("camera views");
    numCamera = 0;
    const int found = std::min<int>(int(cameraList.size()), kMaxCameras);
    for (int i = 0; i < found; ++i)
        addCameraView(cameraList[i]);
    qInfo() << "zafbug: found camera count" << numCamera;
    if (numCamera > 0)
        return;

    step("simulated camera");
    UseSimulateCamera();
    const int simulated = std::min<int>(int(cameraList.size()), kMaxCameras);
    for (int i = 0; i < simulated; ++i)
        addCameraView(cameraList[i]);
}

bool ViZiDorivo::addCameraView(const cameraInfo& info)
{
    auto* view = new CammerWidget(this, numCamera, info);
    if (!view->cameraOpened) {
        qWarning().noquote() << "camera" << info.index << "of" << info.IID << "did not open";
        delete view;
        return false;
    }
    cameraViews[numCamera++] = view;
    return true;
}

void ViZiDorivo::cameraPictureSize(int camera, int* width, int* height) const
{
    const CammerWidget* view = cameraViews[camera];
    *width = view ? view->imageWidth : 0;
    *height = view ? view->imageHeight : 0;
}

QString ViZiDorivo::firstCameraIID() const
{
    return cameraViews[0] ? cameraViews[0]->cameraIID : QString();
}

// 18: with the simulated camera the operator may clear the saved camera
// identities; a changed camera count is reported and clearing restarts the PC.
void ViZiDorivo::askAboutCameraIdentities()
{
    if (gisUseSimulateCamera) {
        // An installation that runs the simulated camera on purpose may give
        // the answer in the simulated camera's settings file.
        const std::shared_ptr<SimulateFrameScript> settings = SimulateCamera::frameScript();
        int clear = settings ? settings->clearSerialNumbers() : -1;
        if (clear < 0) {
            auto* box = new ChooseBox(nullptr, gShowW, gShowH);
            box->setText(tr_id(134));
            clear = box->exec() == 1 ? 1 : 0;
            delete box;
        } else {
            qInfo() << "simulated camera: the saved camera serial numbers are"
                    << (clear == 1 ? "cleared" : "kept") << "as its settings file answers";
        }
        if (clear == 1)
            SaveSN(1);
        return;
    }
    const int expected = gpWPara->p(117);
    if (expected > 0 && expected != cameraList.size()) {
        gpChooseBox->setText(tr_id(360));
        if (gpChooseBox->exec() == 1) {
            SaveSN(1);
            FLushAll();
            SystemPort::instance().exec(QStringLiteral("reboot"), {});
        }
    }
}

void ViZiDorivo::CameraSetSpeed()
{
    for (int c = 0; c < numCamera; ++c) {
        if (cameraViews[c])
            cameraViews[c]->SetSpeed();
    }
}
