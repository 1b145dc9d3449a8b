#pragma once
// The strip along the bottom of the main window: lamps and names of four
// inputs and four (or eight) outputs, the parameter group in use (unless it
// is the factory one), the login state, the date, time and last cycle time.
// A tap on the strip logs the operator out.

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

    // Where the texts after the lamps start: 767, or 1107 with the NG outputs.
    static int textStart(bool ngOutputs) { return ngOutputs ? 1107 : 767; }
    // The cycle time (tenths of a second) as the strip shows it: " 0.5", "12.3".
    static QString cycleText(int tenths);
    // The name of the parameter group in use, "" when none is to be shown
    // (index out of the checked list of ./paraGroup, or the factory group
    // "default").
    static QString groupName(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    ViZiDorivo* window_;
};
