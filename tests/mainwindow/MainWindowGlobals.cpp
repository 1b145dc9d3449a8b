/*
 * Tears down the process-wide objects a main window leaves behind and sets their pointers to null,
 * so a second call finds nothing to free.
 */
#include "tests/mainwindow/MainWindowGlobals.h"

#include "CameraCore/CameraRegistry.h"
#include "inspection/FailImageHandover.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/SaveFialImageThread.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"

void releaseMainWindowGlobals()
{
    if (gpSaveFialImageThread) {
        gpSaveFialImageThread->requestStop();
        // The thread's run has to be over before its object is deleted.
        gpSaveFialImageThread->wait();
        delete gpSaveFialImageThread;
        gpSaveFialImageThread = nullptr;
    }
    delete gpControlIO;
    gpControlIO = nullptr;
    ReleaseFailImages();
    delete gpWPara;
    gpWPara = nullptr;
    delete gpWParaBak;
    gpWParaBak = nullptr;
    cameraList.clear();
    cameraTypeList.clear();
    numCamera = 0;
}
