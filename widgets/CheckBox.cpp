/*
 * Gives a check box yellow 28-pixel text and a 32 by 32 pixel indicator that shows a picture while
 * checked, loaded from a path relative to the working directory.
 */
#include "widgets/CheckBox.h"

CheckBox::CheckBox(QWidget* parent, const QString& text) : QCheckBox(text, parent)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, Qt::yellow);
    setPalette(palette);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(28);
    setFont(font);
    setStyleSheet(QStringLiteral("QCheckBox::indicator {width: %1px; height: %2px;} "
                                 "QCheckBox::indicator:checked {border-image: url(./images/check.png);}")
                      .arg(32)
                      .arg(32));
}
