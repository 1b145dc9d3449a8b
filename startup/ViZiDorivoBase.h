#pragma once
// The part of the main window that the start-up code and the widget kit rely
// on: database queries, the login level, the current edit, the logout and
// screen-off timers. The main window (mainwindow/ViZiDorivo) derives from it;
// code below the main window reaches it through ViZiDorivoBase::instance(),
// and tests construct this class directly.

#include <QSqlQuery>
#include <QString>
#include <QWidget>

class CammerWidget;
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
    int leftMouldActive = 0;
    int loginLevel = 0;      // 0 none, 1 primary, 2 advanced
    Edit* currentEdit = nullptr;
    QTimer* logoutTimer = nullptr;
    QTimer* screenOffTimer = nullptr;
    int screenOff = 0;       // 1 while the backlight is off
    CammerWidget* cameraViews[8] = {};
    int currentDetection = 0; // detection step that the cycle runs or ran last

    // Appends one line to the operation record (and reports it to the remote
    // monitor). The main window writes RECORD.db; this base only logs it.
    virtual void InsertRecord(const QString& remark);

    // Driver key of the first camera view ("" when there is none).
    virtual QString firstCameraIID() const { return QString(); }

public slots:
    virtual void TimerLogout();
    virtual void TimerLCD();
    virtual void FLushAll();
    virtual void SlotFaceRecognize();

private:
    static ViZiDorivoBase* instance_;
};
