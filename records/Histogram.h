#pragma once
// A bar chart of hourly counts: one pair of bars per hour, the OK count in
// green on the left and the NG count in red on the right, each with its
// number, the hour under the pair, a legend at the top right. The tallest bar
// reaches the top of the y axis.

#include "widgets/TextSlot.h"

#include <QList>
#include <QMap>
#include <QWidget>

class Histogram : public QWidget {
    Q_OBJECT
public:
    explicit Histogram(QWidget* parent);
    Histogram(QWidget* parent, QList<int> labels, QList<int> valuesY1, QList<int> valuesY2);

    // Replaces both series (or one), recomputes the scale and repaints.
    bool modifyDataAxisY(QList<int> valuesY1, QList<int> valuesY2);
    bool modifyDataAxisY1(QList<int> valuesY1);
    bool modifyDataAxisY2(QList<int> valuesY2);
    bool modifydata(QMap<int, int> data);

    int bars() const { return barCount; }
    int largest() const { return maxY; }
    QList<int> labels() const { return labelsX; }
    QList<int> okValues() const { return valuesY1; }
    QList<int> ngValues() const { return valuesY2; }

    // Pixel size of the numbers and hour labels, and of the legend.
    static constexpr int kNumberPixelSize = 15;
    static constexpr int kLegendPixelSize = 13;
    static TextSlots textSlots();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clcMaxY();

    QList<int> labelsX;
    QList<int> valuesY1;
    QList<int> valuesY2;
    int barCount = 0;
    int maxY = 0;
};
