/*
 * Passes the region editor's requests on to the main window and a few globals. It holds no state
 * but a reference to the window, which must outlive this object. Pointers that may be null are
 * tested first, and the step that needs them is skipped.
 */
#include "mainwindow/RegionEditorLink.h"

#include "mainwindow/ControlPort.h"
#include "mainwindow/IOStatusWidget.h"
#include "mainwindow/IndexButton.h"
#include "mainwindow/MainWindowParts.h"
#include "mainwindow/PictureFolder.h"
#include "mainwindow/ViZiDorivo.h"

int RegionEditorLink::CheckPassword()
{
    return window_.CheckPassword();
}

void RegionEditorLink::EditorReCheck()
{
    window_.EditorReCheck();
}

void RegionEditorLink::SkipCheck(int camera)
{
    window_.SkipCheck(camera);
}

void RegionEditorLink::BackTrain()
{
    window_.BackTrain();
}

void RegionEditorLink::AlarmOutputOff()
{
    if (!gpControlIO)
        return;
    gpControlIO->IOSetOut(2, 0);
    gpControlIO->IOFlashOut();
}

bool RegionEditorLink::safetyDoorOpened() const
{
    // Any value but 0 counts as open.
    return gisSafeDoorOpen != 0;
}

bool RegionEditorLink::anyCameraNG() const
{
    return window_.anyNG;
}

void RegionEditorLink::showIOStrip(bool shown)
{
    if (window_.ioStrip)
        window_.ioStrip->setVisible(shown);
}

void RegionEditorLink::showMenuBar()
{
    if (window_.menuBar)
        window_.menuBar->ShowHide(1);
}

void RegionEditorLink::showHelp()
{
    // The page is set before the screen is shown, and also when there is no help screen.
    if (MainWindowParts::installed().setHelpPage)
        MainWindowParts::installed().setHelpPage(6);
    if (window_.helpScreen) {
        window_.helpScreen->show();
        window_.helpScreen->raise();
    }
}

QString RegionEditorLink::recordFolder(int c, int d, bool ok) const
{
    // The path is relative to the working directory and the folder is not created here:
    // recordFolder(0, 1, true) gives ./alarmimage//camera1//detect2//OK.
    return PictureFolder::result(c, d, ok ? 1 : 0).path();
}
