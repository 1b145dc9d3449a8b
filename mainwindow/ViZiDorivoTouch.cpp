// What a press on a camera view asks of the main window: the menu bar.

#include "mainwindow/IndexButton.h"
#include "mainwindow/ViZiDorivo.h"
#include "widgets/KitGlobals.h"
#include "widgets/NumberInput.h"

#include <QTimer>

void ViZiDorivo::MenuBarTouched()
{
    if (!menuBar)
        return;
    menuBar->hideTimer->start(IndexButton::kHideMs);
    if (showState != 0 && showState != 1)
        return;
    if (menuBar->isVisible()) {
        menuBar->checkShowHide();
    } else if (!settingsScreen || !settingsScreen->isVisible()) {
        menuBar->show();
        if (gpNumPad)
            gpNumPad->HideUpdate();
    }
}
