#pragma once
// The strip along the bottom of the main window: lamps and names of four
// inputs and four (or eight) outputs, the date, time and last cycle time.

#include <QWidget>

class ViZiDorivo;

class IOStatusWidget : public QWidget {
    Q_OBJECT
public:
    explicit IOStatusWidget(ViZiDorivo* window);

    static constexpr int kHeight = 180;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ViZiDorivo* window_;
};
