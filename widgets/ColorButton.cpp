#include "widgets/ColorButton.h"

#include "startup/Globals.h"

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

void ColorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect all = rect();
    if (ownPicture_) {
        if (!pixmap_.isNull())
            painter.drawPixmap(all, pixmap_);
        return;
    }
    const QPixmap* face = gpPixmapButton[isDown() ? 1 : 0];
    if (face && !face->isNull())
        painter.drawPixmap(all, *face);

    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(labelPixelSize(style_, gLan));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(all, Qt::AlignCenter, text());
}
