#pragma once
// The temperature range page: eight range editors (tenths of a degree, 0 to
// 1000) bound to the lower limits (parameters 275 to 282) and the upper
// limits (291 to 298). Showing it loads the limits, hiding it stores them.
// No screen shows it yet.

#include <QWidget>

class EditTempBox;

class TemperatureStatisticsWidget : public QWidget {
    Q_OBJECT
public:
    explicit TemperatureStatisticsWidget(QWidget* parent = nullptr);

    static constexpr int kEditors = 8;

    // Shows reading k (degrees) in editor k, for k from 0 to 7, and keeps
    // the lowest and the highest of them.
    void updateTemp(const float* t);
    // True when a reading lies outside its editor's limits.
    bool judgeTemperature() const;

    float lowest() const { return lowest_; }
    float highest() const { return highest_; }
    EditTempBox* editor(int k) const { return editors_[k]; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void clacTemp(const float* t);

    EditTempBox* editors_[kEditors] = {};
    float lowest_ = 999999.0f;
    float highest_ = 0.0f;
};
