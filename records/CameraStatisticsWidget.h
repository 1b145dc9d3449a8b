#pragma once
// One page of the statistics screen: the totals of the day shift, the night
// shift and the whole day with the NG rate, and the hourly bar charts of
// both shifts, for one camera (8: all) and one detection step (8: all), taken
// from the statistics store's view record.

#include "records/ResStatisticsCounts.h"
#include "widgets/TextSlot.h"

#include <QWidget>

#include <initializer_list>

class Histogram;
class QLabel;
class QVBoxLayout;

class CameraStatisticsWidget : public QWidget {
    Q_OBJECT
public:
    CameraStatisticsWidget(int camera, int detection, QWidget* parent);

    // Re-reads every value from the store.
    void updateData();

    int camera() const { return camera_; }
    int detection() const { return detection_; }

    // The NG rate as shown: NG × 100 / total with 4 significant digits and
    // "%"; "0%" when there is no result.
    static QString ngRateText(int ng, int total);

    // Label font (10 points) in pixels.
    static constexpr int kLabelPixelSize = 13;
    static TextSlots textSlots();

    // What the labels show, for tests: day OK, day NG, night OK, night NG,
    // total, whole-day NG, NG rate.
    QStringList values() const;
    Histogram* dayChart() const { return dayChart_; }
    Histogram* nightChart() const { return nightChart_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A heading over pairs of a label and a value label.
    struct Value {
        int textId;
        QLabel** label;
        const char* style;
    };
    QVBoxLayout* block(int heading, std::initializer_list<Value> values);
    Histogram* chart(int firstHour, ShiftType shift);
    QLabel* textLabel(int id, int width, int height);
    QLabel* valueLabel(const char* style);

    int camera_;
    int detection_;
    QLabel* dayOk_ = nullptr;
    QLabel* dayNg_ = nullptr;
    QLabel* nightOk_ = nullptr;
    QLabel* nightNg_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* totalNg_ = nullptr;
    QLabel* rate_ = nullptr;
    Histogram* dayChart_ = nullptr;
    Histogram* nightChart_ = nullptr;
};
