/*
 * Paints push buttons in one of two modes fixed by the constructor: a shared face with a white
 * label, or a picture of its own. The label size follows from style and language, and the text is
 * then fitted into the face less its margins. textSlot reports the same sizes and room that
 * paintEvent uses, so both rely on labelPixelSize and labelRoom.
 */
#include "widgets/ColorButton.h"

#include "startup/Globals.h"
#include "widgets/TextFit.h"

#include <QPainter>

ColorButton::ColorButton(const QString& text, QWidget* parent, int style)
    : QPushButton(text, parent), style_(style)
{
}

ColorButton::ColorButton(QPixmap pixmap, QWidget* parent)
    : QPushButton(QString(), parent), style_(3), ownPicture_(true), pixmap_(std::move(pixmap))
{
}

void ColorButton::SetRepeat()
{
    setAutoRepeat(true);
    setAutoRepeatDelay(300);
    setAutoRepeatInterval(50);
}

void ColorButton::setPixmap(QPixmap pixmap)
{
    // Shows at the next paint, and only on a button built with a picture, because paintEvent
    // ignores pixmap_ otherwise.
    pixmap_ = std::move(pixmap);
}

int ColorButton::labelPixelSize(int style, int language)
{
    const bool chinese = language == 0;
    if (style == 4)
        return chinese ? 33 : 30;
    // Style 3, and the fallback for any other style.
    return chinese ? 27 : 22;
}

QSize ColorButton::labelRoom(const QSize& buttonSize)
{
    return QSize(buttonSize.width() - 2 * kLabelMargin, buttonSize.height());
}

TextSlot ColorButton::textSlot(const QString& where, const QSize& buttonSize, int style, QVector<int> ids)
{
    TextSlot slot;
    slot.where = where;
    slot.room.fill(labelRoom(buttonSize));
    // One size per language: style 3 gives 27, 22, 22, 22.
    for (int lang = 0; lang < 4; ++lang)
        slot.pixelSize[lang] = labelPixelSize(style, lang);
    slot.ids = std::move(ids);
    return slot;
}

void ColorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect all = rect();
    if (ownPicture_) {
        // A null picture leaves the button blank; there is no fallback to the shared face.
        if (!pixmap_.isNull())
            painter.drawPixmap(all, pixmap_);
        return;
    }
    const QPixmap* face = gpPixmapButton[isDown() ? 1 : 0];
    if (face && !face->isNull())
        painter.drawPixmap(all, *face);

    const QString label = text();
    const TextFit::Layout layout =
        TextFit::fit(TextFit::kitFont(labelPixelSize(style_, gLan)), label, labelRoom(all.size()));
    painter.setFont(layout.font);
    painter.setPen(Qt::white);
    // A wrapped label keeps its margins; one that fits is centred on the face.
    const QRect area = layout.flags ? all.adjusted(kLabelMargin, 0, -kLabelMargin, 0) : all;
    painter.drawText(area, Qt::AlignCenter | layout.flags, label);
}
