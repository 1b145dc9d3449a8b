/*
 * Lets the user pick a face from a list filled once, at construction, from the store's snapshot.
 * The face number travels as item data to the delete handler, which asks first, then lets the
 * store's answer decide between accept and reject.
 */
#include "face/deleteFaceWgt.h"

#include "face/FaceDialogFrame.h"
#include "face/FaceFeatureData.h"
#include "startup/FaceTexts.h"
#include "startup/Globals.h"
#include "startup/WriteFailureTexts.h"
#include "widgets/ChooseBox.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/QFont_Pix.h"
#include "widgets/WarnBox.h"

#include <QPainter>

deleteFaceWgt::deleteFaceWgt(QWidget* parent, FaceFeatureData* store)
    : QDialog(parent), store_(store ? store : FaceFeatureData::getInstance())
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setFixedSize(400, 300);
    // Centres the 400 x 300 dialog on the display: a width of 1280 gives x = 440.
    move((gShowW - 400) / 2, (gShowH - 300) / 2);

    selector_ = new ComboBox(this);
    selector_->setGeometry(100, 100, 200, 50);
    selector_->setFont(QFont_Pix(QStringLiteral("wqy-microhei"), 20));
    selector_->setItemHeight(40);
    // Each item carries the number of its face file.
    for (const Face_data& face : store_->snapshot())
        selector_->addItem(faceTexts::faceItem().arg(face.faceName), face.faceName.toInt());

    delete_ = new ColorButton(faceTexts::remove(), this, 3);
    delete_->setGeometry(240, 220, 100, 60);
    cancel_ = new ColorButton(faceTexts::cancel(), this, 3);
    cancel_->setGeometry(60, 220, 100, 60);
    connect(cancel_, &ColorButton::clicked, this, &QDialog::reject);
    connect(delete_, &ColorButton::clicked, this, &deleteFaceWgt::onDelete);
}

void deleteFaceWgt::onDelete()
{
    // With nothing selected the data is an invalid QVariant, and toInt() gives 0, as it does for a
    // name that is no number; the click then does nothing.
    const int number = selector_->currentData().toInt();
    if (selector_->currentIndex() < 0 || number < 1)
        return;
    ChooseBox ask(this, 750, 370);
    ask.setText(faceTexts::askDelete().arg(number));
    // Any answer but 1 returns to the open dialog with the selection kept.
    if (ask.exec() != 1)
        return;
    if (store_->delete_face(number)) {
        accept();
        return;
    }
    // Why the disk refused it, on a line of its own: a deletion it did not
    // flush may come back after a power loss.
    WarnBox failed(this);
    failed.setText(withWriteFailure(faceTexts::deleteFailed(), store_->lastFailure()));
    failed.exec();
    reject();
}

void deleteFaceWgt::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintFaceDialogFrame(p, this, 30, 16, faceTexts::deleteTitle());
}
