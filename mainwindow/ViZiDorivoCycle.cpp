// The slots of the inspection cycle that the start-up connects to its timers.
// The periodic pass keeps the IO thread's heartbeat fresh; starting detection
// resets the outputs and the results.

#include "mainwindow/ViZiDorivo.h"

#include "inspection/CammerWidget.h"
#include "mainwindow/ControlPort.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"

#include <QTimer>

#include <algorithm>
#include <iterator>

void ViZiDorivo::Run()
{
    for (int c = 0; c < numCamera; ++c) {
        if (cameraViews[c])
            cameraViews[c]->UpdateImage();
    }
    if (gpControlIO)
        gpControlIO->updateThreadProtectTiming();
    runTimer->start(100);
}

void ViZiDorivo::CheckInput(int input)
{
    if (input >= 0 && input < 8)
        inputLatch[input] = true;
}

void ViZiDorivo::TimerUp(int detect)
{
    if (detect >= 0 && detect < 8)
        countdownTimers[detect]->stop();
}

void ViZiDorivo::InCheck() { inputWatchdogTimer->stop(); }
void ViZiDorivo::TimerShow() { showTimer->stop(); }
void ViZiDorivo::OutTimerOutNG() { ngPulseTimer->stop(); }
void ViZiDorivo::OutTimerNotAllowClose() { closePulseTimer->stop(); }
void ViZiDorivo::OutTimerNotAllowThimble() { ejectorPulseTimer->stop(); }
void ViZiDorivo::CheckTemp() {}
void ViZiDorivo::SlotResetAlarm() { alarmResetTimer->stop(); }
void ViZiDorivo::SlotFPS() {}
void ViZiDorivo::SlotDrawHint() { drawHintTimer->stop(); }

void ViZiDorivo::StartDetect()
{
    gpControlIO->IOResetAllOut();
    if (gpWPara->p(113) != 0)
        gpControlIO->IOSetOut(1, 1);
    gpControlIO->IOFlashOut();
    showState = 0;
    recheckPending = 0;
    for (int& left : recheckLeft)
        left = 0;
    ResetRun();
    detectState = 1;
}

void ViZiDorivo::ResetRun()
{
    const int steps = std::min(gDNum, 8);
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraViews[c];
        if (!view)
            continue;
        view->resultOK = 1;
        for (int k = 0; k < steps; ++k) {
            std::fill(std::begin(view->roiOK[k]), std::end(view->roiOK[k]), 1);
            std::fill(std::begin(view->roiValue[k]), std::end(view->roiValue[k]), 0);
        }
    }
    for (int k = 0; k < steps; ++k)
        countdown[k] = 0;
}
