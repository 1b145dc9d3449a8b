/*
 * Builds a column of buttons near the right side of the main window and forwards their clicks to
 * the window's slots. The constructor places the buttons, and ShowHide later decides which of them
 * are visible, from the shared expanded flag and the current parameters. The logo press, the hide
 * timer, checkShowHide and showEvent first set that flag and then call ShowHide(1), so the order
 * of these two steps matters.
 */
#include "mainwindow/IndexButton.h"

#include "mainwindow/ViZiDorivo.h"
#include "startup/FaceTexts.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/ColorButton.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <cmath>

IndexButton::IndexButton(ViZiDorivo* window) : QWidget(window), window_(window)
{
    hideTimer = new QTimer(this);
    // A file that exists but does not load falls through to the next name.
    for (const char* file : {"./images/logo2.bmp", "./images/logo2.png"}) {
        if (QFile::exists(QLatin1String(file)) && logo_.load(QLatin1String(file)))
            break;
    }
    logoPresent = !logo_.isNull();
    logoLabel_ = new QLabel(this);
    logoLabel_->setGeometry(0, 0, 240, kLogoHeight);
    logoLabel_->setScaledContents(true);
    if (logoPresent)
        logoLabel_->setPixmap(logo_);
    // Touches on the logo reach the column.
    logoLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Closes the gap when there is no Statistics button: Help then sits at 446 + 84 = 530, the
    // place Statistics would take, and otherwise at 530 + 84 = 614.
    const int base = gisUseStatistics ? 530 : 446;
    struct Row {
        Button which;
        int textId;
        int top;
        void (ViZiDorivo::*slot)();
    };
    const Row rows[] = {
        {MultiScreen, 126, 110, &ViZiDorivo::SlotReturn},
        {StopDetection, 127, 194, &ViZiDorivo::SlotStartStop},
        {SystemParam, 215, 278, &ViZiDorivo::SlotSystemPara},
        {Resample, 129, 362, &ViZiDorivo::SlotReTrain},
        {AreaSettings, 130, 446, &ViZiDorivo::SlotAdjustArea},
        {Statistics, 541, 530, &ViZiDorivo::SlotShowStatisticsWidget},
        {Help, 111, base + 84, &ViZiDorivo::SlotHelp},
        {MoldSnapshot, 132, base + 168, &ViZiDorivo::SlotManualTrig1},
        {ProSnapshot, 131, base + 252, &ViZiDorivo::SlotManualTrig0},
        {Temperature, 579, base + 336, nullptr},
    };
    for (const Row& row : rows) {
        if (row.which == Statistics && !gisUseStatistics)
            continue;
        auto* b = new ColorButton(tr_id(row.textId), this, kButtonStyle);
        b->setGeometry(0, row.top, 240, 83);
        // Temperature has no slot here because its click goes through onTemperature, which checks
        // the face gate first.
        if (row.slot)
            connect(b, &QPushButton::clicked, window, row.slot);
        buttons_[row.which] = b;
    }
    connect(buttons_[Temperature], &QPushButton::clicked, this, &IndexButton::onTemperature);
    buttons_[Face] = new ColorButton(faceTexts::verifyButton(), this, kButtonStyle);
    buttons_[Face]->setGeometry(0, gShowH - 83, 240, 83);
    connect(buttons_[Face], &QPushButton::clicked, this, &IndexButton::onFace);

    connect(window, &ViZiDorivo::changeBtnText, this, &IndexButton::changeBtnText);
    connect(hideTimer, &QTimer::timeout, this, &IndexButton::SlotShowHideTimeout);
    setGeometry(gShowW - 250, 0, 240, gShowH);
    changeBtnText();
    Reset();
}

// The ids repeat those of the constructor's rows, so a changed caption id has to be changed in
// both places.
TextSlots IndexButton::textSlots()
{
    // Multi-screen, Stop Detection, System Param, Resample, Area Settings,
    // statistics, Help, Mold snapshot, Pro snapshot, temperature waveform.
    return {ColorButton::textSlot(QStringLiteral("menu bar buttons"), buttonSize(), kButtonStyle,
                                  {126, 127, 215, 129, 130, 541, 111, 132, 131, 579})};
}

void IndexButton::ShowHide(int mode)
{
    // Mode 0 hides the column but leaves expanded as it was, so checkShowHide does not bring back
    // a column that was hidden while expanded.
    if (mode == 0)
        setVisible(false);
    else if (mode == 1)
        setVisible(expanded);
    const bool always = mode == 1 ? expanded : true;
    for (Button b : {MultiScreen, StopDetection, SystemParam, Resample, AreaSettings, Help})
        buttons_[b]->setVisible(always);
    // The pointer stays null when gisUseStatistics was off at construction, whatever parameter 152
    // says now.
    if (buttons_[Statistics])
        buttons_[Statistics]->setVisible(param(152) != 0);
    buttons_[MoldSnapshot]->setVisible(param(166) != 0);
    buttons_[ProSnapshot]->setVisible(param(166) != 0 && param(116) != 0);
    buttons_[Temperature]->setVisible(param(167) != 0);
    buttons_[Face]->setVisible(param(169) != 0);
}

void IndexButton::checkShowHide()
{
    if (!expanded) {
        expanded = true;
        ShowHide(1);
    }
}

void IndexButton::SlotShowHideTimeout()
{
    expanded = false;
    ShowHide(1);
    // Makes a repeating timer act once per start.
    hideTimer->stop();
}

void IndexButton::changeBtnText()
{
    buttons_[Face]->setText(gisFaceRecognize != 0 ? faceTexts::logOut() : faceTexts::verifyButton());
}

void IndexButton::showEvent(QShowEvent* event)
{
    // Must come before ShowHide(1), which would otherwise hide the column again while it is being
    // shown.
    expanded = true;
    ShowHide(1);
    QWidget::showEvent(event);
}

void IndexButton::mousePressEvent(QMouseEvent* event)
{
    // The position is rounded first, so a press at kLogoHeight - 0.4 already counts as below the
    // logo.
    if (std::lround(event->localPos().y()) < kLogoHeight) {
        expanded = !expanded;
        ShowHide(1);
    }
    QWidget::mousePressEvent(event);
}

void IndexButton::paintEvent(QPaintEvent*) {}

// The gate is checked at the moment of the click; while it is closed the click does nothing.
void IndexButton::onTemperature()
{
    if (!window_->faceGateClosed())
        window_->SlotShowTemperatureChart();
}

void IndexButton::onFace()
{
    if (!window_->faceGateClosed())
        window_->SlotFaceRecognize();
}

