// The face login dialogs in the gallery: the management and verification
// views of the face dialog over a plain picture (the gallery has no face
// camera) and the dialog that deletes an enrolled face.

#include "tools/gallery/Gallery.h"

#include "face/FaceFeatureData.h"
#include "face/deleteFaceWgt.h"
#include "face/useCamera.h"
#include "mainwindow/ViZiDorivo.h"
#include "startup/FaceTexts.h"

#include <opencv2/core.hpp>

#include <memory>

namespace Gallery {
namespace {

std::unique_ptr<QWidget> gFaceDialog;

QWidget* faceDialog(ViZiDorivo& w, int mode)
{
    FaceFeatureData* store = FaceFeatureData::getInstance();
    store->mode = mode;
    auto* dialog = new useCamera(&w, store);
    gFaceDialog.reset(dialog);
    dialog->changeShow(cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 90, 90)));
    if (mode == 0)
        dialog->showResult(faceTexts::notEnrolled());
    dialog->show();
    return dialog;
}

void closeFaceDialog(ViZiDorivo&)
{
    gFaceDialog.reset();
}

} // namespace

void addFaceScreens()
{
    add({QStringLiteral("face-manage"), [](ViZiDorivo& w) { return faceDialog(w, 0); }, closeFaceDialog});
    add({QStringLiteral("face-verify"), [](ViZiDorivo& w) { return faceDialog(w, 1); }, closeFaceDialog});
    add({QStringLiteral("face-delete"),
         [](ViZiDorivo& w) -> QWidget* {
             auto* picker = new deleteFaceWgt(&w, FaceFeatureData::getInstance());
             gFaceDialog.reset(picker);
             picker->show();
             return picker;
         },
         closeFaceDialog});
}

} // namespace Gallery
