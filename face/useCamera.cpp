/*
 * Shows the live camera picture with a result text and turns button clicks into requests for the
 * face worker. The store's mode picks one of two layouts at construction. Recognise and enrol only
 * write a number to the store's action, which the worker acts on later, while deleting and
 * clearing run inside the click handler, behind modal boxes. Pictures and results come in through
 * changeShow and showResult, which keep them and request a repaint, and paintEvent draws what was
 * kept.
 */
#include "face/useCamera.h"

#include "face/FaceDialogFrame.h"
#include "face/FaceFeatureData.h"
#include "face/deleteFaceWgt.h"
#include "startup/FaceTexts.h"
#include "startup/Globals.h"
#include "startup/WriteFailureTexts.h"
#include "widgets/ChooseBox.h"
#include "widgets/ColorButton.h"
#include "widgets/QFont_Pix.h"
#include "widgets/TextFit.h"
#include "widgets/WarnBox.h"

#include <QDebug>
#include <QPainter>

namespace {

void showMessage(QWidget* parent, const QString& text)
{
    WarnBox box(parent);
    box.setText(text);
    box.exec();
}

} // namespace

useCamera::useCamera(QWidget* parent, FaceFeatureData* store)
    : QDialog(parent), store_(store ? store : FaceFeatureData::getInstance())
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    // The reasons a failed enrolment tells, in the text table before the
    // worker may ask for them.
    installWriteFailureTexts();
    if (store_->mode.load() == 0) {
        setFixedSize(820, 540);
        move((gShowW - 820) / 2, (gShowH - 510) / 2);
        // The five buttons, each 80 high, fill the column from y 140 to 540, just below the result
        // box that paintEvent draws at y 60 to 140.
        connect(addButton(faceTexts::recognise(), 640, 140, 180, 80), &ColorButton::clicked, this,
                &useCamera::onRecognise);
        connect(addButton(faceTexts::enrol(), 640, 220, 180, 80), &ColorButton::clicked, this, &useCamera::onEnrol);
        connect(addButton(faceTexts::remove(), 640, 300, 180, 80), &ColorButton::clicked, this, &useCamera::onDelete);
        connect(addButton(faceTexts::clear(), 640, 380, 180, 80), &ColorButton::clicked, this, &useCamera::onClear);
        connect(addButton(faceTexts::close(), 640, 460, 180, 80), &ColorButton::clicked, this, [this] {
            qDebug() << "close camera";
            emit closeFaceWgt();
        });
    } else {
        setFixedSize(640, 540);
        move((gShowW - 640) / 2, (gShowH - 510) / 2);
        ColorButton* password = addButton(faceTexts::usePassword(), 520, 0, 120, 60);
        password->setFont(QFont_Pix(QStringLiteral("wqy-microhei"), 10));
        // The dialog only emits the wish to be closed; it does not hide itself here.
        connect(password, &ColorButton::clicked, this, [this] { emit closeFaceWgt(); });
    }
}

ColorButton* useCamera::addButton(const QString& text, int x, int y, int w, int h)
{
    // The dialog is the button's parent and so deletes it; buttons_ holds plain pointers without
    // owning them.
    auto* button = new ColorButton(text, this, 3);
    button->setGeometry(x, y, w, h);
    buttons_ << button;
    return button;
}

void useCamera::onRecognise()
{
    qDebug() << "match face";
    clearResult();
    store_->action = 1;
}

void useCamera::onEnrol()
{
    qDebug() << "register face";
    clearResult();
    // Checked before action is set, so a click at the limit starts no enrolment.
    if (store_->faceCount() >= store_->max) {
        showMessage(this, faceTexts::limitReached().arg(store_->max));
        return;
    }
    store_->action = 2;
}

void useCamera::onDelete()
{
    qDebug() << "delete face";
    clearResult();
    if (store_->faceCount() == 0) {
        showMessage(this, faceTexts::noneEnrolled());
        return;
    }
    deleteFaceWgt picker(this, store_);
    if (picker.exec() == QDialog::Accepted)
        showMessage(this, faceTexts::deleted());
}

void useCamera::onClear()
{
    qDebug() << "clear face";
    clearResult();
    ChooseBox ask(this, 750, 370);
    ask.setText(faceTexts::askClear());
    if (ask.exec() != 1)
        return;
    // Only one branch of the conditional runs, so lastFailure() is read just after a clear_face()
    // that returned false.
    showMessage(this, store_->clear_face() ? faceTexts::cleared()
                                           : withWriteFailure(faceTexts::clearFailed(), store_->lastFailure()));
}

void useCamera::changeShow(cv::Mat frame)
{
    // Format_RGB888 below needs exactly three 8-bit channels. A frame that does not fit is dropped
    // and the last picture stays.
    if (frame.empty() || frame.type() != CV_8UC3)
        return;
    // This QImage only borrows the Mat's pixels, and step tells it the true row length if rows are
    // padded. The copy() gives frame_ its own pixels, which outlive the Mat.
    const QImage view(frame.data, frame.cols, frame.rows, int(frame.step), QImage::Format_RGB888);
    frame_ = view.copy();
    update();
}

void useCamera::showResult(QString text)
{
    result_ = text;
    update();
}

void useCamera::clearResult()
{
    result_.clear();
    update();
}

void useCamera::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintFaceDialogFrame(p, this, 60, 32, faceTexts::title());
    // A language's longer result is made smaller or wrapped, never cut.
    const QRect resultBox(640, 60, 180, 80);
    const TextFit::Layout fitted = TextFit::fit(p.font(), result_, resultBox.size());
    p.setFont(fitted.font);
    p.drawText(resultBox, Qt::AlignCenter | fitted.flags, result_);
    if (!frame_.isNull())
        p.drawImage(QRect(0, 60, 640, 480), frame_);
}
