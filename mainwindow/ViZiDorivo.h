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
// ViZiDorivoRecord.cpp, the cycle's slots in ViZiDorivoCycle.cpp.

#include "startup/ViZiDorivoBase.h"

#include <QDir>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

class ColorButton;
class DrawROIWidget;
class IOStatusWidget;
class IndexButton;
class QTimer;
class TcpServer;
struct cameraInfo;

class ViZiDorivo : public ViZiDorivoBase {
    Q_OBJECT
public:
    explicit ViZiDorivo(QWidget* parent = nullptr);
    // Releases what the window holds by value (connections, queries, folder
    // objects); screens, views, timers and global objects are left alone.
    ~ViZiDorivo() override;

    // ---- child objects ----------------------------------------------------
    DrawROIWidget* roiEditor = nullptr;
    IOStatusWidget* ioStrip = nullptr;
    IndexButton* menuBar = nullptr;
    // Screens of the settings layer, created through MainWindowParts
    // (settingsScreen is a member of the base).
    QWidget* helpScreen = nullptr;
    QWidget* cameraSlotScreen = nullptr;
    QWidget* ioNameScreen = nullptr;
    QWidget* hardwareScreen = nullptr;
    QSharedPointer<TcpServer> registerServer;

    QSqlDatabase paramDb;    // connection "dbIn", PARAM.db
    QSqlDatabase recordDb;   // connection "dbRecord", RECORD.db
    QSqlDatabase serialDb;   // connection "dbT", SN.db
    QVector<QRgb>& greyColourTable = greyColorTable;

    // Zoom controls of the full-screen view: magnifier, reset size, reduce,
    // up, down, left, right; mode 0 all hidden, 1 magnifier only, 2 all shown.
    ColorButton* zoomButtons[7] = {};
    int zoomControlsMode = 0;
    int zoomCentreX = 0;
    int zoomCentreY = 0;

    // Operation record: the date of the entries in RECORD.db ("yyyy-MM-dd",
    // kept in "time.txt") and the archive folder "./RECORD".
    QString recordDate;
    QDir recordFolder;

    // ---- timers -------------------------------------------------------------
    QTimer* runTimer = nullptr;
    QTimer* inputTimers[8] = {};
    QTimer* (&countdownTimers)[8] = delayTimers;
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
    int& currentDetect = currentDetection;
    int& side = leftMouldActive;
    int shownDetect = 0;
    bool inputLatch[8] = {};
    int softTrigger = -1;
    int pendingArm = -1;
    int manualRequest = 0;
    bool manualRun = false;
    int immediateRun = 0;
    int cameraMasks[8] = {};
    int (&pictureCodes)[8][8] = resultCode;
    int recheckLeft[8] = {};
    int recheckPending = 0;
    bool ngOutputFlags[4] = {};
    float (&countdown)[8] = delayCountdown;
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

    QString firstCameraIID() const override;

    // Tenths of a second since the epoch, truncated to 32 bits.
    static int tenthsNow();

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

    // The cycle.
    void Run();
    void CheckInput(int input);
    void TimerUp(int detect);
    void InCheck();
    void TimerShow();
    void OutTimerOutNG();
    void OutTimerNotAllowClose();
    void OutTimerNotAllowThimble();
    void CheckTemp();
    void SlotResetAlarm();
    void SlotFPS();
    void StartDetect();
    void ResetRun();
    void CameraSetSpeed();

    // Camera view layout and zoom controls.
    void ChangeCammer();
    void MShowHide(int mode);
    void MTimerScale();
    void SlotDrawHint();

private:
    // Start-up steps, in the order the constructor runs them.
    void step(const char* name);
    void initialiseWindow();
    void runUpdateScript();
    void startRegisterServer();
    void createFaceStore();
    void createEarlyTimers();
    void openDatabases();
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
    void startDetection();
    void startTimers();
    void finishStartup();

    // Creates the view of `info` as camera `numCamera`; counts it when its
    // camera opened, otherwise deletes it. Returns true when counted.
    bool addCameraView(const cameraInfo& info);
    // Size of the picture of camera view `camera`.
    void cameraPictureSize(int camera, int* width, int* height) const;
    QTimer* makeTimer(bool singleShot);
    bool openRecordDb();

    bool databaseFault_ = false;
    QString databaseFaultText_;
    QMetaObject::Connection padRebuild_[2];
};
