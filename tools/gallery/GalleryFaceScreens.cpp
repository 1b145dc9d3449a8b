// The face login dialogs in the gallery: the management and verification
// views of the face dialog over a plain picture (the gallery has no face
// camera), the dialog that deletes an enrolled face, and the failures the
// face dialogs tell when the disk refuses a write.

#include "tools/gallery/Gallery.h"

#include "face/FaceFeatureData.h"
#include "face/deleteFaceWgt.h"
#include "face/useCamera.h"
#include "mainwindow/ViZiDorivo.h"
#include "startup/FaceTexts.h"
#include "startup/WriteFailureTexts.h"
#include "widgets/WarnBox.h"

#include <opencv2/core.hpp>

#include <memory>

namespace Gallery {
namespace {

std::unique_ptr<QWidget> gFaceDialog;

// `result`: what the management view shows beside the picture.
QWidget* faceDialog(ViZiDorivo& w, int mode, const QString& result = QString())
{
    FaceFeatureData* store = FaceFeatureData::getInstance();
    store->mode = mode;
    auto* dialog = new useCamera(&w, store);
    gFaceDialog.reset(dialog);
    dialog->changeShow(cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 90, 90)));
    if (mode == 0)
        dialog->showResult(result.isEmpty() ? faceTexts::notEnrolled() : result);
    dialog->show();
    return dialog;
}

// A face dialog's message box telling that `message` failed as the disk
// refused a write.
QWidget* writeFailed(ViZiDorivo& w, const QString& message)
{
    auto* box = new WarnBox(&w);
    gFaceDialog.reset(box);
    box->setText(withWriteFailure(message, WriteFailure{WriteFailure::Reason::Other, QString()}));
    box->show();
    return box;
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
    add({QStringLiteral("face-enrol-write-failed"),
         [](ViZiDorivo& w) {
             return faceDialog(w, 0, withWriteFailure(faceTexts::enrolFailed(),
                                                      WriteFailure{WriteFailure::Reason::Other, QString()}));
         },
         closeFaceDialog});
    add({QStringLiteral("face-delete-write-failed"),
         [](ViZiDorivo& w) { return writeFailed(w, faceTexts::deleteFailed()); }, closeFaceDialog});
    add({QStringLiteral("face-clear-write-failed"),
         [](ViZiDorivo& w) { return writeFailed(w, faceTexts::clearFailed()); }, closeFaceDialog});
}

} // namespace Gallery
