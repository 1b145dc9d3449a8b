/*
 * Loads the detection assignment from gpWPara, keeps eight rows consistent while they are edited
 * and writes the result to gpWParaBak on confirm. The rows write owners and cut modes straight
 * into owner_ and cut_, then signal the page, which adjusts the other rows. A new count rebuilds
 * everything in order: trigger lists from the top down, then ticks from owner_, then names.
 * Detections, outputs and inputs are numbered from 0 inside, and an owner of -1 means that no
 * detection drives the output.
 */
#include "settings/IOWidget.h"

#include "settings/IOCheckComBO.h"
#include "settings/IoTerminalNames.h"
#include "settings/WizardParaWidget.h"
#include "startup/Globals.h"
#include "startup/SharedPictures.h"
#include "startup/WizardPara.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/KitGlobals.h"
#include "widgets/TextFit.h"
#include "widgets/WarnBox.h"

#include <QDebug>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>

namespace {

constexpr int kCountTexts = 501;   // "twice", "3 times" ... "8 times"
constexpr int kRowX = 30;
constexpr int kRowY = 100;
// Row d starts at 100 + 70 * d, so the eighth starts at 590 and ends, 40 high, above the buttons
// at 855.
constexpr int kRowPitch = 70;
constexpr int kOrdinals = 476;     // 476 + n: the ordinal of the last of n detections
constexpr int kRecheckText = 511;
constexpr int kNoLastOutput = 512;
constexpr int kCutModes = 3;

// A QRect made of two points includes both corners: 40 to 189 and 30 to 69 give 150 by 40.
const QRect kCountRect(QPoint(40, 30), QPoint(189, 69));
const QRect kResetRect(QPoint(1320, 855), QPoint(1519, 929));
const QRect kConfirmRect(QPoint(1550, 855), QPoint(1749, 929));

// A stored value outside its range is replaced, with a logged error.
int checkedValue(int value, int lower, int upper, int fallback, int parameter)
{
    if (value >= lower && value <= upper)
        return value;
    qCritical().noquote() << QStringLiteral("IO assignment: parameter %1 = %2 is outside %3..%4, %5 is used")
                                 .arg(parameter)
                                 .arg(value)
                                 .arg(lower)
                                 .arg(upper)
                                 .arg(fallback);
    return fallback;
}

QRect titleRect(int pageWidth)
{
    // On a page 1800 wide the box of 500 starts at 650; with gShowW at 800 it starts at the left
    // edge.
    const int x = gShowW == 800 ? 0 : (pageWidth - IOWidget::kTitleWidth) / 2;
    return QRect(QPoint(x, 20), QPoint(x + IOWidget::kTitleWidth - 1, 69));
}

} // namespace

IOWidget::IOWidget(WizardParaWidget* settings) : QWidget(settings), settings_(settings)
{
    const QSize room = settings ? settings->size() : QSize(kWidth, kHeight);
    setGeometry((room.width() - kWidth) / 2, (room.height() - kHeight) / 2, kWidth, kHeight);

    count_ = new ComboBox(this);
    count_->setFont(TextFit::kitFont(kCountPx));
    count_->setItemHeight(IOCheckComBO::kHeight);
    count_->setGeometry(kCountRect);
    // Index 0 stands for two detections, so index and count differ by kMinDetections throughout.
    for (int n = kMinDetections; n <= kRows; ++n)
        count_->addItem(tr_id(kCountTexts + n - kMinDetections));

    reset_ = new ColorButton(tr_id(497), this, 3);
    reset_->setGeometry(kResetRect);
    confirm_ = new ColorButton(tr_id(121), this, 3);
    confirm_->setGeometry(kConfirmRect);

    // Has to run before initIOWidget(), which names the trigger items and ticks from these
    // functions.
    loadFunctions();
    for (int d = 0; d < kRows; ++d) {
        rows_[d] = new IOCheckComBO(this, d);
        rows_[d]->move(kRowX, kRowY + kRowPitch * d);
        connect(rows_[d], &IOCheckComBO::clickeCheckBox, this, &IOWidget::SlotClickCheckBox);
        connect(rows_[d], &IOCheckComBO::changeTrigin, this, &IOWidget::SlotChangeTrigin);
    }

    // Set before the signal is connected, so it does not start a rebuild; initIOWidget() does that
    // once at the end.
    count_->setCurrentIndex(kRows - kMinDetections);
    connect(reset_, &QPushButton::clicked, this, &IOWidget::reset);
    connect(confirm_, &QPushButton::clicked, this, &IOWidget::accept);
    connect(count_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &IOWidget::SlotChangeDetectNum);
    initIOWidget();
}

// Without a record the functions stay 0. Only the constructor calls this, so values given to the
// setters survive a later initIOWidget().
void IOWidget::loadFunctions()
{
    if (!gpWPara)
        return;
    for (int i = 0; i < kRows; ++i) {
        inFunction_[i] = IoTerminalNames::checkedInputFunction(gpWPara->p(kParamInputFunction + i),
                                                               kParamInputFunction + i);
        outFunction_[i] = IoTerminalNames::checkedOutputFunction(gpWPara->p(kParamOutputFunction + i),
                                                                 kParamOutputFunction + i);
    }
}

// Stores the checked value only; the rows show the new name after ResetIOName(). An index outside
// the eight terminals is ignored.
void IOWidget::setInputFunction(int i, int function)
{
    if (i >= 0 && i < kRows)
        inFunction_[i] = IoTerminalNames::checkedInputFunction(function, kParamInputFunction + i);
}

void IOWidget::setOutputFunction(int i, int function)
{
    if (i >= 0 && i < kRows)
        outFunction_[i] = IoTerminalNames::checkedOutputFunction(function, kParamOutputFunction + i);
}

void IOWidget::initIOWidget()
{
    if (gpWPara) {
        n_ = checkedValue(gpWPara->p(kParamCount), kMinDetections, kRows, kMinDetections, kParamCount);
        for (int k = 0; k < kRows; ++k)
            owner_[k] = checkedValue(gpWPara->p(kParamOwner + k), -1, kRows - 1, -1, kParamOwner + k);
        for (int d = 0; d < kRows; ++d) {
            cut_[d] = checkedValue(gpWPara->p(kParamCut + d), 0, kCutModes - 1, 0, kParamCut + d);
            rows_[d]->setCutMode(cut_[d]);
            // Checked here only against the eight inputs; SlotChangeDetectNum() below fits it to
            // the count and to the row above.
            rows_[d]->setTrigger(checkedValue(gpWPara->p(kParamTrigger + d), 0, kRows - 1, 0, kParamTrigger + d));
        }
    }
    {
        // Blocked and then called directly: an unchanged index would send no signal and skip the
        // rebuild, and a changed one would run it twice.
        const QSignalBlocker block(count_);
        count_->setCurrentIndex(n_ - kMinDetections);
    }
    SlotChangeDetectNum(n_ - kMinDetections);
    hide();
}

void IOWidget::SlotChangeDetectNum(int index)
{
    if (index < 0)
        return;
    n_ = index + kMinDetections;
    // The order matters, since each row's list starts at the trigger the row above has just
    // settled on. With three detections and stored triggers 2, 0, 1, the first keeps 2 and the
    // others are raised to 2.
    for (int d = 0; d < kRows; ++d) {
        if (d < n_) {
            rows_[d]->SetIONum(n_, d == 0 ? 0 : rows_[d - 1]->trigger());
            rows_[d]->show();
        } else {
            rows_[d]->hide();
        }
    }
    ResetOutput();
    ResetIOName();
}

// Works as a chain: updateTriginCombo() emits changeTrigin again, which comes back here for the
// next row until the last one. If triggers 0, 1, 1, 3 have the first set to 2, they become 2, 2,
// 2, 3. Lowering a trigger only lengthens the lists below.
void IOWidget::SlotChangeTrigin(int detection, int trigger)
{
    if (detection >= 0 && detection < kRows - 1)
        rows_[detection + 1]->updateTriginCombo(trigger);
}

// With four detections, d 1 and k 2, row 0 loses outputs 2 and 3, and rows 2 and 3 lose outputs 0
// to 2. Row d itself is left alone, so one detection can drive several outputs.
void IOWidget::exclude(int d, int k, bool enable)
{
    for (int e = 0; e < d; ++e)
        for (int j = k; j < n_; ++j)
            rows_[e]->setCheckdisable(j, enable);
    for (int e = d + 1; e < n_; ++e)
        for (int j = 0; j <= k; ++j)
            rows_[e]->setCheckdisable(j, enable);
}

void IOWidget::SlotClickCheckBox(int detection, int output, int state)
{
    if (state != Qt::Unchecked) {
        exclude(detection, output, false);
        return;
    }
    // This frees the whole range of the removed tick, including boxes other ticks still exclude.
    // If row 0 held outputs 1 and 2 and loses 2, rows below get 0 to 2 back, and the loop takes 0
    // and 1 away again. It relies on clickOutput having cleared the owner already.
    exclude(detection, output, true);
    // Boxes that another tick still excludes stay excluded.
    for (int k = 0; k < kRows; ++k)
        if (owner_[k] >= 0)
            exclude(owner_[k], k, false);
}

void IOWidget::ResetOutput()
{
    for (int d = 0; d < kRows; ++d) {
        for (int k = 0; k < IOCheckComBO::kOutputs; ++k) {
            rows_[d]->setCheckdisable(k, true);
            // Boxes in use are unticked quietly, so owner_ survives for the loop below. A ticked
            // box outside the count is unticked with its signal, which clears the owner of that
            // output.
            rows_[d]->setChecked(k, false, d < n_ && k < n_);
        }
    }
    for (int k = 0; k < kRows; ++k) {
        const int d = owner_[k];
        if (d < 0)
            continue;
        if (d >= n_ || k >= n_) {
            // The detection or the output is no longer in use.
            owner_[k] = -1;
            continue;
        }
        // Not quiet, so the tick applies its exclusions at once and later outputs meet them. Lower
        // outputs win: if output 0 belongs to detection 1 and output 1 to detection 0, the first
        // tick bars row 0 and output 1 is dropped.
        rows_[d]->setChecked(k, true, false);
        if (!rows_[d]->isChecked(k)) {
            qCritical().noquote() << QStringLiteral(
                                         "IO assignment: output %1 of detection %2 breaks the order of the "
                                         "outputs and is dropped")
                                         .arg(k + 1)
                                         .arg(d + 1);
            owner_[k] = -1;
        }
    }
}

void IOWidget::reset()
{
    for (int d = 0; d < kRows; ++d) {
        for (int k = 0; k < IOCheckComBO::kOutputs; ++k) {
            rows_[d]->setCheckdisable(k, true);
            // Reported on purpose: each removed tick clears its owner through clickOutput. Count,
            // triggers and cut modes stay as they are.
            rows_[d]->setChecked(k, false, false);
        }
    }
}

void IOWidget::ResetIOName()
{
    for (int d = 0; d < n_; ++d)
        rows_[d]->renameItems();
}

void IOWidget::accept()
{
    // The last output in use, number 2 for three detections, must have an owner; otherwise nothing
    // is written and the page stays open.
    if (owner_[n_ - 1] < 0) {
        if (gpWarnBox) {
            gpWarnBox->setText(tr_id(kNoLastOutput));
            gpWarnBox->exec();
        }
        return;
    }
    if (gpWParaBak) {
        gpWParaBak->p(kParamCount) = n_;
        for (int k = 0; k < kRows; ++k)
            gpWParaBak->p(kParamOwner + k) = owner_[k];
        // All eight entries are written whatever the count, so hidden rows store the trigger and
        // cut mode they hold.
        for (int d = 0; d < kRows; ++d) {
            gpWParaBak->p(kParamTrigger + d) = rows_[d]->trigger();
            gpWParaBak->p(kParamCut + d) = cut_[d];
        }
    }
    hide();
    if (!settings_)
        return;
    // The ordinal text follows the count just confirmed: for three detections it is text 479,
    // placed into text 511.
    if (gpWPara && gpWParaBak && gpWPara->p(170) == 4 && gpWParaBak->p(170) == 4)
        settings_->ResetReCheck1Text(tr_id(kRecheckText).arg(tr_id(kOrdinals + n_)));
    settings_->DoChangePage();
}

void IOWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    SharedPictures::paintBackground(p, rect(), QColor(10, 30, 60));
    // The title is drawn smaller where a language's text is wider than its box.
    const QRect title = titleRect(width());
    const QString text = tr_id(499);
    const TextFit::Layout fitted = TextFit::fit(TextFit::kitFont(kTitlePx), text, title.size());
    p.setPen(QColor(0, 255, 255));
    p.setFont(fitted.font);
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | fitted.flags, text);
}

// Repeats the sizes and text numbers that the constructor, paintEvent() and the rows use, so a
// change there has to be made here too.
TextSlots IOWidget::textSlots()
{
    TextSlot title;
    title.where = QStringLiteral("IO assignment title");
    title.room.fill(QSize(kTitleWidth, 50));
    title.pixelSize.fill(kTitlePx);
    title.ids = {499};
    title.drawnToFit = true;

    // A combo box shows its item beside the arrow of the box.
    TextSlot count;
    count.where = QStringLiteral("IO assignment detection count");
    count.room.fill(QSize(kCountRect.width() - IOCheckComBO::kComboArrow, IOCheckComBO::kHeight));
    count.pixelSize.fill(kCountPx);
    // One text for each count from 2 to 8, matching the items added in the constructor.
    count.ids = {501, 502, 503, 504, 505, 506, 507};

    TextSlot cut;
    cut.where = QStringLiteral("IO assignment cut modes");
    cut.room.fill(QSize(IOCheckComBO::kCutWidth - IOCheckComBO::kComboArrow, IOCheckComBO::kHeight));
    cut.pixelSize.fill(IOCheckComBO::kFontPx);
    cut.ids = {474, 475, 523};
    cut.drawnToFit = true;

    return {title, count, cut,
            ColorButton::textSlot(QStringLiteral("IO assignment buttons"), kResetRect.size(), 3, {497, 121})};
}
