#pragma once
// Text sizing shared by the network dialogs, so that no translation is cut
// off: a label of a fixed room draws its text at the largest size up to its
// own that fits the room, wrapped where it must be; a button or check box,
// which cannot wrap, at the largest size at which its one line fits. Both
// draw with the kit's font, the font the sizes are measured with.

#include "widgets/TextSlot.h"

#include <QSize>

class CComp_DialogFrame;
class QPushButton;
class QWidget;

namespace NetworkLabels {

constexpr int kPixelSize = 26;       // the dialog frame's label size
constexpr int kIndicatorWidth = 40;  // a check box's box and gap
constexpr int kButtonPadding = 8;    // a push button's own margins

// Fixes the widget's size to room and sets its font for its text.
void fit(QWidget* widget, const QSize& room, int pixelSize = kPixelSize);
// The largest pixel size up to pixelSize at which the one line fits width.
int lineSize(const QString& text, int width, int pixelSize);

// The places for the text-fit test: labels (wrapped where they must be),
// and one-line texts (buttons, check boxes) at the size the widget takes.
TextSlot labelSlot(const QString& where, const QSize& room, QVector<int> ids, int pixelSize = kPixelSize);
TextSlots lineSlots(const QString& where, const QSize& textRoom, const QVector<int>& ids, int pixelSize);

// The red cancel button of a network dialog's title bar (100 x 50, text id
// 124), which rejects the dialog.
QPushButton* addCancelButton(CComp_DialogFrame* dialog);
TextSlots cancelSlots(const QString& dialog);

} // namespace NetworkLabels
