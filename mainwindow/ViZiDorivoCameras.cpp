// The camera steps of the start-up (discovery, one view per opened camera or
// the simulated camera, the camera-identity questions) and the layout of the
// camera views.

#include "mainwindow/ViZiDorivo.h"

#include "CameraCore/CameraRegistry.h"
#include "CameraCore/SimulateCamera.h"
#include "platform/SystemPort.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/ChooseBox.h"
#include "widgets/ColorButton.h"
#include "widgets/KitGlobals.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kMaxCameras = 8;
}

// 12
void ViZiDorivo::discoverCameras()
{
    step("camera discovery");
    qInfo() << "cameras found:" << cameraList.size();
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
    qWarning().noquote() << "no camera view for camera" << info.index << "of" << info.IID;
    return false;
}

void ViZiDorivo::cameraPictureSize(int camera, int* width, int* height) const
{
    *width = 0;
    *height = 0;
}

QString ViZiDorivo::firstCameraIID() const
{
    return QString();
}

// 18: with the simulated camera the operator may clear the saved camera
// identities; a changed camera count is reported and clearing restarts the PC.
void ViZiDorivo::askAboutCameraIdentities()
{
    if (gisUseSimulateCamera) {
        auto* box = new ChooseBox(nullptr, gShowW, gShowH);
        box->setText(tr_id(134));
        if (box->exec() == 1)
            qWarning() << "the saved camera identities are kept: no serial binding in this build";
        delete box;
        return;
    }
    const int expected = gpWPara->p(117);
    if (expected > 0 && expected != cameraList.size()) {
        gpChooseBox->setText(tr_id(360));
        if (gpChooseBox->exec() == 1) {
            FLushAll();
            SystemPort::instance().exec(QStringLiteral("reboot"), {});
        }
    }
}

void ViZiDorivo::CameraSetSpeed() {}

// The grid of all views, or the shown camera over the whole screen.
void ViZiDorivo::ChangeCammer()
{
    panX = 0.0;
    panY = 0.0;
    zoom = 1.0;
    const int n = numCamera;
    const int w = gShowW;
    const int h = gShowH;
    if (n == 1) {
        shownCamera = 0;
        MShowHide(1);
        return;
    }
    if (shownCamera == n) {
        MShowHide(0);
        return;
    }
    MShowHide(1);
}

void ViZiDorivo::MShowHide(int mode)
{
    if (mode < 0 || mode > 2)
        return;
    zoomControlsMode = mode;
    for (int i = 0; i < 7; ++i) {
        if (zoomButtons[i])
            zoomButtons[i]->setVisible(mode == 2 || (mode == 1 && i == 0));
    }
}

void ViZiDorivo::MTimerScale()
{
    zoomTimer->stop();
    if (zoomControlsMode == 2)
        MShowHide(1);
}
