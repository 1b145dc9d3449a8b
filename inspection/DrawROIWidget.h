#pragma once
// The region editor: the panel in which the operator draws the inspection
// regions of a camera and detection and manages its templates. The main
// window creates it hidden at start-up and shows it for region editing.

#include "widgets/TextSlot.h"

#include <QSize>
#include <QWidget>

class ComboBox;
class ViZiDorivoBase;

class DrawROIWidget : public QWidget {
    Q_OBJECT
public:
    explicit DrawROIWidget(ViZiDorivoBase* window);

    // The column: every control is a button of this size and style (or a
    // chooser of the same size), stacked 1 px apart.
    static constexpr int kColumnWidth = 240;
    static constexpr int kControlHeight = 81;
    static constexpr int kButtonStyle = 4;
    static QSize controlSize() { return QSize(kColumnWidth, kControlHeight); }
    // The places of the column's texts: the captions of its buttons.
    static TextSlots textSlots();

    // The camera chooser; a camera view picked by touch in the alarm's live
    // image sets it to its camera.
    ComboBox* cameraBox = nullptr;

public slots:
    // The polygon button. While a polygon is being drawn it ends the copy
    // and free-hand modes and closes the polygon on the shown camera view.
    void SlotDrawPloygn();

private:
    ViZiDorivoBase* window_;
};
