// The main window's door to the statistics screen (the screen itself belongs
// to the records layer and is made through MainWindowParts).

#include "mainwindow/ViZiDorivo.h"

#include "mainwindow/MainWindowParts.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"

#include <QDebug>

void ViZiDorivo::SlotShowStatisticsWidget()
{
    if (gpWPara && gpWPara->p(169) != 0 && gisFaceRecognize == 0)
        return;
    if (!gisUseStatistics)
        return;
    if (MainWindowParts::installed().showStatisticsScreen)
        MainWindowParts::installed().showStatisticsScreen();
    else
        qWarning() << "no statistics screen in this build";
}
