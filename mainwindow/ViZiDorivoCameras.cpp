// The camera steps of the start-up (discovery, one view per opened camera or
// the simulated camera, the camera-identity questions) and the layout of the
// camera views.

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
#include "widgets/ColorButton.h"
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
        auto* box = new ChooseBox(nullptr, gShowW, gShowH);
        box->setText(tr_id(134));
        if (box->exec() == 1)
            SaveSN(1);
        delete box;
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

// The grid of all views, or the shown camera over the whole screen. The views
// take their scale factors from their new size.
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
        if (cameraViews[0]) {
            cameraViews[0]->setGeometry(0, 0, w, h);
            cameraViews[0]->show();
        }
        MShowHide(1);
        return;
    }
    if (shownCamera == n) {
        int cell = w / 2;
        int row = n <= 2 ? h : h / 2;
        int columns = 2;
        if (n == 5 || n == 6) {
            cell = w / 3 + 1;
            columns = 3;
        } else if (n >= 7) {
            cell = w / 4;
            columns = 4;
        }
        for (int c = 0; c < n; ++c) {
            if (!cameraViews[c])
                continue;
            cameraViews[c]->setGeometry((c % columns) * cell, (c / columns) * row, cell, row);
            cameraViews[c]->show();
        }
        MShowHide(0);
        return;
    }
    for (int c = 0; c < n; ++c) {
        if (!cameraViews[c])
            continue;
        if (c == shownCamera) {
            cameraViews[c]->setGeometry(0, 0, w, h);
            cameraViews[c]->show();
        } else {
            cameraViews[c]->hide();
        }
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
