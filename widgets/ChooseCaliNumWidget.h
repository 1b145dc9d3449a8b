/*
 * Extends the yes/no box with a list of point counts, which callers read through pointCount() once
 * the box has been answered.
 */
#pragma once
// A yes/no box offering 4, 9 or 25 touch-calibration points.

#include "widgets/ChooseBox.h"

class ComboBox;

class ChooseCaliNumWidget : public ChooseBox {
public:
    explicit ChooseCaliNumWidget(QWidget* parent);

    ComboBox* pointCount() const { return combo_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    QString boxKind() const override { return QStringLiteral("ChooseCaliNumWidget"); }

private:
    ComboBox* combo_ = nullptr;
};
