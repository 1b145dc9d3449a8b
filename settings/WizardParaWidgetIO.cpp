/*
 * Shows the IO screen above the settings, or hides the settings and shows the IO name screen, and
 * puts a given text into the box of parameter 126.
 */
#include "settings/WizardParaWidget.h"

#include "mainwindow/ViZiDorivo.h"
#include "settings/IOWidget.h"
#include "startup/Globals.h"
#include "widgets/EditBox.h"

void WizardParaWidget::SlotShowIOWidget()
{
    ioWidget->show();
    ioWidget->raise();
}

void WizardParaWidget::SlotShowCustomIONameWidget()
{
    hide();
    if (ViZiDorivo* w = window(); w && w->ioNameScreen) {
        w->ioNameScreen->show();
        w->ioNameScreen->raise();
    }
}

void WizardParaWidget::ResetReCheck1Text(const QString& text)
{
    if (EditBox* box = editFor(126))
        box->setText(text);
}
