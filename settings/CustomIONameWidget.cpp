/*
 * Lets the operator pick a function for each terminal from combo boxes, one column per terminal,
 * inputs above outputs. The constructor builds and fills the boxes once; init then selects the
 * page's current functions, and without that call the boxes keep whatever they last held. accept
 * copies the selected rows to the page and the editing copy, then brings back the settings screen.
 * A row's index is itself the stored function number.
 */
#include "settings/CustomIONameWidget.h"

#include "mainwindow/ViZiDorivo.h"
#include "settings/IOWidget.h"
#include "settings/IoTerminalNames.h"
#include "settings/WizardParaWidget.h"
#include "startup/Globals.h"
#include "startup/SharedPictures.h"
#include "startup/WizardPara.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/TextFit.h"

#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

namespace {

constexpr int kConfirmWidth = 180;
constexpr int kConfirmHeight = 70;
constexpr int kSpacing = 10;

// Null without a main window, or when its settings screen is of another type; the constructor and
// accept check for that.
WizardParaWidget* settingsOf(ViZiDorivo* window)
{
    return window ? qobject_cast<WizardParaWidget*>(window->settingsScreen) : nullptr;
}

} // namespace

CustomIONameWidget::CustomIONameWidget(ViZiDorivo* parent) : CustomIONameWidget(parent, settingsOf(parent)) {}

CustomIONameWidget::CustomIONameWidget(QWidget* parent, WizardParaWidget* settings)
    : QWidget(parent, Qt::CustomizeWindowHint), settings_(settings), page_(settings ? settings->ioWidget : nullptr)
{
    // The screen is built all the same: init then does nothing, and accept skips the page but
    // still writes the editing copy.
    if (!page_)
        qCritical() << "terminal functions: no IO assignment page to name";
    layout_ = new QGridLayout(this);
    layout_->setSpacing(kSpacing);
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    for (int i = 0; i < kTerminals; ++i) {
        inputLabels_[i] = terminalLabel(IoTerminalNames::inputTerminal(i));
        inputs_[i] = functionBox(kInputFunctions, &IoTerminalNames::inputFunction);
        outputLabels_[i] = terminalLabel(IoTerminalNames::outputTerminal(i));
        outputs_[i] = functionBox(kOutputFunctions, &IoTerminalNames::outputFunction);
        layout_->addWidget(inputLabels_[i], 0, i);
        layout_->addWidget(inputs_[i], 1, i);
        layout_->addWidget(outputLabels_[i], 2, i);
        layout_->addWidget(outputs_[i], 3, i);
    }
    confirm_ = new ColorButton(tr_id(121), this, 3);
    confirm_->setFixedSize(kConfirmWidth, kConfirmHeight);
    layout_->addWidget(confirm_, 4, kTerminals - 1);
    connect(confirm_, &QPushButton::clicked, this, &CustomIONameWidget::accept);
}

QLabel* CustomIONameWidget::terminalLabel(const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setFixedSize(kCellWidth, kCellHeight);
    label->setFont(TextFit::kitFont(kFontPx));
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, Qt::yellow);
    label->setPalette(palette);
    return label;
}

// Row f holds name(f), so currentIndex() needs no mapping to a function number. Leaving out or
// sorting rows would change the meaning of what accept stores.
ComboBox* CustomIONameWidget::functionBox(int rows, QString (*name)(int))
{
    auto* box = new ComboBox(this);
    box->setFixedSize(kCellWidth, kCellHeight);
    box->setFont(TextFit::kitFont(kFontPx));
    box->setItemHeight(kCellHeight);
    for (int f = 0; f < rows; ++f)
        box->addItem(name(f));
    return box;
}

void CustomIONameWidget::init()
{
    if (!page_)
        return;
    for (int i = 0; i < kTerminals; ++i) {
        inputs_[i]->setCurrentIndex(page_->inputFunction(i));
        outputs_[i]->setCurrentIndex(page_->outputFunction(i));
    }
}

void CustomIONameWidget::accept()
{
    for (int i = 0; i < kTerminals; ++i) {
        const int in = inputs_[i]->currentIndex();
        const int out = outputs_[i]->currentIndex();
        if (page_) {
            page_->setInputFunction(i, in);
            page_->setOutputFunction(i, out);
        }
        // Terminal i lands i places after each base, so i = 3 is the fourth parameter of its
        // block. This copy is written even when there is no page.
        if (gpWParaBak) {
            gpWParaBak->p(IOWidget::kParamInputFunction + i) = in;
            gpWParaBak->p(IOWidget::kParamOutputFunction + i) = out;
        }
    }
    hide();
    // Called once after the loop, when the page holds the choices of all terminals.
    if (page_)
        page_->ResetIOName();
    if (settings_)
        settings_->show();
}

void CustomIONameWidget::showEvent(QShowEvent* event)
{
    // The layout may not have sized the widget before its first show, so the larger of hint and
    // current size is centred.
    if (QWidget* window = parentWidget()) {
        const QSize own = sizeHint().expandedTo(size());
        move((window->width() - own.width()) / 2, (window->height() - own.height()) / 2);
    }
    QWidget::showEvent(event);
}

void CustomIONameWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    SharedPictures::paintBackground(p, rect(), QColor(10, 30, 60));
}

TextSlots CustomIONameWidget::textSlots()
{
    // Repeats the size, the 3 and the text 121 that the constructor gives confirm_; the two have
    // to change together.
    return {ColorButton::textSlot(QStringLiteral("terminal functions confirm"), QSize(kConfirmWidth, kConfirmHeight),
                                  3, {121})};
}
