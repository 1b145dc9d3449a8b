#pragma once
// The settings screen: every parameter of the record on five pages that share
// one set of child widgets (a page is the subset made visible). The controls
// show and change the editing copy gpWParaBak only; Confirm (accept) applies
// the whole copy in one step. Built once by the main window, 1800 x 950,
// centred on the display, hidden until the main window opens it.
//
// The controls come from the table of settings/ParamMap. The screen is split
// over WizardParaWidget.cpp (construction, pages, painting, counters),
// WizardParaWidgetApply.cpp (loading, read-back, accept) and
// WizardParaWidgetCamera.cpp (live camera values, simple display, password change),
// WizardParaWidgetIO.cpp (the IO assignment page and terminal functions),
// WizardParaWidgetGroups.cpp (parameter groups, factory reset),
// WizardParaWidgetSystem.cpp (power, language, exit, clock, calibration),
// WizardParaWidgetRecord.cpp (the operation-record page) and
// WizardParaWidgetUpdate.cpp (USB update and export, update download).

#include "settings/ParamMap.h"
#include "settings/SettingsApply.h"
#include "widgets/TextSlot.h"

#include <QDir>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class CheckBox;
class ChooseCaliNumWidget;
class ColorButton;
class ComboBox;
class Edit;
class EditBox;
class IOWidget;
class ModifyTimeWidget;
class QListWidget;
class QListWidgetItem;
class QSqlTableModel;
class QTableView;
class QTimer;
class ViZiDorivo;
class WizardPara;

class WizardParaWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1800;
    static constexpr int kHeight = 950;
    static constexpr int kAutoExposeMs = 2000;

    explicit WizardParaWidget(ViZiDorivo* parent);
    ~WizardParaWidget() override;

    // The places of the screen's texts: page and function buttons, check
    // boxes, edit-box labels and painted headings.
    static TextSlots textSlots();

    int currentPage() const { return page_; }
    // Shows a page without the password check of the page buttons: the
    // record page (5) is opened this way by its button.
    void setCurrentPage(int page)
    {
        page_ = page;
        DoChangePage();
    }
    int selectedCamera() const { return camera_; }
    int simpleDisplay() const { return simpleDisplay_; }

    // The widget of each row of ParamMap::controls() (an EditBox, CheckBox
    // or ComboBox), in the order of the table.
    QWidget* controlAt(int row) const { return controls_[size_t(row)]; }
    QWidget* controlFor(int param) const;
    EditBox* editFor(int param) const;
    CheckBox* checkFor(int param) const;
    ComboBox* comboFor(int param) const;

    // Controls the screen holds beside the parameter table.
    ComboBox* languageBox = nullptr;
    CheckBox* saveOriginalsBox = nullptr;   // "Save all as test images"
    Edit* groupName = nullptr;
    ComboBox* groupSelector = nullptr;
    Edit* newPassword = nullptr;
    Edit* confirmPassword = nullptr;
    QTimer* autoExposeTimer = nullptr;
    QListWidget* dayList = nullptr;          // page 5
    QTableView* recordView = nullptr;        // page 5
    QSqlTableModel* recordModel = nullptr;   // null until the record page fills it
    QDir groupDir;
    // The multiple-detection IO page, a child shown over the screen.
    IOWidget* ioWidget = nullptr;

    // Buttons, by their text id (page buttons 215, 128, 262, 266, 205, Confirm
    // 121, and the buttons of the pages). The system operations, parameter
    // groups, record page, update, network and face dialogs connect theirs.
    ColorButton* button(int textId) const;
    // The face-management button (a face login text, not a common text id).
    ColorButton* faceButton() const;

    // Retrain of templates and shapes after an apply, one view and detection
    // per turn of the event loop so that the cycle and the IO board's
    // heartbeat go on meanwhile. Pending steps, for the tests.
    int pendingRetrainSteps() const { return int(retrainSteps_.size()); }
    // Runs every pending step now, behind the wait dialog: every operation
    // that restarts, powers off or leaves the program, or copies PARAM.db
    // (parameter groups, factory reset, export, update) calls it first, and
    // the main window's FLushAll before it closes the stores.
    void finishRetrain();

    // The first step of accept: every read-back control into gpWParaBak
    // (the camera values were written as they changed).
    void readBack();

    // The mounted USB drive, or "" (FindAU); tests replace it.
    static std::function<QString()> findDrive;
    // The package chosen in a file dialog on the drive, or "" when the
    // dialog was cancelled; tests replace it.
    static std::function<QString(QWidget* parent, const QString& drive)> choosePackage;

    // The label of the "Re-Mold" box (set by the IO assignment page).
    void ResetReCheck1Text(const QString& text);

public slots:
    void SlotToCommon();
    void SlotToCamera();
    void SlotToIO();
    void SlotToAdvance();
    void DoChangePage();
    void ResetTotal();

    void WizardParaInit();
    void accept();

    // Live camera values of the selected camera (gpWParaBak, then the camera).
    void SetExposeTime(int v);
    void SetAdjust(int v);
    void SetSharp(int v);
    void SetContrast(int v);
    void SetGamma(int v);
    void SetDistance(int v);
    void SetTemperature(int v);
    void SetAutoWDR(int v);
    void SlotAutoExposeTime();
    void SlotAutoExposeTimeTimeout();
    void SlotRestoreDefaultSettings();
    void SlotChangeCamera();
    void SlotTuneCamera();
    // Simple display: the selected camera fills the main window and the
    // screen keeps only the controls of its picture.
    void SlotChangeShowMode();

    void ChangePwd();

    // The IO assignment page and the terminal-function screen; nothing of
    // the screen calls them.
    void SlotShowIOWidget();
    void SlotShowCustomIONameWidget();

    // The operation-record page.
    void SlotToRecord();
    void UpdateRecord(QListWidgetItem* item);

    // System operations.
    void SlotShutDown();
    // Face management: enrol, delete and clear faces.
    void SlotToFaceRecognition();
    void SlotToNetwork();
    void SlotChangeLan(int index);
    void SlotExit();
    void SlotClearRecord();
    void SlotModifyTime();
    void SlotCalibration();
    void SlotChangeSysFun(int index);

    // Parameter groups under "./paraGroup" and the factory reset.
    void ParaGroupUpdateList();
    void SlotParaGroupChange(int);
    void SlotParaGroupBackup();
    void SlotParaGroupRestore();
    void SlotParaGroupDelete();
    void SlotRestoreFactorySet();

    // The USB drive: an update package copied into the installation, and
    // the export of the installation onto the drive.
    void SlotUpdateApp();
    void SlotExportData();
    // The update download dialog.
    void SlotToVerion();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void createControls();
    void createButtons();
    ColorButton* addButton(int textId, int x, int y, int w, int h);
    bool shownOnPage(const ParamMap::Control& c) const;
    void paintPage(class QPainter& p);
    void loadCameraBoxes();
    void applyShowMode();
    void closeScreen();
    void queueRetrain(const SettingsApply::Retrain& plan);
    void runRetrainStep();
    ViZiDorivo* window() const;

    std::vector<QWidget*> controls_;         // by row of ParamMap::controls()
    std::vector<std::pair<int, ColorButton*>> buttons_;
    std::unique_ptr<ModifyTimeWidget> timeBox_;
    std::unique_ptr<ChooseCaliNumWidget> calibrationBox_;
    std::vector<std::function<void()>> retrainSteps_;
    bool retrainScheduled_ = false;
    int page_ = 0;
    int camera_ = 0;
    int simpleDisplay_ = 0;
};
