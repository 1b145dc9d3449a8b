#pragma once
// The strip along the bottom of the main window: lamps and names of four
// inputs and four (or eight) outputs, the date, time and last cycle time.

#include "widgets/TextSlot.h"

#include <QWidget>

class ViZiDorivo;

class IOStatusWidget : public QWidget {
    Q_OBJECT
public:
    explicit IOStatusWidget(ViZiDorivo* window);

    static constexpr int kHeight = 180;
    static constexpr int kNamePixelSize = 16;
    // Size of the box under a lamp that holds the point's name.
    static QSize nameBox() { return QSize(80, 18); }

    // The places of the strip's texts: the names of the IO points as the
    // text table gives them for every machine mode.
    static TextSlots textSlots();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ViZiDorivo* window_;
};
