#pragma once
// The main window: one full-screen widget that owns every camera view, every
// screen and every timer of the inspection cycle. Its constructor performs
// most of the start-up (databases, parameters, cameras, IO link, screens,
// folders, timers, picture writer, record rotation, detection started); its
// members are the cycle's shared state. Created once by main, kept in gpWin,
// never destroyed while the program runs.
//
// The constructor's steps live in ViZiDorivoStartup.cpp (the camera steps in
// ViZiDorivoCameras.cpp), the operation record and counters in
// ViZiDorivoRecord.cpp. The cycle: trigger and inputs in ViZiDorivoCycle.cpp,
// countdown and algorithm run in ViZiDorivoCountdown.cpp, evaluation, alarm
// and re-check in ViZiDorivoAlarm.cpp, detection states, result display and
// camera supervision in ViZiDorivoStates.cpp.

#include "mainwindow/AlarmStore.h"
#include "mainwindow/CameraInspectionPool.h"
#include "mainwindow/ClampGuard.h"
#include "mainwindow/CycleDeadline.h"
#include "mainwindow/InspectionWarmUp.h"
#include "startup/ViZiDorivoBase.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class ColorButton;
class DrawROIWidget;
class RegionEditorLink;
class IOStatusWidget;
class IndexButton;
class QMouseEvent;
class PasswordDialog;
class QTimer;
class RecordLineQueue;
class TcpServer;
class UpdateOutcomeNotice;
class WarnBox;
struct cameraInfo;

class ViZiDorivo : public ViZiDorivoBase {
    Q_OBJECT
public:
    explicit ViZiDorivo(QWidget* parent = nullptr);
    // Shuts the window's work down first (no timer fires and no camera
    // delivers while the children go), then releases what the window holds
    // by value (connections, queries, folder objects); screens, views and
    // global objects are left alone.
    ~ViZiDorivo() override;

    // ---- child objects ----------------------------------------------------
    IOStatusWidget* ioStrip = nullptr;
    IndexButton* menuBar = nullptr;
    // Screens of the settings layer, created through MainWindowParts
    // (settingsScreen is a member of the base).
    QWidget* helpScreen = nullptr;
    QWidget* cameraSlotScreen = nullptr;
    QWidget* ioNameScreen = nullptr;
    QWidget* hardwareScreen = nullptr;
    // Work the settings screen still has queued for the stores (templates a
    // Confirm left to train): FLushAll runs it before the stores close. Set
    // by the settings screen while it exists.
    std::function<void()> finishSettingsWork;
    QSharedPointer<TcpServer> registerServer;

    QSqlDatabase paramDb;    // connection "dbIn", PARAM.db
    QSqlDatabase recordDb;   // connection "dbRecord", RECORD.db
    QSqlDatabase serialDb;   // connection "dbT", SN.db

    // Zoom controls of the full-screen view: magnifier, reset size, reduce,
    // up, down, left, right (zoomPanelState says which are shown).
    ColorButton* zoomButtons[7] = {};

    // Operation record: the date of the entries in RECORD.db ("yyyy-MM-dd",
    // kept in "time.txt") and the archive folder "./RECORD".
    QString recordDate;
    QDir recordFolder;

    // ---- timers -------------------------------------------------------------
    QTimer* runTimer = nullptr;
    QTimer* inputWatchdogTimer = nullptr;
    QTimer* showTimer = nullptr;
    QTimer* ngPulseTimer = nullptr;
    QTimer* closePulseTimer = nullptr;
    QTimer* ejectorPulseTimer = nullptr;
    QTimer* temperatureCheckTimer = nullptr;
    QTimer* alarmResetTimer = nullptr;
    QTimer* dateTimer = nullptr;
    QTimer* fpsTimer = nullptr;
    QTimer* drawHintTimer = nullptr;
    QTimer* zoomTimer = nullptr;

    // ---- state of the cycle ---------------------------------------------------
    // (currentDetect, side, countdown, countdownTimers, immediateRun and
    // pictureCodes, which the views read too, are members of the base.)
    int shownDetect = 0;
    bool inputLatch[8] = {};
    int softTrigger = -1;
    int pendingArm = -1;
    int manualRequest = 0;
    bool manualRun = false;
    int cameraMasks[8] = {};
    int recheckLeft[8] = {};
    int recheckPending = 0;
    bool ngOutputFlags[4] = {};
    int cycleTime = 0;
    int lastCycleStart = 0;
    bool noInputWarning = false;
    bool cameraWarningHidden = true;
    bool editorRecheck = false;
    bool anyNG = false;
    bool saveOriginals = false;

    // True when a database stayed unusable at start-up (missing, and its
    // default copy too): detection is stopped, the clamp interlock is on and
    // the message stays on screen.
    bool databaseFault() const { return databaseFault_; }

    // A parameter group's restore stopped part-way, neither finished nor
    // undone: until a start completes it the installation may hold template
    // folders and parameters of two groups, which nothing may judge a mould
    // by. The clamp interlock stays on for good (no operator's action ends
    // this hold; the start that completes the restore does). Logged.
    void holdForUnfinishedGroupSwap();

    // How the last installation of an update package ended, when it was
    // refused or could not finish (the installer's record in the
    // installation folder): shown in a box of its own, in the screen's
    // language, without waiting, until the operator confirms it; the
    // confirmation removes the record. Called at the end of the start-up.
    // The box, or nullptr when there is nothing to tell.
    WarnBox* showUpdateOutcome();
    // That box once shown (confirmed or not), else nullptr.
    WarnBox* updateOutcomeBox() const;

    QString firstCameraIID() const override;
    void MenuBarTouched() override;

    // The rule of the clamp interlock; the IO link asks it before every
    // publish that would leave the clamp released.
    ClampGuard clampGuard;
    // The alarm state kept across restarts.
    AlarmStore alarmStore;

    // Tenths of a second since the epoch, truncated to 32 bits.
    static int tenthsNow();
    // Stops and deletes the picture writer the start-up began (at the end of
    // the program, or when a window is built again).
    static void stopPictureWriter();
    // Stops what would run on by itself: every timer of the window and of
    // its children is stopped and cut off, the inspections under way are
    // waited for and the inspection pool's threads end, every camera is
    // stopped and closed, the register server stops. Called when the window
    // goes, before any child is deleted, and at the program's end; the
    // window does no more work afterwards.
    void shutDown();

    // Camera supervision: true when every view's camera is alive (or there is no view).
    bool CameraCheck() const;
    // A view's camera no longer delivers and is not connected.
    void LostCamera() override;
    // Face verification ended with an operator verified: the clamp interlock
    // is released only when nothing else holds it (no alarm, every camera
    // alive, no mould check of this cycle pending, no input warning, not
    // stopped with the clamp held) and the clamp guard allows a release (the
    // cycle's mould check passed, or the operator decided on the record).
    // True when it was released.
    bool ReleaseClampAfterVerification();
    // Region editing requested by the cycle (re-sampling done): with the
    // password (CheckPassword) the editor opens, otherwise detection resumes.
    void CheckArea(int mode);
    // The effective login level: 2 without password protection (parameter
    // 114), otherwise the level after the password box (0 refused).
    int CheckPassword();
    // 1 when the advanced level is held, or given by the password box now;
    // whatever parameter 114 says.
    int CheckRoot() override;
    // Face login is configured and nobody is verified: the operator's slots
    // and the menu bar's buttons do nothing.
    bool faceGateClosed() const;

    // Proposes a region for detection d of the shown camera from what differs
    // between the references of the product check and of the mould check.
    // False when nothing differs or the detection holds its 50 regions.
    bool AutogenerationRegion(int d);
    // Appends every file below path (sub-folders included) to list.
    static void FoundAllFile(QList<QFileInfo>& list, QString path);
    // Sorts list by modification time, oldest first; equal times keep their order.
    static void SortFileByTime(QList<QFileInfo>& list);

signals:
    void changeBtnText();

public slots:
    // Operation record and counters.
    void InsertRecord(const QString& remark) override;
    void ClearRecord();
    void SlotCheckDate();
    void CountRead();
    void CountWrite();
    void FLushAll() override;

    // The cycle: trigger and machine inputs.
    void Run();
    void InCheck();
    void SlotManualTrig(int k);
    void SlotManualTrig0();
    void SlotManualTrig1();
    // Countdown and algorithm run.
    void TimerUp(int detect);
    void TimerUp0() { TimerUp(0); }
    void TimerUp1() { TimerUp(1); }
    void TimerUp2() { TimerUp(2); }
    void TimerUp3() { TimerUp(3); }
    void TimerUp4() { TimerUp(4); }
    void TimerUp5() { TimerUp(5); }
    void TimerUp6() { TimerUp(6); }
    void TimerUp7() { TimerUp(7); }
    void RunAlgorithm(int camera, int k);
    bool inspectAll(int k);
    // The pool the cameras of a step are inspected on (made at its first use).
    CameraInspectionPool& inspectionPool();
    void beginInspection(int camera, int k, int* d, int* p);
    void inspectFrame(CammerWidget& view, int d);
    void judgeInspection(int camera, int d, int p);
    // Evaluation, alarm and re-check.
    void CheckNG();
    void ReCheck();
    // The region editor's re-check button: re-inspects the cameras whose
    // pass flag of the current detection is clear and evaluates them.
    void EditorReCheck();
    void OutTimerOutNG();
    void OutTimerNotAllowClose();
    void OutTimerNotAllowThimble();
    void CheckTemp();
    void SlotResetAlarm();
    // Detection states and result display.
    // The operator starts detection (menu bar): a cycle under way and an
    // alarm end with it, the clamp may be released.
    void OperatorStartDetect();
    // The operator does not check the current detection of `camera` (all
    // cameras when negative) and the others are checked again: the alarm
    // ends when they pass.
    void SkipCheck(int camera);
    // A countdown tick of step k as its timer runs it: never inside a pass or
    // an inspection (it comes again shortly).
    void countdownTick(int k);
    void StartDetect();
    void StopDetect();
    void SetStopDetect();
    void ResetRun();
    void TimerShow();
    void BackTrain();
    // Camera supervision.
    void SlotFPS();
    void CameraSetSpeed();
    // The IO board fell silent (false) or answers again (true).
    void SlotBoardLink(bool alive);

    // Operator access and navigation (menu bar).
    void SlotReturn();
    void SlotSystemPara();
    void SlotAdjustArea();
    void SlotShowAlarmImgae();
    void SlotHelp();
    void SlotShowStatisticsWidget();
    void SlotShowTemperatureChart();
    void SlotStartStop();
    void SlotReTrain();
    // The face login loop: logs a verified operator out (clamp interlock
    // on), then waits (nested event loops) until an operator is verified by
    // face or by password, and releases the clamp interlock through
    // ReleaseClampAfterVerification.
    void SlotFaceRecognize() override;

    // Camera view layout and zoom controls.
    void ChangeCammer() override;
    void MShowHide(int mode);
    void MHideAll();
    void MTimerScale();
    void MEnlargeScale();
    void MRecovery();
    void MReductionScale();
    void MScale(int delta);
    void SlotMove(int dx, int dy);
    void SlotMoveT();
    void SlotMoveB();
    void SlotMoveL();
    void SlotMoveR();
    void SlotDrawHint();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The settings screen or the region editor is open; anyScreenOpen also
    // the camera-slot and the terminal-function screens.
    bool editingScreenOpen() const;
    bool anyScreenOpen() const;
    void openRegionEditor();
    void repaintShownView();

    // Start-up steps, in the order the constructor runs them.
    void step(const char* name);
    void initialiseWindow();
    void runUpdateScript();
    void startRegisterServer();
    void createFaceStore();
    void createEarlyTimers();
    void openDatabases();
    void stopForDatabase(const QString& text);
    void loadParameters();
    void discoverCameras();
    void createSharedDialogs();
    void createIoLink();
    void createCameraViews();
    void askAboutCameraIdentities();
    void createScreens();
    void createZoomControls();
    void createPictureFolders();
    void createCycleTimers();
    void allocatePictureBuffers();
    void startPictureWriter();
    void createResultTimers();
    void startRecordRotation();
    void startStatistics();
    // The inspection's first-time work before detection starts: begun once
    // the engines are trained, waited for (with the IO board served and
    // the clamp interlock on) before detection starts.
    void startWarmUp();
    void finishWarmUp();
    void startDetection();
    void startTimers();
    void finishStartup();

    // Creates the view of `info` as camera `numCamera`; counts it when its
    // camera opened, otherwise deletes it. Returns true when counted.
    bool addCameraView(const cameraInfo& info);
    // Size of the picture of camera view `camera`.
    void cameraPictureSize(int camera, int* width, int* height) const;
    QTimer* makeTimer(bool singleShot);
    // Opens RECORD.db where it is not open; false with the reason in `why`.
    bool openRecordDb(QString* why = nullptr);
    // The lines on their way into RECORD.db (made at the first line).
    RecordLineQueue& recordLines();

    // The cycle's own steps.
    void connectCycle();
    void handleInputEvent(int input);
    // Takes the confirmed input edges the pass can act on, in the order they
    // came; true when edges are left for a later pass.
    bool takeInputEdges(bool busy);
    // The inputs whose rise the cycle answers with the clamp interlock on
    // now (bit i = input i), which the IO thread then switches on itself.
    int clampRiseInputs() const;
    // The inputs whose edges the mould depends on (bit i = input i): they
    // start a cycle, trigger or re-arm the mould check. A full edge queue
    // keeps them before any other's.
    int vitalInputs() const;
    // Edges of vital inputs that a full queue lost anyway, and stops of the
    // whole monitor its sentinel saw: the alarm, with the message and its
    // record line; true when the pass ends here.
    bool answerLostEdges();
    // What the machine did meanwhile is unknown (a lost mould edge, a stop):
    // the alarm of the mould check (pulse mode: the mould checked at once).
    bool answerUnknownMachineTime(const QString& message, const char* why);
    void startCycle();
    bool rearmMouldCheck();
    bool armSteps(int input);
    bool acknowledgeAlarmInputs();
    void collectExternalTrigger();
    bool stepEnabled(int k) const;
    int pairOf(int d) const;
    void saveOriginalPicture(int camera, int d);
    void driveNgOutputs(int camera, int d, int p);
    void enterAlarm(const bool ngCameras[8]);
    // The alarm state on screen: detection stopped, every view in the grid,
    // the other screens closed, the region editor on the live image, the
    // status LEDs.
    void showAlarmState();
    // The record line of an alarm of `cameras` (bit c: camera c).
    QString alarmLine(int cameras) const;
    void clearAlarm(int p);
    void preparePictures(int d, int p, bool ngWritten);
    void flagPictures();
    void boundRegionQueue();
    void runPass();
    void finishPass(int nextPassMs = 100);
    // The clamp interlock on and published, held for `hold`.
    void holdClamp(ClampGuard::Hold hold);
    void syncGuard();
    // True when every camera inspected by step k has a frame fresh enough
    // for it (ClampGuard::frameFresh); polls the others once.
    bool freshFramesFor(int k);
    bool frameCounts(const CammerWidget& view, bool mould) const;
    void restoreAlarm(const AlarmStore::State& stored);
    // The outputs (bit i: output i, 0-2) a restored alarm holds on.
    int restoredAlarmOutputs(const AlarmStore::State& stored) const;
    void checkMouldAtOnce(const char* why);
    // The GUI thread was held up past the IO board's heartbeat limit (called
    // by the IO link wherever the heartbeat is refreshed, before it is): the
    // clamp goes on, a recovery point is set and the mould is checked at once.
    void stallEnded();
    // Cameras whose region store could not be read hold the clamp; `tell`:
    // with a message naming them and a record line.
    void holdForUnreadableRegions(bool tell);
    // The operator's decision ends the alarm without a passed check: the
    // one way it is done. Each decision is on the record where it was made
    // (`decisions` names them for the log).
    void operatorClearsAlarm(const QString& decisions);
    // The operator's decisions in this alarm (bit c: camera c switched off /
    // given the alarm picture as a template / its regions of the step
    // deleted), as one line; empty when he took no camera out.
    QString decisionLine(int skipped, int templated, int deleted) const;
    // The regions camera c's store holds for detection d (negative: the
    // store could not be read, so they are unknown).
    int regionsOf(int camera, int d) const;
    // Camera c was NG in the alarm and held regions of detection d then,
    // and the operator deleted them all in the alarm's editor since.
    bool regionsDeletedInAlarm(int camera, int d) const;
    // Cameras of the alarm that hold regions of detection d now (bit c).
    int camerasWithRegions(int d) const;
    // No camera has regions of mould step d: the step has no result; the
    // operator is told in the screen's language.
    void tellNoRegions(int d);
    // No camera has regions of product step d: told once (until the step
    // has regions again), in the screen's language.
    void tellNoProductRegions(int d, bool pulseMode);
    // The mould check owed after new templates (mouldCheckOwed_) is made
    // once they are learnt, detection runs and the screen is free: no
    // result display, alarm, region editing or settings, no step under way.
    // True when the check was asked for now.
    bool checkOwedMould();
    // The 2 s result display of the current detection begins.
    void startResultDisplay();
    // Templates taken again (gisReTrain) or stored by the automatic update
    // (gisReShape) are learnt by every engine.
    void trainNewTemplates();
    // Runs a pass queued while another one ran.
    void endPass();
    void startTimeout(QTimer* timer, CycleDeadline& deadline, qint64 ms);
    bool timeoutReached(QTimer* timer, CycleDeadline& deadline);

    // Kept across cycle passes.
    int runPasses_ = 0;         // passes since start-up or the last camera loss
    int lastDelay_ = 0;         // delay of the step armed last, tenths
    int externalPictures_ = 0;  // bit c: camera c delivered a picture (external trigger)
    int fpsPhase_ = 0;          // blink phase of the detection LED
    bool boardSilent_ = false;  // the IO board has fallen silent
    bool stoppedBySilence_ = false; // detection was stopped because the board fell silent
    int cycleDepth_ = 0;        // passes and inspections running (nested in modal loops)
    bool runQueued_ = false;    // a pass was asked for while another ran
    bool waitingForFrames_[8] = {}; // step k waits for frames newer than the cycle start and its trigger
    int dontDetect_ = 0;        // bit c: the operator switched camera c off in this alarm ("Don't Detect")
    int alarmHadRegions_ = 0;   // bit c: camera c held regions of the alarm's detection when it began
    int deletionsRecorded_ = 0; // bit c: camera c's regions deleted in this alarm, on the record
    bool checkAtOnce_ = false;  // the pending manual request is a check at once after a recovery
    bool toldNoRegions_ = false; // the message that no camera has regions of a step is up
    bool operatorDecided_ = false; // the next evaluation follows an operator's recorded decision
    // The clamp is held for a mould check on templates taken again and not
    // learnt yet (a pass on the old ones, or re-sampling ended on the mould
    // step without region editing): made once they are learnt and the
    // screen is free (checkOwedMould).
    bool mouldCheckOwed_ = false;
    int productRegionsTold_ = 0; // bit d: the operator was told that no camera has regions of product step d
    QString decisionLine_;      // the next evaluation's cameras taken out by the operator, as a record line
    bool regionQueueFull_ = false;  // region results are being dropped (no report meanwhile)
    std::unique_ptr<CameraInspectionPool> inspectionPool_; // the cameras of a step, inspected at once
    // Whether the cameras of a step are inspected on the pool.
    bool inspectsOnPool() const;
    InspectionWarmUp warmUp_;   // the pool's first-time work, before the first inspection
    // Monotonic deadlines of the cycle's timers: a late timer tick never
    // stretches a delay.
    CycleDeadline countdownEnds_[8];
    CycleDeadline watchdogEnd_;
    CycleDeadline showEnd_;
    CycleDeadline ngPulseEnd_;
    CycleDeadline closePulseEnd_;
    CycleDeadline ejectorPulseEnd_;

    PasswordDialog* stopPassword_ = nullptr; // the password of stopping detection (parameter 143)
    std::unique_ptr<RegionEditorLink> editorLink_;
    bool databaseFault_ = false;
    QString databaseFaultText_;
    // The alarm state the start-up found stored (read before the IO link).
    AlarmStore::State storedAlarm_;
    QMetaObject::Connection padRebuild_[2];
    std::unique_ptr<UpdateOutcomeNotice> updateNotice_;
    RecordLineQueue* recordLines_ = nullptr; // a child of the window
};
