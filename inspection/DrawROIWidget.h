#pragma once
// The region editor: the 240-px column of buttons and choosers that the main
// window lays over the right (or left) screen edge while the camera views
// are edited (showState 3) or an alarm is being cleared (showState 2). It
// chooses what the views show (gSource), which camera and detection are
// shown and edited and which drawing mode the views' touch handlers apply;
// it deletes regions, browses, adds and deletes templates, re-checks or
// switches a detection off to clear an alarm, and saves the edited regions
// and re-trains when the operator leaves.
//
// DrawROIWidget.cpp: the column, its pages, opening and leaving, the source,
// camera and detection choosers. DrawROIWidgetEdit.cpp: drawing modes,
// deleting, re-check and "Don't Detect". DrawROIWidgetTemplates.cpp:
// template capture and browsing, record pictures. DrawROIWidgetSave.cpp:
// saving the regions and re-training.

#include "widgets/TextSlot.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <deque>
#include <vector>
#include <utility>

class CammerWidget;
class ColorButton;
class ComboBox;
class PasswordDialog;
class RegionEditorHost;
class ViZiDorivoBase;

class DrawROIWidget : public QWidget {
    Q_OBJECT
public:
    explicit DrawROIWidget(ViZiDorivoBase* window, RegionEditorHost* host = nullptr);
    ~DrawROIWidget() override;

    void setHost(RegionEditorHost* host) { host_ = host; }
    RegionEditorHost* host() const { return host_; }

    // The column: every control is a button of this size and style (or a
    // chooser of the same size), stacked 1 px apart.
    static constexpr int kColumnWidth = 240;
    static constexpr int kControlHeight = 81;
    static constexpr int kButtonStyle = 4;
    static constexpr int kControls = 21;
    // Choosers: the font of their texts, and the width of their arrow.
    static constexpr int kChooserPixelSize = 33;
    static constexpr int kChooserPixelSizeJapanese = 21;
    static constexpr int kChooserArrow = 40;
    static QSize controlSize() { return QSize(kColumnWidth, kControlHeight); }
    // The places of the column's texts: the captions of its buttons.
    static TextSlots textSlots();

    // Detection edited when the editor opens outside the alarm state, by
    // machine mode (parameter 170), the cycle's detection, parameters 110,
    // 172 and 102 and the number of detections.
    static int openingDetection(int mode, int current, int twoSame, int mouldSide, int detect0, int detections);

    // Opens the editor (every caller passes false).
    void Reset(bool toDrawing);
    // Leaves: showState 0, selections ended, menu bar shown, panel hidden.
    void Restart();
    // Selects item s of the source chooser (its slot follows on a change).
    void setSource(int s);
    // Refills the detection chooser with n ordinal items.
    void ChangeDetectNum(int n);
    // Every text again in the current language (gLan).
    void retranslate();

    // Cameras whose engine is still to be re-trained after a save (it runs
    // step by step on the event loop).
    bool trainingPending() const { return !trainingQueue_.empty(); }
    // Runs at once what is still queued for `camera` (all cameras when
    // negative): called before an inspection uses that camera's engine.
    void trainNow(int camera);

    // Controls, top to bottom.
    ColorButton* switchSideButton = nullptr;
    ComboBox* sourceBox = nullptr;
    // The camera chooser; a camera view picked by touch in the alarm's live
    // image sets it to its camera.
    ComboBox* cameraBox = nullptr;
    ComboBox* detectBox = nullptr;
    ColorButton* returnButton = nullptr;
    ColorButton* pageButton = nullptr;
    ColorButton* rectButton = nullptr;
    ColorButton* circleButton = nullptr;
    ColorButton* polygonButton = nullptr;
    ColorButton* handButton = nullptr;
    ColorButton* copyButton = nullptr;
    ColorButton* deleteButton = nullptr;
    ColorButton* deleteAllButton = nullptr;
    ColorButton* noCheckButton = nullptr;
    ColorButton* reCheckButton = nullptr;
    ColorButton* helpButton = nullptr;
    ColorButton* autoChangeButton = nullptr;
    ColorButton* previousButton = nullptr;
    ColorButton* nextButton = nullptr;
    ColorButton* deleteTempButton = nullptr;
    ColorButton* addTempButton = nullptr;

    int drawingPage = 0;          // 0 template page, 1 drawing page
    bool leftSide = false;        // the column sits at the left screen edge
    bool firstTemplateView = false;
    bool retrainPending[8] = {};  // per camera: templates or regions changed, engine to re-train

public slots:
    void SlotShowHide();
    void SlotReturn();
    void SlotChangeSource(int s);
    void SlotChangeCamera(int c);
    void SlotChangeDetect(int d);
    void SlotChangeOp();
    void SlotCopyArea();
    void SlotDrawHand();
    void SlotDrawRect();
    void SlotDrawCircle();
    // The polygon button. While a polygon is being drawn it ends the copy
    // and free-hand modes and closes the polygon on the shown camera view.
    void SlotDrawPloygn();
    void SlotDeleteROI();
    void SlotDeleteAllROI();
    void SlotTempLast();
    void SlotTempNext();
    void SlotTempDeleteCur();
    void SlotTempDeleteAll();
    void SlotNoCheckCur();
    void SlotAddTemp();
    void SlotReCheck();
    void SlotHelp();
    void SlotAutoChange();
    void SlotTimerAutoC();
    void SlotChangePage();
    // Saves the edited regions of every changed camera and re-trains; false
    // when a camera's regions could not be stored (the operator was told,
    // naming it; no camera was saved, the edit copies are kept and the live
    // copies are unchanged). The button that needed the save then stops.
    bool SlotSaveData();
    void LoadPic();
    void GetTempTIme(int c, int d, int n);

private:
    ColorButton* addButton(int textId, void (DrawROIWidget::*slot)());
    ComboBox* addChooser();
    void fillChoosers();
    // The shown view, when shownCamera is one camera with a view.
    CammerWidget* shownView() const;
    CammerWidget* view(int c) const;
    bool alarmState() const;
    // Drawing and deleting act on one camera of the template source only.
    CammerWidget* editableView() const;
    // Ends any selection on the shown view of the template source and sets
    // the drawing mode (freeHand: 0 or 1, negative unchanged); false when
    // nothing can be drawn now.
    bool startDrawing(int mode, int freeHand, int polygonText);
    // Every view's edit copy (and masks) from its live copy.
    void copyLiveToEdit();
    void selectSource(int s);
    void showTemplate(CammerWidget& v);
    void browse(int step);
    void endSelections();
    void message(int textId) const;
    bool ask(const QString& text) const;
    // Access to a protected action: with parameter protectParam set and no
    // password protection (114) the action's own password dialog, otherwise
    // the login level.
    bool accessGranted(int protectParam, PasswordDialog*& dialog);
    // After a re-check in the alarm's live image the column follows the
    // first NG camera from c on; once the alarm is over the views show the
    // inspection again.
    void followAlarm(int c);
    // Lowest free template slot of detection d, or the slot of the oldest
    // replaceable file when the library is full; -1 when there is none.
    int templateSlotFor(CammerWidget& v, int d);
    bool saveCameras(const std::vector<int>& cameras);
    void queueTraining(int c);
    void trainNext();

    ViZiDorivoBase* window_;
    RegionEditorHost* host_;
    std::deque<std::pair<int, int>> trainingQueue_; // (camera, detection)
    bool trainingScheduled_ = false;
};
