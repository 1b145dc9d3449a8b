/*
 * Builds one row of widgets and turns its signals into page state and row signals. Trigger indices
 * are relative to f_, while t_ holds the absolute input number, so f_ and t_ are settled before
 * the list is refilled. Output ticks pass through clickOutput, which records the owner in the page
 * and then emits the change. Code that fills the boxes blocks signals where a report would be
 * wrong.
 */
#include "settings/IOCheckComBO.h"

#include "settings/IOWidget.h"
#include "settings/IoTerminalNames.h"
#include "startup/Globals.h"
#include "widgets/CheckBox.h"
#include "widgets/ComboBox.h"
#include "widgets/TextFit.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// The position in this array is the cut mode that the box reports and the page stores.
constexpr int kCutModeTexts[3] = {474, 475, 523};

} // namespace

IOCheckComBO::IOCheckComBO(IOWidget* page, int detection) : QWidget(page), page_(page), d_(detection)
{
    const QFont font = TextFit::kitFont(kFontPx);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(kSpacing);
    // The row takes its size from the layout, so it shrinks when SetIONum hides outputs.
    layout_->setSizeConstraint(QLayout::SetFixedSize);

    trigger_ = new ComboBox(this);
    trigger_->setFont(font);
    trigger_->setItemHeight(kHeight);
    trigger_->setFixedSize(kTriggerWidth, kHeight);
    layout_->addWidget(trigger_);
    connect(trigger_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &IOCheckComBO::SlotChangeTrigin);

    using Click = void (IOCheckComBO::*)(int);
    const Click clicks[kOutputs] = {&IOCheckComBO::Slotclick0, &IOCheckComBO::Slotclick1,
                                    &IOCheckComBO::Slotclick2, &IOCheckComBO::Slotclick3,
                                    &IOCheckComBO::Slotclick4, &IOCheckComBO::Slotclick5,
                                    &IOCheckComBO::Slotclick6, &IOCheckComBO::Slotclick7};
    for (int k = 0; k < kOutputs; ++k) {
        outputs_[k] = new CheckBox(this, QString());
        outputs_[k]->setFont(font);
        outputs_[k]->setFixedSize(kCheckWidth, kHeight);
        layout_->addWidget(outputs_[k]);
        connect(outputs_[k], &QCheckBox::stateChanged, this, clicks[k]);
    }

    cut_ = new ComboBox(this);
    // The widest mode of a language is drawn smaller rather than cut.
    int px = kFontPx;
    // All modes share one font, so the smallest size that any of them needs is used for the box.
    for (int id : kCutModeTexts) {
        cut_->addItem(tr_id(id));
        px = std::min(px, TextFit::fit(font, tr_id(id), QSize(kCutWidth - kComboArrow, kHeight)).font.pixelSize());
    }
    cut_->setFont(TextFit::kitFont(px));
    cut_->setItemHeight(kHeight);
    cut_->setFixedSize(kCutWidth, kHeight);
    layout_->addWidget(cut_);
    connect(cut_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &IOCheckComBO::SlotChangeCutMode);
}

// Expects f_ and t_ to be in range already. For f_ 2, last 4 and t_ 3 it lists inputs 2, 3 and 4
// and selects index 1. Without the blocker, clear() and the first addItem() would reach
// SlotChangeTrigin and overwrite t_.
void IOCheckComBO::fillTriggers(int last)
{
    const QSignalBlocker block(trigger_);
    trigger_->clear();
    for (int input = f_; input <= last; ++input)
        trigger_->addItem(IoTerminalNames::inputFunction(page_->inputFunction(input)));
    trigger_->setCurrentIndex(t_ - f_);
}

// Emits nothing, so the page has to call it row by row from the top. With n 4 and first 5, last is
// 3 and both f_ and t_ become 3.
void IOCheckComBO::SetIONum(int n, int first)
{
    const int last = n - 1;
    f_ = std::max(0, std::min(first, last));
    // A stored trigger outside the list is brought into it.
    t_ = std::max(f_, std::min(t_, last));
    fillTriggers(last);
    for (int k = 0; k < kOutputs; ++k)
        outputs_[k]->setVisible(k < n);
}

void IOCheckComBO::updateTriginCombo(int first)
{
    const int last = page_->detectionCount() - 1;
    f_ = std::max(0, std::min(first, last));
    t_ = std::max(f_, std::min(t_, last));
    fillTriggers(last);
    // Sent even when the trigger stayed the same: the page answers by updating the next row, and
    // the chain goes on through this signal.
    emit changeTrigin(d_, t_);
}

void IOCheckComBO::SlotChangeTrigin(int index)
{
    // A combo box reports index -1 when it has no current item, which is no trigger.
    if (index < 0)
        return;
    t_ = f_ + index;
    emit changeTrigin(d_, t_);
}

void IOCheckComBO::setCutMode(int mode)
{
    const QSignalBlocker block(cut_);
    cut_->setCurrentIndex(mode);
}

void IOCheckComBO::SlotChangeCutMode(int mode)
{
    if (mode >= 0)
        page_->setCutMode(d_, mode);
}

void IOCheckComBO::clickOutput(int k, int state)
{
    // The owner is stored before the signal, because the page's handler for an unticked box reads
    // the owners to decide what stays excluded.
    page_->setOwner(k, state != Qt::Unchecked ? d_ : -1);
    emit clickeCheckBox(d_, k, state);
}

void IOCheckComBO::colour(int k, bool enabled)
{
    QPalette palette = outputs_[k]->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, enabled ? QColor(Qt::yellow) : QColor(Qt::gray));
    outputs_[k]->setPalette(palette);
}

void IOCheckComBO::setCheckdisable(int k, bool enable)
{
    if (k < 0 || k >= kOutputs)
        return;
    if (enable) {
        outputs_[k]->setCheckable(true);
    } else {
        // Unticking comes first: a box that is not checkable ignores setChecked(), and
        // setCheckable(false) drops the tick without a signal, so the page would keep the old
        // owner.
        outputs_[k]->setChecked(false);
        outputs_[k]->setCheckable(false);
    }
    colour(k, enable);
    update();
}

void IOCheckComBO::setCheckdisables(bool enable)
{
    for (int k = 0; k < kOutputs; ++k)
        setCheckdisable(k, enable);
}

void IOCheckComBO::setChecked(int k, bool ticked, bool quiet)
{
    // A blocker on a null object blocks nothing, so the loud case runs through clickOutput as a
    // click would. On a box that is not checkable the call changes nothing, which
    // IOWidget::ResetOutput uses to detect a conflict.
    const QSignalBlocker block(quiet ? outputs_[k] : nullptr);
    outputs_[k]->setChecked(ticked);
}

bool IOCheckComBO::isChecked(int k) const { return outputs_[k]->isChecked(); }

bool IOCheckComBO::isCheckable(int k) const { return outputs_[k]->isCheckable(); }

void IOCheckComBO::renameItems()
{
    // Item i stands for input f_ + i; changing texts in place keeps the selection.
    for (int i = 0; i < trigger_->count(); ++i)
        trigger_->setItemText(i, IoTerminalNames::inputFunction(page_->inputFunction(f_ + i)));
    for (int k = 0; k < kOutputs; ++k) {
        const QString name = IoTerminalNames::outputFunction(page_->outputFunction(k));
        outputs_[k]->setFont(captionFont(name));
        outputs_[k]->setText(name);
    }
}

// 155 - 32 - 8 leaves 115 pixels of width for the caption.
QSize IOCheckComBO::captionRoom() { return QSize(kCheckWidth - kIndicator - kIndicatorGap, kHeight); }

QFont IOCheckComBO::captionFont(const QString& name)
{
    // A name wider than the tick's room is drawn smaller rather than cut.
    return TextFit::fit(TextFit::kitFont(kFontPx), name, captionRoom()).font;
}
