#pragma once
// The menu bar: a column of large touch buttons at the right edge of the main
// window, topped by a logo, that collapses two minutes after the operator last
// touched a camera view. The column starts hidden.

#include "widgets/TextSlot.h"

#include <QSize>
#include <QWidget>

class QTimer;
class ViZiDorivo;

class IndexButton : public QWidget {
    Q_OBJECT
public:
    explicit IndexButton(ViZiDorivo* window);

    static constexpr int kLogoHeight = 110;
    static constexpr int kButtonStyle = 4;
    static QSize buttonSize() { return QSize(240, 83); }

    // The places of the column's texts: the captions of its buttons.
    static TextSlots textSlots();

    QTimer* hideTimer = nullptr;
    bool expanded = false;

public slots:
    // Mode 0 hides the column, mode 1 shows it as `expanded` says.
    void ShowHide(int mode);
    void Reset() { ShowHide(0); }
    // Expands a collapsed column and shows it.
    void checkShowHide();
};
