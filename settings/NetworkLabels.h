#pragma once
// Label sizing shared by the network dialogs: a label (or check box) of a
// fixed room draws its text at the largest size up to its own that fits the
// room, wrapped where it must be, so no translation is cut off.

#include "widgets/TextSlot.h"

#include <QSize>

class QWidget;

namespace NetworkLabels {

constexpr int kPixelSize = 26;        // the dialog frame's label size
constexpr int kIndicatorWidth = 40;   // a check box's box and gap

// Fixes the widget's size to room and sets its font for text (a label also
// wraps when it must). A check box gives kIndicatorWidth of its room to the box.
void fit(QWidget* widget, const QSize& room, int pixelSize = kPixelSize);
// The place of such a widget for the text-fit test.
TextSlot slot(const QString& where, const QSize& room, QVector<int> ids, bool checkBox = false,
              int pixelSize = kPixelSize);

} // namespace NetworkLabels
