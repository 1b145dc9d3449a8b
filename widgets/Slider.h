#pragma once
// The painted horizontal slider of the region editor: name, value box (which
// opens the number pad), "- 1", a track with a draggable knob, "+ 1".

#include <QAbstractSlider>
#include <QPoint>
#include <QRect>
#include <QString>

class ColorButton;
class Edit;

class Slider : public QAbstractSlider {
    Q_OBJECT
public:
    // minimum, maximum, page step, value, parent, name.
    Slider(int minimum, int maximum, int pageStep, int value, QWidget* parent, const QString& name);

    void Reset(int minimum, int maximum, int pageStep, int value, const QString& name);

    int trackLength() const { return trackLength_; }
    int trackInset() const { return trackInset_; }
    int usableLength() const { return usableLength_; }
    QRect knobRect() const { return knob_; }
    // Width of the filled part of the track for the current value.
    int fillWidth() const;
    bool dragging() const { return anchor_.x() != -1; }

    Edit* valueField() const { return field_; }
    ColorButton* addButton() const { return add_; }
    ColorButton* subButton() const { return sub_; }

    static constexpr int kTrackX = 295;
    static constexpr int kNameWidth = 120;
    static constexpr int kNamePixelSize = 30;

public slots:
    void Add();
    void Sub();
    void SetText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // False when the track is too short or the range empty: nothing to drag.
    bool scalable() const;
    void recordKnob();
    void setValueSaturated(qint64 value);

    ColorButton* add_ = nullptr;
    ColorButton* sub_ = nullptr;
    Edit* field_ = nullptr;
    int trackLength_ = 0;
    int trackInset_ = 0;
    int usableLength_ = 0;
    QRect knob_;
    QPoint anchor_{-1, -1};
};
