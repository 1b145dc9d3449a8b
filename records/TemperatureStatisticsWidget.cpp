/*
 * Edits eight pairs of temperature limits and checks eight readings against them. The limits
 * travel from gpWPara to the editors on show and back on hide, while updateTemp feeds the readings
 * that judgeTemperature then tests.
 */
#include "records/TemperatureStatisticsWidget.h"

#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/EditTempBox.h"
#include "widgets/TextFit.h"

#include <QGridLayout>

#include <algorithm>

namespace {
constexpr int kLowerParam = 275;
constexpr int kUpperParam = 291;
} // namespace

TemperatureStatisticsWidget::TemperatureStatisticsWidget(QWidget* parent) : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    for (int k = 0; k < kEditors; ++k) {
        auto* box = new EditTempBox(0, 1000, 0, 1000, this, QStringLiteral("温度%1").arg(k + 1),
                                    QStringLiteral("℃"), 2, 10);
        box->setFixedSize(360, 50);
        box->setFont(TextFit::kitFont(32));
        // Fills two columns of four from the top: k = 5 goes to row 2, column 1. The stretching
        // rows 0 and 5 keep the block centred vertically.
        grid->addWidget(box, 1 + k % 4, k / 4, Qt::AlignCenter);
        editors_[k] = box;
    }
    grid->setRowStretch(0, 1);
    grid->setRowStretch(5, 1);
}

void TemperatureStatisticsWidget::showEvent(QShowEvent* event)
{
    if (gpWPara) {
        for (int k = 0; k < kEditors; ++k)
            editors_[k]->setValueRange(gpWPara->p(kLowerParam + k), gpWPara->p(kUpperParam + k));
    }
    QWidget::showEvent(event);
}

void TemperatureStatisticsWidget::hideEvent(QHideEvent* event)
{
    // p() gives access to the parameter itself, so the assignments change it in place and one save
    // at the end stores all sixteen.
    if (gpWPara) {
        for (int k = 0; k < kEditors; ++k) {
            gpWPara->p(kLowerParam + k) = editors_[k]->getMinValue();
            gpWPara->p(kUpperParam + k) = editors_[k]->getMaxValue();
        }
        gpWPara->SaveDatatoFile();
    }
    QWidget::hideEvent(event);
}

void TemperatureStatisticsWidget::updateTemp(const float* t)
{
    // Editors count in tenths and the rest is cut off: 36.57 degrees becomes 365. The array must
    // hold at least eight values, as no length is passed.
    for (int k = 0; k < kEditors; ++k)
        editors_[k]->setValue(int(t[k] * 10));
    clacTemp(t);
}

void TemperatureStatisticsWidget::clacTemp(const float* t)
{
    // The same eight readings the editors show.
    highest_ = 0.0f;
    lowest_ = 999999.0f;
    for (int k = 0; k < kEditors; ++k) {
        highest_ = std::max(highest_, t[k]);
        lowest_ = std::min(lowest_, t[k]);
    }
}

// The sense is the reverse of the editor's judgeValue: the first editor that answers false makes
// the result true.
bool TemperatureStatisticsWidget::judgeTemperature() const
{
    for (const EditTempBox* box : editors_)
        if (!box->judgeValue())
            return true;
    return false;
}
