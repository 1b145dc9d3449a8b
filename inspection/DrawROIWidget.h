#pragma once
// The region editor: the panel in which the operator draws the inspection
// regions of a camera and detection and manages its templates. The main
// window creates it hidden at start-up and shows it for region editing.

#include <QWidget>

class ComboBox;
class ViZiDorivoBase;

class DrawROIWidget : public QWidget {
    Q_OBJECT
public:
    explicit DrawROIWidget(ViZiDorivoBase* window);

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
