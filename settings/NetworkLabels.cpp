/*
 * Sizes the texts of the network dialogs and describes the same places to the text-fit test. The
 * widget side and the test side both measure through lineSize and the shared paddings, so a
 * changed constant reaches both. Widgets must have their text and style sheet before they are
 * fitted, since fitting measures the text and appends to the sheet.
 */
#include "settings/NetworkLabels.h"

#include "startup/Globals.h"
#include "widgets/CComp_DialogFrame.h"
#include "widgets/TextFit.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace NetworkLabels {

namespace {
const QSize kCancelButton(100, 50);
constexpr int kCancelPixelSize = 32;

QString fontRule(const QString& selector, int pixelSize)
{
    return QStringLiteral("%1{font-family:\"%2\";font-size:%3px;}")
        .arg(selector, TextFit::kitFont(pixelSize).family())
        .arg(pixelSize);
}
} // namespace

// Steps down one pixel at a time and stops at TextFit::kMinPixelSize even if the line is still too
// wide there.
int lineSize(const QString& text, int width, int pixelSize)
{
    int size = pixelSize;
    while (size > TextFit::kMinPixelSize && TextFit::textSize(TextFit::kitFont(size), text).width() > width)
        --size;
    return size;
}

void fit(QWidget* widget, const QSize& room, int pixelSize)
{
    widget->setFixedSize(room);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        const TextFit::Layout layout = TextFit::fit(TextFit::kitFont(pixelSize), label->text(), room);
        label->setWordWrap(layout.flags & Qt::TextWordWrap);
        // The rule goes last because, between equal selectors, the later one wins over a font size
        // already in the sheet.
        label->setStyleSheet(label->styleSheet() + fontRule(QStringLiteral("QLabel"), layout.font.pixelSize()));
    } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        // A box 200 wide leaves 160 for its text, as the indicator takes 40.
        const int size = lineSize(box->text(), room.width() - kIndicatorWidth, pixelSize);
        box->setStyleSheet(box->styleSheet() + fontRule(QStringLiteral("QCheckBox"), size));
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        const int size = lineSize(button->text(), room.width() - kButtonPadding, pixelSize);
        button->setStyleSheet(button->styleSheet() + fontRule(QStringLiteral("QPushButton"), size));
    }
}

TextSlot labelSlot(const QString& where, const QSize& room, QVector<int> ids, int pixelSize)
{
    TextSlot s;
    s.where = where;
    s.room.fill(room);
    s.pixelSize.fill(pixelSize);
    s.ids = std::move(ids);
    s.drawnToFit = true;
    return s;
}

TextSlots lineSlots(const QString& where, const QSize& textRoom, const QVector<int>& ids, int pixelSize)
{
    TextSlots places;
    for (int id : ids) {
        TextSlot s;
        s.where = where;
        // The height is twice the asked size rather than that of textRoom, so the width alone
        // limits the line.
        s.room.fill(QSize(textRoom.width(), pixelSize * 2));
        for (int lang = 0; lang < kLanguages; ++lang)
            s.pixelSize[size_t(lang)] = lineSize(gaLanStr[id][lang], textRoom.width(), pixelSize);
        s.ids = {id};
        places << s;
    }
    return places;
}

QPushButton* addCancelButton(CComp_DialogFrame* dialog)
{
    auto* cancel = new QPushButton(tr_id(124), dialog);
    cancel->setStyleSheet(QStringLiteral(
        "QPushButton{outline:0px;border:none;font-size:32px;color:white;background-color:#E91E63;}"));
    // Must follow setStyleSheet, which would otherwise replace the font rule added here.
    fit(cancel, kCancelButton, kCancelPixelSize);
    dialog->addTitleWgt(cancel);
    QObject::connect(cancel, &QPushButton::pressed, dialog, &QDialog::reject);
    return cancel;
}

TextSlots cancelSlots(const QString& dialog)
{
    // The text room is 92 wide, 100 less the padding of 8, the same width fit() gives the button's
    // text.
    return lineSlots(dialog + QStringLiteral(": cancel"),
                     QSize(kCancelButton.width() - kButtonPadding, kCancelButton.height()), {124}, kCancelPixelSize);
}

} // namespace NetworkLabels
