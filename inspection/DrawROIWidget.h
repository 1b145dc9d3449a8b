#pragma once
// The region editor: the panel in which the operator draws the inspection
// regions of a camera and detection and manages its templates. The main
// window creates it hidden at start-up and shows it for region editing.

#include <QWidget>

class ViZiDorivoBase;

class DrawROIWidget : public QWidget {
    Q_OBJECT
public:
    explicit DrawROIWidget(ViZiDorivoBase* window);
};
