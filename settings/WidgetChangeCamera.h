#pragma once
// The camera-slot screen: for the camera now shown in each screen slot, the
// slot it shall take from the next start. Choosing a number changes gCamNO
// at once; Confirm refuses a number chosen twice, saves the serial numbers
// in their new order and offers the power-off or restart.

#include "widgets/TextSlot.h"

#include <QWidget>

#include <vector>

class ComboBox;
class ColorButton;

class WidgetChangeCamera : public QWidget {
    Q_OBJECT
public:
    explicit WidgetChangeCamera(QWidget* parent);

    ComboBox* selector(int slot) const { return selectors_[size_t(slot)]; }
    int selectorCount() const { return int(selectors_.size()); }
    static TextSlots textSlots();

public slots:
    void SetCameraNO(int slot, int value);
    void SlotOK();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<ComboBox*> selectors_;
    ColorButton* confirm_ = nullptr;
};
