// The steps of the main window's start-up (the camera steps are in
// ViZiDorivoCameras.cpp). Each step logs "start-up: <step>".

#include "mainwindow/ViZiDorivo.h"

#include "inspection/DrawROIWidget.h"
#include "inspection/FailImageHandover.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/DatabaseArchive.h"
#include "mainwindow/IOStatusWidget.h"
#include "mainwindow/IndexButton.h"
#include "mainwindow/RegionEditorLink.h"
#include "mainwindow/MainWindowParts.h"
#include "mainwindow/PictureFolder.h"
#include "mainwindow/RecordFiles.h"
#include "mainwindow/SaveFialImageThread.h"
#include "mainwindow/StartupDatabases.h"
#include "mainwindow/UpdateOutcomeNotice.h"
#include "mainwindow/UpdateScript.h"
#include "platform/Clock.h"
#include "platform/InstallBackup.h"
#include "platform/LeftoverFiles.h"
#include "platform/OddCompanions.h"
#include "platform/PartFile.h"
#include "platform/PendingPackage.h"
#include "platform/PlatformPaths.h"
#include "platform/SmallFile.h"
#include "platform/SmallFileList.h"
#include "platform/SystemPort.h"
#include "startup/DeviceHelpers.h"
#include "startup/Globals.h"
#include "startup/ParaGroupSwap.h"
#include "startup/WizardPara.h"
#include "startup/WizardParaRows.h"
#include "widgets/ChooseBox.h"
#include "widgets/ColorButton.h"
#include "widgets/KitGlobals.h"
#include "widgets/NumCharInput.h"
#include "widgets/NumberInput.h"
#include "widgets/PasswordBox.h"
#include "widgets/SplashFrame.h"
#include "widgets/WarnBox.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

namespace {

void splash(int percent, const QString& text)
{
    if (g_splashframe)
        g_splashframe->flushstep(percent, text);
}

// A parameter-group restore that the start-up completed or undid; its
// operation-record line is written once the record is open, in the
// language of the loaded parameters.
ParaGroupSwap::Outcome swapOutcome;

// Earlier versions wrote the statistics export under its time stamp
// ("yyyy-MM-dd_hh.mm.ss") in the installation before moving it to the drive;
// a cut left it there. Its temporary "<stamp>.XXXXXX" had no marker and is
// left like every unmarked temporary (TemporaryName).
void removeExportLeftovers()
{
    static const QRegularExpression kStamp(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}\\.\\d{2}\\.\\d{2}$"));
    LeftoverFiles::remove(QStringLiteral("."), kStamp, QStringLiteral("statistics export"));
}

// The message shown for a database (the English column where the language
// is not loaded yet).
QString messageOf(const DatabaseFile& db)
{
    return gaLanStr[db.textId][db.englishText ? 1 : gLan];
}

} // namespace

// 1-2: initial member values, gpWin, backlight on, the window as large as the screen.
void ViZiDorivo::initialiseWindow()
{
    step("window");
    detectState = 1;
    showState = 0;
    cyclePhase = 3;
    loginLevel = 0;
    lastCycleStart = tenthsNow();
    splash(71, QStringLiteral("加载界面中..."));

    gpWin = this;
    LCDOnOff(1);
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint);
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                          : QRect(0, 0, 1920, 1080);
    gShowW = screen.width();
    gShowH = screen.height();
    setFixedSize(gShowW, gShowH);
}

// 3: an update script left by the installer runs once and is removed
// (UpdateScript: twice at most, for a cut while it runs). An
// update package whose copy, download or factory reset was cut short left
// its part ("newupdate<kind>.part") in the installation, which is removed, or
// a whole package not yet in place, which becomes the one pending package. A
// back-up of the installation cut short beside it is removed, and of the
// earlier back-up set aside and the new one the whole one stays.
void ViZiDorivo::runUpdateScript()
{
    step("update script");
    const QString installation = PlatformPaths::instance().absoluteInstallDir();
    PendingPackage::recover(QStringLiteral("."));
    if (QFileInfo(installation).canonicalFilePath() != QFileInfo(QStringLiteral(".")).canonicalFilePath())
        PendingPackage::recover(installation);
    InstallBackup::recover(installation);
    // The temporaries a cut-short write left beside the program's small files go too.
    SmallFileList::removeTemporaries(QStringLiteral("."));
    removeExportLeftovers();
    UpdateScript::runOnce(QStringLiteral("."));
}

// 4
void ViZiDorivo::startRegisterServer()
{
    step("register server");
    if (MainWindowParts::installed().startRegisterServer)
        registerServer = MainWindowParts::installed().startRegisterServer(this);
    else
        qWarning() << "no register server in this build";
}

// 5
void ViZiDorivo::createFaceStore()
{
    step("face store");
    if (MainWindowParts::installed().createFaceStore)
        MainWindowParts::installed().createFaceStore();
    else
        qWarning() << "no face store in this build";
}

// 6-8
void ViZiDorivo::createEarlyTimers()
{
    gpWPara = nullptr;
    for (int& mask : cameraMasks)
        mask = 0;
    gisTempAlarm = 0;
    logoutTimer = makeTimer(false);
    connect(logoutTimer, &QTimer::timeout, this, &ViZiDorivo::TimerLogout);
    screenOffTimer = makeTimer(false);
    connect(screenOffTimer, &QTimer::timeout, this, &ViZiDorivo::TimerLCD);
    for (bool& latch : inputLatch)
        latch = false;
    splash(75, QStringLiteral("加载数据..."));
    gpWarnBox = new WarnBox(nullptr);
}

// 9: each database must be there with its table; a missing or damaged one
// is restored from its default copy, and the PC is rebooted once for it, but
// only once the reboot marker is on the disk: without it every start would
// ask again. A database that stays unusable (its default copy missing too),
// a restore or a marker the disk refuses (full, read-only, an I/O error)
// reboot nothing more: the monitor stays up with detection stopped, the
// clamp interlock on and the database message shown. So does a database
// held by another process or that cannot be read or opened, which is left
// as it is: a failed read is no damage.
void ViZiDorivo::openDatabases()
{
    step("databases");
    // Before PARAM.db or a template is read: a parameter-group restore or
    // backup, or a roll-over of the record, cut short by a kill or a power
    // loss, is completed or undone.
    swapOutcome = ParaGroupSwap::recover(QStringLiteral("."));
    DatabaseArchive::recover(QStringLiteral("RECORD.db"), QStringLiteral("RECORDNULL.db"),
                             QDir(QStringLiteral("./RECORD")).absolutePath());
    using namespace StartupDatabases;
    QStringList restored;
    QStringList notRestored;
    QStringList refusedByDisk;
    QString shownText;
    for (const DatabaseFile* db : {&kParam, &kRecord, &kSerial}) {
        const QString text = messageOf(*db);
        // A folder, a link or a device at a companion's name would make a
        // sound store look damaged (or be followed): set aside first. A store
        // that cannot be judged without it is neither restored nor rebooted
        // for; detection stays stopped with the clamp interlock on.
        QString oddCompanion;
        if (!OddCompanions::setAside(QLatin1String(db->file), &oddCompanion)) {
            qCritical().noquote() << oddCompanion << "-" << db->file
                                  << "is not checked or restored; detection stays stopped with the clamp interlock on";
            stopForDatabase(text);
            continue;
        }
        const Check found = check(QLatin1String(db->file), QLatin1String(db->table));
        if (found == Check::Usable)
            continue;
        if (found == Check::InUse || found == Check::Unreadable) {
            // Held by another process, or not to be read or opened however
            // often it is looked at: no damage. Nothing is moved or restored
            // and the PC is not rebooted for it; the monitor stays up with
            // detection stopped and the clamp interlock on until it is
            // started again.
            qCritical().noquote() << db->file
                                  << (found == Check::InUse ? "is held by another process" : "cannot be read")
                                  << "- it is not restored, detection stays stopped";
            stopForDatabase(text);
            continue;
        }
        qCritical().noquote() << db->file << "is missing or unusable; it is restored from" << db->defaultCopy;
        gpWarnBox->setText(text);
        gpWarnBox->exec();
        if (shownText.isEmpty())
            shownText = text;
        const Restore outcome = restore(*db);
        if (outcome == Restore::Restored && isUsable(QLatin1String(db->file), QLatin1String(db->table))) {
            restored << QLatin1String(db->file);
            continue;
        }
        notRestored << QLatin1String(db->file);
        if (outcome == Restore::NotWritten)
            refusedByDisk << QLatin1String(db->file);
        stopForDatabase(text);
    }
    QString markerError;
    if (restored.isEmpty() && notRestored.isEmpty()) {
        clearRebootMarker();
    } else if (rebootAlreadyTried()) {
        qCritical().noquote() << "restored:" << restored.join(QLatin1Char(' ')) << "not restored:"
                              << notRestored.join(QLatin1Char(' '))
                              << "after a restore reboot already took place: no further reboot";
    } else if (!refusedByDisk.isEmpty()) {
        // A reboot cannot make the disk take the copy: it would only come
        // back here, start after start.
        qCritical().noquote() << "the disk refused the restore of" << refusedByDisk.join(QLatin1Char(' '))
                              << "- no reboot is asked for; detection stays stopped with the clamp interlock on";
    } else if (!markReboot(restored, notRestored, &markerError)) {
        qCritical().noquote() << markerError
                              << "- the reboot marker is not known to be on the disk: no reboot is asked for; "
                                 "detection stays stopped with the clamp interlock on";
        stopForDatabase(shownText);
    } else {
        SystemPort& port = SystemPort::instance();
        port.exec(QStringLiteral("sync"), {});
        port.exec(QStringLiteral("reboot"), {});
    }

    // A store that cannot be opened, however often it is tried, is not read
    // or written: detection stays stopped with the clamp interlock on.
    const auto openFor = [this](const DatabaseFile& db) {
        QSqlDatabase opened = openStore(db);
        if (!opened.isOpen())
            stopForDatabase(messageOf(db));
        return opened;
    };
    paramDb = openFor(kParam);
    paramQuery = QSqlQuery(paramDb);
    recordDb = openFor(kRecord);
    serialDb = openFor(kSerial);
    serialQuery = QSqlQuery(serialDb);
}

// 10-11
// A store that cannot serve the cycle: detection stays stopped with the
// clamp interlock on, the first such store's message on screen.
void ViZiDorivo::stopForDatabase(const QString& text)
{
    databaseFault_ = true;
    if (databaseFaultText_.isEmpty())
        databaseFaultText_ = text;
}

void ViZiDorivo::loadParameters()
{
    step("parameters");
    gpWPara = new WizardPara;
    if (!gpWPara->LoadDatafromFile()) {
        // A row that could not be read keeps factory values, which would
        // judge the cycle by settings no one made (a step switched off, a
        // delay): detection stays stopped with the clamp interlock on, the
        // stores as they are, until a start reads them whole.
        qCritical() << "the parameters could not be read completely; detection stays stopped with the clamp interlock on";
        stopForDatabase(messageOf(StartupDatabases::kParam));
    }
    gpWParaBak = new WizardPara;

    gisUseStatistics = gpWPara->p(152);
    currentDetect = gpWPara->p(116) == 1 ? 0 : 1;
    gTempNum = gpWPara->p(118);
    gPicNumNG = gpWPara->p(119);
    gPicNumOK = gpWPara->p(120);
    gisCOM = gpWPara->p(161);
    gisGrayHue = gpWPara->p(163);
    gisColor = gpWPara->p(162);
}

// 13
void ViZiDorivo::createSharedDialogs()
{
    step("shared dialogs");
    gpChooseBox = new ChooseBox(nullptr, 750, 370);
    gpNumPad = new NumberInput(nullptr);
    gpNumCharPad = new NumCharInput(nullptr);
    // A pad someone deleted is replaced at once by a new one without parent.
    padRebuild_[0] = connect(gpNumPad, &QObject::destroyed, [] { gpNumPad = new NumberInput(nullptr); });
    padRebuild_[1] = connect(gpNumCharPad, &QObject::destroyed, [] { gpNumCharPad = new NumCharInput(nullptr); });
}

// 14: a stored alarm's outputs are on from the board's first word on.
void ViZiDorivo::createIoLink()
{
    step("IO link");
    storedAlarm_ = alarmStore.load();
    gpControlIO = new ControlPort(nullptr, storedAlarm_.alarm ? restoredAlarmOutputs(storedAlarm_) : 0);
    gpControlIO->setClampGuard(&clampGuard);
    // The link outlives a window built again (tests): the handler checks.
    gpControlIO->setStallEndHandler([window = QPointer<ViZiDorivo>(this)] {
        if (window)
            window->stallEnded();
    });
    gpControlIO->IOSetOut(0, 1);
    gpControlIO->IOFlashOut();
    splash(80, QStringLiteral("查找相机,获取图像..."));
}

// 19-20
void ViZiDorivo::createScreens()
{
    step("screens");
    shownCamera = numCamera == 1 ? 0 : numCamera;
    splash(80, QStringLiteral("加载应用界面..."));

    MainWindowParts& parts = MainWindowParts::installed();
    auto make = [this](const std::function<QWidget*(ViZiDorivo*)>& maker, const char* what) -> QWidget* {
        if (!maker) {
            qWarning() << "no" << what << "in this build";
            return nullptr;
        }
        return maker(this);
    };
    ioStrip = new IOStatusWidget(this);
    menuBar = new IndexButton(this);
    roiEditor = new DrawROIWidget(this, editorLink_.get());
    settingsScreen = make(parts.createSettingsScreen, "settings screen");
    helpScreen = make(parts.createHelpScreen, "help screen");
    cameraSlotScreen = make(parts.createCameraSlotScreen, "camera-slot screen");
    ioNameScreen = make(parts.createIoNameScreen, "terminal-function screen");
    createZoomControls();
    hardwareScreen = make(parts.createHardwareScreen, "hardware screen");
    gpPasswordBox = new PasswordBox(nullptr);
    for (QWidget* screen : {helpScreen, settingsScreen, static_cast<QWidget*>(roiEditor), cameraSlotScreen,
                            ioNameScreen, hardwareScreen}) {
        if (screen)
            screen->hide();
    }
    ChangeCammer();
}

void ViZiDorivo::createZoomControls()
{
    panX = 0.0;
    panY = 0.0;
    zoom = 1.0;
    for (int i = 0; i < 7; ++i) {
        static const int kPicture[7] = {5, 0, 6, 1, 2, 3, 4};
        const QPixmap* picture = gpPixmapMove[kPicture[i]];
        zoomButtons[i] = new ColorButton(picture ? *picture : QPixmap(), this);
        zoomButtons[i]->setGeometry(5, 300 + 75 * i, 70, 70);
        zoomButtons[i]->hide();
    }
    using Slot = void (ViZiDorivo::*)();
    static const Slot kAction[7] = {&ViZiDorivo::MEnlargeScale, &ViZiDorivo::MRecovery, &ViZiDorivo::MReductionScale,
                                    &ViZiDorivo::SlotMoveT,     &ViZiDorivo::SlotMoveB, &ViZiDorivo::SlotMoveL,
                                    &ViZiDorivo::SlotMoveR};
    for (int i = 0; i < 7; ++i) {
        if (i != 1)
            zoomButtons[i]->SetRepeat(); // all but the reset repeat while held
        connect(zoomButtons[i], &QPushButton::clicked, this, kAction[i]);
    }
    zoomTimer = makeTimer(false);
    connect(zoomTimer, &QTimer::timeout, this, &ViZiDorivo::MTimerScale);
}

// 21: result pictures, templates and originals of every camera and detection
// 1-8; a picture save cut short left its temporary in its folder.
void ViZiDorivo::createPictureFolders()
{
    step("picture folders");
    for (int c = 0; c < numCamera; ++c) {
        for (int d = 0; d < 8; ++d) {
            const PictureFolder pictures[] = {PictureFolder::result(c, d, 0), PictureFolder::result(c, d, 1),
                                              PictureFolder::original(c, d)};
            for (const PictureFolder& folder : pictures) {
                if (folder.ensureExists())
                    folder.removeUnfinished();
            }
            const QString templates = QStringLiteral("./cammer%1%2").arg(c + 1).arg(d + 1);
            if (!QDir(templates).mkpath(QStringLiteral(".")))
                qCritical().noquote() << "picture folder" << templates << "cannot be created";
        }
    }
}

// 22
void ViZiDorivo::createCycleTimers()
{
    step("cycle timers");
    runTimer = makeTimer(true);
    connect(runTimer, &QTimer::timeout, this, &ViZiDorivo::Run);
    inputWatchdogTimer = makeTimer(false);
    connect(inputWatchdogTimer, &QTimer::timeout, this, &ViZiDorivo::InCheck);
    drawHintTimer = makeTimer(false);
    connect(drawHintTimer, &QTimer::timeout, this, &ViZiDorivo::SlotDrawHint);
    for (int k = 0; k < 8; ++k) {
        countdownTimers[k] = makeTimer(false);
        connect(countdownTimers[k], &QTimer::timeout, this, [this, k] { countdownTick(k); });
    }
}

// 23: the result-picture hand-over buffers of every camera, for the
// detections in use.
void ViZiDorivo::allocatePictureBuffers()
{
    step("picture buffers");
    for (int c = 0; c < numCamera; ++c) {
        int width = 0;
        int height = 0;
        cameraPictureSize(c, &width, &height);
        AllocateFailImages(c, width, height, gDNum);
    }
}

// 24
void ViZiDorivo::startPictureWriter()
{
    step("picture writer");
    // A window built again in this process takes the writer over: two writers
    // would race for the same hand-over slots.
    stopPictureWriter();
    gpSaveFialImageThread = new SaveFialImageThread;
    gpSaveFialImageThread->start(QThread::InheritPriority);
}

void ViZiDorivo::stopPictureWriter()
{
    // The writer's destructor stops the thread and waits for it, so nothing
    // runs on it while the process ends.
    delete gpSaveFialImageThread;
    gpSaveFialImageThread = nullptr;
}

// 25
void ViZiDorivo::createResultTimers()
{
    showTimer = makeTimer(false);
    connect(showTimer, &QTimer::timeout, this, &ViZiDorivo::TimerShow);
    ngPulseTimer = makeTimer(false);
    connect(ngPulseTimer, &QTimer::timeout, this, &ViZiDorivo::OutTimerOutNG);
    closePulseTimer = makeTimer(false);
    connect(closePulseTimer, &QTimer::timeout, this, &ViZiDorivo::OutTimerNotAllowClose);
    ejectorPulseTimer = makeTimer(false);
    connect(ejectorPulseTimer, &QTimer::timeout, this, &ViZiDorivo::OutTimerNotAllowThimble);
    temperatureCheckTimer = makeTimer(false);
    connect(temperatureCheckTimer, &QTimer::timeout, this, &ViZiDorivo::CheckTemp);
    temperatureCheckTimer->start(5000);
    alarmResetTimer = makeTimer(false);
    connect(alarmResetTimer, &QTimer::timeout, this, &ViZiDorivo::SlotResetAlarm);
}

// 26-27
void ViZiDorivo::startRecordRotation()
{
    step("record rotation");
    for (const char* folder : {"./RECORD", "./ResStatistics"}) {
        if (!QDir().mkpath(QLatin1String(folder)))
            qCritical() << "folder" << folder << "cannot be created";
    }
    recordFolder = QDir(QStringLiteral("./RECORD"));
    dateTimer = makeTimer(false);
    connect(dateTimer, &QTimer::timeout, this, &ViZiDorivo::SlotCheckDate);
    SmallFile::removeOrphanTemporaries(QStringLiteral("time.txt"));
    recordDate = RecordFiles::readRecordDate(QStringLiteral("time.txt"));
    if (recordDate.isEmpty()) {
        recordDate = Clock::instance().now().date().toString(QStringLiteral("yyyy-MM-dd"));
        qInfo().noquote() << "time.txt missing or unreadable; the operation record starts with" << recordDate;
        SmallFile::write(QStringLiteral("time.txt"), recordDate.toLatin1());
    }
    SlotCheckDate();
}

// 28
void ViZiDorivo::startStatistics()
{
    if (!gisUseStatistics)
        return;
    step("statistics");
    if (MainWindowParts::installed().startStatistics)
        MainWindowParts::installed().startStatistics();
    else
        qWarning() << "no hourly statistics in this build";
}

// The engines are trained (camera views): the pool rehearses one alignment
// of every camera while the start-up goes on. While it works the IO board
// is served, so its thread starts now rather than after the window is
// built; the board gets the word with the clamp interlock on (IO link).
void ViZiDorivo::startWarmUp()
{
    if (!inspectsOnPool() || !warmUp_.start(inspectionPool(), cameraViews, numCamera))
        return;
    step("first-time work of the inspection");
    gpControlIO->InitIOThread();
}

// Detection starts only after the first-time work. The window handles no
// event before it is ready (as in the rest of its construction); it keeps
// the IO thread's heartbeat while it waits.
void ViZiDorivo::finishWarmUp()
{
    warmUp_.wait([] { gpControlIO->updateThreadProtectTiming(); });
}

// 29-30
void ViZiDorivo::startDetection()
{
    step("detection started");
    // What the machine did while the monitor was down is unknown: the clamp
    // stays on until a mould check on frames taken from now on passes. A
    // stored alarm holds it from here on; without one the mould is checked at
    // once.
    const AlarmStore::State stored = storedAlarm_;
    clampGuard.startUp(Clock::instance().monotonicMs(), stored.alarm, stored.cameras);
    StartDetect();
    gpControlIO->IOSetOut(0, 1);
    gpControlIO->IOFlashOut();
    manualRun = false;
    for (bool& flag : ngOutputFlags)
        flag = false;
    manualRequest = gDNum;
    installEventFilter(this);
    gpWarnBox->hide();
    if (stored.alarm)
        restoreAlarm(stored);
    else
        checkMouldAtOnce("start-up");
}

// 31
void ViZiDorivo::startTimers()
{
    runTimer->start(5);
    // Every change of the published output word runs the cycle again at once
    // and refreshes the lamps.
    connect(gpControlIO, &ControlPort::sigIOChange, this, [this] {
        runTimer->start(1);
        if (ioStrip)
            ioStrip->update();
    }, Qt::QueuedConnection);
    connectCycle();
    dateTimer->start(60000);
}

// 32-37
void ViZiDorivo::finishStartup()
{
    InsertRecord(tr_id(150).arg(numCamera));
    const QString swapLine = swapOutcome.recordLine();
    if (!swapLine.isEmpty())
        InsertRecord(swapLine.simplified());
    const bool swapUnfinished = swapOutcome.kind == ParaGroupSwap::Outcome::Unfinished;
    swapOutcome = ParaGroupSwap::Outcome();
    // Parameter rows that could not be read are on the record and shown.
    const QStringList paramNotes = ParamRows::loadNotes();
    for (const QString& note : paramNotes)
        InsertRecord(note);
    fpsTimer = makeTimer(false);
    connect(fpsTimer, &QTimer::timeout, this, &ViZiDorivo::SlotFPS);
    fpsTimer->start(1000);
    cycleTime = 0;
    lastCycleStart = tenthsNow();
    gisRunWTD = true;
    CountRead();
    CameraSetSpeed();
    if (gpWPara->p(121) > 0)
        screenOffTimer->start(gpWPara->p(121) * 1000);

    gpWarnBox->setParent(this, gpWarnBox->windowFlags());
    gpChooseBox->setParent(this, gpChooseBox->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    gpNumPad->setParent(this, gpNumPad->windowFlags());
    gpNumCharPad->setParent(this, gpNumCharPad->windowFlags());
    gpPasswordBox->setParent(this, gpPasswordBox->windowFlags());

    if (databaseFault_) {
        // A database could not be restored: no inspection, closing blocked,
        // the message stays up.
        step("stopped: database missing");
        detectState = 3;
        holdClamp(ClampGuard::DatabaseFault);
        gpWarnBox->setText(databaseFaultText_);
        gpWarnBox->show();
    } else if (swapUnfinished) {
        // A restore the start could not complete: the parameters and
        // templates just read may be of two groups. No inspection, closing
        // blocked, the message stays up until the next start completes it.
        step("stopped: parameter group restore unfinished");
        detectState = 3;
        holdForUnfinishedGroupSwap();
        gpWarnBox->setText(swapLine);
        gpWarnBox->show();
    } else if (!paramNotes.isEmpty()) {
        gpWarnBox->setText(paramNotes.join(QLatin1Char('\n')));
        gpWarnBox->show();
    }
    // A database fault already holds the clamp and says so.
    holdForUnreadableRegions(!databaseFault_);
    showUpdateOutcome();
    step("ready");
}

WarnBox* ViZiDorivo::showUpdateOutcome()
{
    if (!updateNotice_)
        updateNotice_ = std::make_unique<UpdateOutcomeNotice>(this, [this](const QString& line) { InsertRecord(line); });
    return updateNotice_->show(QStringLiteral("."));
}

WarnBox* ViZiDorivo::updateOutcomeBox() const
{
    return updateNotice_ ? updateNotice_->box() : nullptr;
}
