#pragma once
// The menu bar: a column of large touch buttons at the right edge of the main
// window, topped by a logo, that collapses two minutes after the operator last
// touched a camera view. The column starts hidden. Each button calls a slot
// of the main window; which buttons are shown follows the parameters.

#include "widgets/TextSlot.h"

#include <QPixmap>
#include <QSize>
#include <QWidget>

class ColorButton;
class QLabel;
class QTimer;
class ViZiDorivo;

class IndexButton : public QWidget {
    Q_OBJECT
public:
    explicit IndexButton(ViZiDorivo* window);

    static constexpr int kLogoHeight = 110;
    static constexpr int kButtonStyle = 4;
    static constexpr int kHideMs = 120000;
    static QSize buttonSize() { return QSize(240, 83); }

    // The buttons from the top; Statistics exists only when statistics were
    // in use when the column was built.
    enum Button {
        MultiScreen,
        StopDetection,
        SystemParam,
        Resample,
        AreaSettings,
        Statistics,
        Help,
        MoldSnapshot,
        ProSnapshot,
        Temperature,
        Face,
        ButtonCount
    };
    ColorButton* button(Button b) const { return buttons_[b]; }

    // The places of the column's texts: the captions of its buttons.
    static TextSlots textSlots();

    QTimer* hideTimer = nullptr;
    bool logoPresent = false;
    bool expanded = false;

public slots:
    // Mode 0 hides the column, mode 1 shows it as `expanded` says; every
    // mode sets the buttons' visibility from the parameters as they are now.
    void ShowHide(int mode);
    void Reset() { ShowHide(0); }
    // A touch on a view while the column is collapsed opens it.
    void checkShowHide();
    void SlotShowHideTimeout();
    // The face button's caption follows the verified operator.
    void changeBtnText();

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onTemperature();
    void onFace();

    ViZiDorivo* window_;
    QPixmap logo_;
    QLabel* logoLabel_ = nullptr;
    ColorButton* buttons_[ButtonCount] = {};
};
