/*
 * Builds a question box centred on the screen, with one button wired to accept and one to reject.
 * The question is stored first and drawn later by paintEvent. Painting and textSlots both take the
 * text area from textRect, so the room reported for a question matches the room it is drawn in.
 */
#include "widgets/ChooseBox.h"

#include "startup/Globals.h"
#include "widgets/BoxPainting.h"
#include "widgets/BoxResponder.h"
#include "widgets/ColorButton.h"

#include <QPainter>

ChooseBox::ChooseBox(QWidget* parent, int width, int height) : QDialog(parent), width_(width), height_(height)
{
    setWindowFlags(Qt::CustomizeWindowHint);
    setGeometry(gShowW / 2 - width / 2, gShowH / 2 - height / 2, width, height);
    yes_ = new ColorButton(tr_id(122), this, 3);
    yes_->setGeometry(width / 2 - 270, height / 2 + 50, 220, 100);
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
    no_ = new ColorButton(tr_id(123), this, 3);
    no_->setGeometry(width / 2 + 50, height / 2 + 50, 220, 100);
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);
    hide();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
}

int ChooseBox::exec()
{
    // An installed responder answers in place of the dialog: it gets the box, its class name and
    // its text, and its result is returned instead of that of QDialog::exec().
    if (BoxResponder::installed())
        return BoxResponder::run(this, boxKind(), text_);
    return QDialog::exec();
}

QRect ChooseBox::textRect(int width, int height)
{
    // The text ends 50 pixels above the middle and the buttons start 50 below it: at height 370
    // the text takes 0 to 135 and the buttons begin at 235.
    return QRect(0, 0, width, height / 2 - 50);
}

TextSlots ChooseBox::textSlots(const QString& where, int width, int height, QVector<int> questionIds,
                               const QString& suffix)
{
    TextSlot question;
    question.where = where + QStringLiteral(": question");
    question.room.fill(BoxPainting::textRoom(textRect(width, height).size()));
    question.pixelSize.fill(BoxPainting::kTextPixelSize);
    question.ids = std::move(questionIds);
    question.suffix = suffix;
    return {ColorButton::textSlot(where + QStringLiteral(": YES/NO buttons"), QSize(220, 100), 3, {122, 123}),
            question};
}

void ChooseBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    BoxPainting::begin(painter, this, Qt::red);
    const QRect area = textRect(width_, height_);
    BoxPainting::drawText(painter, area, Qt::AlignHCenter | Qt::AlignBottom | Qt::AlignVCenter, text_,
                          BoxPainting::textRoom(area.size()));
    BoxPainting::frame(painter, this);
}
