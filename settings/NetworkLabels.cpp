#include "settings/NetworkLabels.h"

#include "widgets/TextFit.h"

#include <QAbstractButton>
#include <QLabel>

namespace NetworkLabels {

namespace {
QSize textRoom(const QSize& room, bool checkBox)
{
    return checkBox ? QSize(room.width() - kIndicatorWidth, room.height()) : room;
}
} // namespace

void fit(QWidget* widget, const QSize& room, int pixelSize)
{
    auto* label = qobject_cast<QLabel*>(widget);
    auto* button = qobject_cast<QAbstractButton*>(widget);
    const QString text = label ? label->text() : button ? button->text() : QString();
    widget->setFixedSize(room);
    const TextFit::Layout layout = TextFit::fit(TextFit::kitFont(pixelSize), text, textRoom(room, button != nullptr));
    if (label)
        label->setWordWrap(layout.flags & Qt::TextWordWrap);
    // A style sheet of its own: the dialog's sheet would set the size otherwise.
    QString sheet = widget->styleSheet();
    const QString selector = label ? QStringLiteral("QLabel") : QStringLiteral("QCheckBox");
    sheet += QStringLiteral("%1{font-size:%2px;}").arg(selector).arg(layout.font.pixelSize());
    widget->setStyleSheet(sheet);
}

TextSlot slot(const QString& where, const QSize& room, QVector<int> ids, bool checkBox, int pixelSize)
{
    TextSlot s;
    s.where = where;
    s.room.fill(textRoom(room, checkBox));
    s.pixelSize.fill(pixelSize);
    s.ids = std::move(ids);
    // A check box cannot wrap: its texts must fit shrunk alone, which the
    // test checks as for any label drawn to fit.
    s.drawnToFit = true;
    return s;
}

} // namespace NetworkLabels
