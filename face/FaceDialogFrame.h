#pragma once
// The face dialogs' common look: the shared background picture over the
// dialog, the title picture over the title band and the title in cyan.

#include <QString>

class QPainter;
class QWidget;

// Leaves the painter's pen cyan and its font "wqy-microhei" of titlePixelSize.
void paintFaceDialogFrame(QPainter& p, const QWidget* dialog, int bandHeight, int titlePixelSize,
                          const QString& title);
