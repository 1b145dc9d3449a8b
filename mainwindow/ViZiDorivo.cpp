// The main window's construction, in the order of the start-up, and what it
// releases when a test destroys it.

#include "mainwindow/ViZiDorivo.h"

#include "inspection/CammerWidget.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/MainWindowParts.h"
#include "mainwindow/RegionEditorLink.h"
#include "mainwindow/UpdateOutcomeNotice.h"
#include "platform/Clock.h"
#include "startup/Globals.h"
#include "widgets/ChooseBox.h"
#include "widgets/KitGlobals.h"
#include "widgets/NumCharInput.h"
#include "widgets/NumberInput.h"
#include "widgets/PasswordBox.h"
#include "widgets/WarnBox.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QTimer>

MainWindowParts& MainWindowParts::installed()
{
    static MainWindowParts parts;
    return parts;
}

ViZiDorivo::ViZiDorivo(QWidget* parent)
    : ViZiDorivoBase(parent), editorLink_(std::make_unique<RegionEditorLink>(*this))
{
    // The writer of a window built before reads the globals this start-up
    // rewrites (numCamera, gDNum, the hand-over slots): it goes first.
    stopPictureWriter();
    initialiseWindow();          // members, gpWin, backlight, screen size
    runUpdateScript();           // "./update.sh" once
    startRegisterServer();
    createFaceStore();
    createEarlyTimers();         // logout, screen-off, input confirmation
    openDatabases();             // PARAM.db, RECORD.db, SN.db with the restore rule
    loadParameters();            // gpWPara, gpWParaBak, globals from parameters
    discoverCameras();
    createSharedDialogs();       // yes/no box, number pad, keyboard
    createIoLink();              // gpControlIO, clamp interlock on
    createCameraViews();         // one view per opened camera, or the simulated camera
    askAboutCameraIdentities();
    startWarmUp();               // the inspection's first-time work, beside the next steps
    createScreens();             // strip, menu bar, editor, settings screens, zoom, layout
    createPictureFolders();
    createCycleTimers();
    allocatePictureBuffers();
    startPictureWriter();
    createResultTimers();
    startRecordRotation();       // "./RECORD", time.txt, first date check
    startStatistics();
    finishWarmUp();              // clamp interlock on, IO board served meanwhile
    startDetection();
    startTimers();               // run timer, output-change handler, date timer
    finishStartup();             // record line, counters, screen-off, shared dialogs re-parented
}

ViZiDorivo::~ViZiDorivo()
{
    shutDown();
    for (const QMetaObject::Connection& c : padRebuild_)
        QObject::disconnect(c);
    if (gpControlIO)
        gpControlIO->setClampGuard(nullptr);
    // The shared dialogs were re-parented to this window and go with it.
    for (QObject* child : children()) {
        if (child == gpWarnBox)
            gpWarnBox = nullptr;
        else if (child == gpChooseBox)
            gpChooseBox = nullptr;
        else if (child == gpNumPad)
            gpNumPad = nullptr;
        else if (child == gpNumCharPad)
            gpNumCharPad = nullptr;
        else if (child == gpPasswordBox)
            gpPasswordBox = nullptr;
    }
    paramQuery = QSqlQuery();
    serialQuery = QSqlQuery();
    paramDb = QSqlDatabase();
    recordDb = QSqlDatabase();
    serialDb = QSqlDatabase();
    for (const char* name : {"dbIn", "dbRecord", "dbT"})
        QSqlDatabase::removeDatabase(QLatin1String(name));
    if (gpWin == this)
        gpWin = nullptr;
}

void ViZiDorivo::shutDown()
{
    // Timers first, so that no pass starts while the cameras stop. Nothing
    // here waits in an event loop: queued work of the window never runs on
    // a half-destroyed window.
    for (QTimer* timer : findChildren<QTimer*>()) {
        timer->stop();
        QObject::disconnect(timer, &QTimer::timeout, nullptr, nullptr);
    }
    // Inspections under way end before their cameras stop; the pool's
    // threads end with it.
    warmUp_.wait([] {});
    inspectionPool_.reset();
    for (CammerWidget* view : cameraViews) {
        if (view)
            view->releaseCamera();
    }
    // The register server's thread ends with the server.
    registerServer.reset();
}

int ViZiDorivo::tenthsNow()
{
    const qint64 ms = Clock::instance().wallMs();
    return int(quint32(ms / 100));
}

QTimer* ViZiDorivo::makeTimer(bool singleShot)
{
    auto* t = new QTimer(this);
    t->setSingleShot(singleShot);
    return t;
}

void ViZiDorivo::step(const char* name)
{
    qInfo().noquote() << "start-up:" << name;
}
