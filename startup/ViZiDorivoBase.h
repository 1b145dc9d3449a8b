#pragma once
// The part of the main window that the start-up code and the widget kit rely
// on: database queries, the login level, the current edit, the logout and
// screen-off timers. The main window (mainwindow/ViZiDorivo) derives from it;
// code below the main window reaches it through ViZiDorivoBase::instance(),
// and tests construct this class directly.

#include <QRgb>
#include <QSqlQuery>
#include <QString>
#include <QVector>
#include <QWidget>

class CammerWidget;
class DrawROIWidget;
class Edit;
class QTimer;

class ViZiDorivoBase : public QWidget {
    Q_OBJECT
public:
    explicit ViZiDorivoBase(QWidget* parent = nullptr);
    ~ViZiDorivoBase() override;

    static ViZiDorivoBase* instance() { return instance_; }

    QSqlQuery paramQuery;    // connection "dbIn", PARAM.db
    QSqlQuery serialQuery;   // connection "dbT", SN.db
    int side = 0;            // machine types 1 and 2: 1 = the next check uses detections 0 and 1, 0 = 2 and 3
    int loginLevel = 0;      // 0 none, 1 primary, 2 advanced
    Edit* currentEdit = nullptr;
    QTimer* logoutTimer = nullptr;
    QTimer* screenOffTimer = nullptr;
    int screenDark = 0;      // 1 while the backlight is off
    CammerWidget* cameraViews[8] = {};
    int currentDetect = 0;   // detection step that the cycle runs or ran last

    // What the camera views read (and the cycle and the region editor write).
    int shownCamera = 0;      // view shown alone; numCamera while all are shown in the grid
    int editDetection = 0;    // detection whose regions and templates are edited and shown
    int drawMode = 0;         // 0 pick and edit, 1 rectangle, 2 polygon, 4 ring
    int showState = 0;        // 0 waiting, 1 result shown, 2 alarm, 3 region editing
    int detectState = 1;      // 1 detecting, 2 re-sampling templates, 3 stopped
    int cyclePhase = 0;       // 1 detecting, 2 detected, 3 waiting
    double panX = 0.0;        // pan (widget pixels) and zoom of the shown camera view
    double panY = 0.0;
    double zoom = 1.0;
    // Zoom controls of the full-screen view: 0 all hidden, 1 magnifier only,
    // 2 all shown; a zoomed view is drag-panned only in 2.
    int zoomPanelState = 0;
    // The widget point of the last press on the shown view, or of the last
    // pan step: the point about which the view zooms.
    int lastPointerX = 0;
    int lastPointerY = 0;
    // The image pixel under the pointer on the shown view.
    int probeX = 0;
    int probeY = 0;
    bool copyPending = false; // the next press on a view copies the selected region there
    bool freeHand = false;    // polygons are drawn free-hand
    DrawROIWidget* roiEditor = nullptr; // the region editor's panel
    QTimer* countdownTimers[8] = {}; // per-detection delay countdown of the cycle
    float countdown[8] = {};         // seconds left per detection
    int immediateRun = 0;            // 1 while the cycle runs the mould check the safety door triggered
    int pictureCodes[8][8] = {};     // per camera and detection: state of the last result picture
    QVector<QRgb> greyColourTable;   // 256 entries, entry i = qRgb(i, i, i)
    QWidget* settingsScreen = nullptr; // the settings screen; while visible the views take gpWParaBak

    // A camera stopped delivering and cannot be reached: the main window
    // switches the clamp interlock on (unless detection is stopped) and shows
    // the warning; this base only logs it.
    virtual void LostCamera();

    // Appends one line to the operation record (and reports it to the remote
    // monitor). The main window writes RECORD.db; this base only logs it.
    virtual void InsertRecord(const QString& remark);

    // Driver key of the first camera view ("" when there is none).
    virtual QString firstCameraIID() const { return QString(); }

    // Lays the camera views out again for shownCamera (one alone, or all in
    // the grid). Nothing here.
    virtual void ChangeCammer() {}

    // The operator pressed a camera view: the menu bar stays for two more
    // minutes and, while waiting or showing a result, comes up. Nothing here.
    virtual void MenuBarTouched() {}

    // 1 when the advanced login level is held; the main window also offers
    // the password box first. The settings screen asks it before its IO and
    // Advance pages.
    virtual int CheckRoot() { return loginLevel == 2 ? 1 : 0; }

public slots:
    virtual void TimerLogout();
    virtual void TimerLCD();
    virtual void FLushAll();
    virtual void SlotFaceRecognize();

private:
    static ViZiDorivoBase* instance_;
};
