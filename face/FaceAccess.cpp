/*
 * Opens the face dialog for management or for one verification by setting action and mode in the
 * shared store before the controller is built. Management hands back the result of Start(), while
 * verification waits in a local event loop until readyToClose brings the verdict.
 */
#include "face/FaceAccess.h"

#include "face/FaceFeatureData.h"
#include "face/faceregnize.h"
#include "startup/FaceTexts.h"
#include "widgets/WarnBox.h"

#include <QEventLoop>
#include <QPointer>

namespace {

void showMessage(const QString& text)
{
    WarnBox box(nullptr);
    box.setText(text);
    box.exec();
}

} // namespace

bool OpenFaceManagement()
{
    FaceFeatureData* store = FaceFeatureData::getInstance();
    store->action = 0;
    store->mode = 0;
    faceregnize controller(store);
    return controller.Start();
}

bool VerifyOperatorFace()
{
    FaceFeatureData* store = FaceFeatureData::getInstance();
    store->action = 1;
    store->mode = 1;
    auto* controller = new faceregnize(store);
    bool verified = false;
    QEventLoop loop;
    QObject::connect(controller, &faceregnize::readyToClose, &loop, [&](bool isOK) {
        verified = isOK;
        loop.quit();
    });
    if (!controller->Start()) {
        delete controller;
        showMessage(faceTexts::noCamera());
        return false;
    }
    loop.exec();
    delete controller;
    // A refused verification with a working engine ends without a message.
    if (!verified && store->engineFailed())
        showMessage(faceTexts::modelUnavailable());
    return verified;
}
