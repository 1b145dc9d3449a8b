// The region editor's column and its pages, opening and leaving it, and the
// choosers of the image source, the camera and the detection.

#include "inspection/DrawROIWidget.h"

#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "inspection/RecordPictures.h"
#include "inspection/RegionEditorHost.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/KitGlobals.h"
#include "widgets/NumCharInput.h"
#include "widgets/NumberInput.h"

#include <QFont>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

namespace {

// The position in this list is the value of gSource: 0 template, 1 live image, 2 NG frames, 3 and
// 4 record pictures. Reordering the texts would break the switches on gSource.
constexpr int kSourceTexts[] = {223, 224, 60, 207, 208};

// Detection names of the detection chooser by machine mode.
QVector<int> detectionNames(int mode)
{
    if (mode == 0)
        return {263, 264};
    if (mode == 1 || mode == 2)
        return {372, 373, 374, 375};
    // Any other mode leaves the detection chooser without items.
    return {};
}

} // namespace

DrawROIWidget::DrawROIWidget(ViZiDorivoBase* window, RegionEditorHost* host)
    : QWidget(window), window_(window), host_(host)
{
    setFixedWidth(kColumnWidth);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(1);
    column->setContentsMargins(0, 0, 0, 0);
    // The column takes the size its layout asks for, so its height follows the controls that
    // SlotChangePage leaves visible.
    column->setSizeConstraint(QLayout::SetFixedSize);

    // Each helper appends to the layout, so the order of these calls is the order on the screen.
    switchSideButton = addButton(41, &DrawROIWidget::SlotShowHide);
    sourceBox = addChooser();
    cameraBox = addChooser();
    detectBox = addChooser();
    returnButton = addButton(42, &DrawROIWidget::SlotReturn);
    pageButton = addButton(52, &DrawROIWidget::SlotChangeOp);
    rectButton = addButton(49, &DrawROIWidget::SlotDrawRect);
    circleButton = addButton(51, &DrawROIWidget::SlotDrawCircle);
    polygonButton = addButton(53, &DrawROIWidget::SlotDrawPloygn);
    handButton = addButton(104, &DrawROIWidget::SlotDrawHand);
    copyButton = addButton(9, &DrawROIWidget::SlotCopyArea);
    deleteButton = addButton(55, &DrawROIWidget::SlotDeleteROI);
    deleteAllButton = addButton(57, &DrawROIWidget::SlotDeleteAllROI);
    noCheckButton = addButton(47, &DrawROIWidget::SlotNoCheckCur);
    reCheckButton = addButton(61, &DrawROIWidget::SlotReCheck);
    helpButton = addButton(111, &DrawROIWidget::SlotHelp);
    autoChangeButton = addButton(212, &DrawROIWidget::SlotAutoChange);
    previousButton = addButton(59, &DrawROIWidget::SlotTempLast);
    nextButton = addButton(62, &DrawROIWidget::SlotTempNext);
    deleteTempButton = addButton(63, &DrawROIWidget::SlotTempDeleteCur);
    addTempButton = addButton(48, &DrawROIWidget::SlotAddTemp);
    // Filled before the connections below exist, so building the column cannot start a change of
    // source, camera or detection.
    fillChoosers();

    connect(sourceBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DrawROIWidget::SlotChangeSource);
    connect(cameraBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DrawROIWidget::SlotChangeCamera);
    connect(detectBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DrawROIWidget::SlotChangeDetect);
    hide();
}

DrawROIWidget::~DrawROIWidget()
{
    // Training still queued is dropped: the views and engines go with the window.
    trainingQueue_.clear();
}

TextSlots DrawROIWidget::textSlots()
{
    // Disp Switching, End Set, View Template / Change Area, Draw Rectangle,
    // Draw Circle, Draw Polygon / End Polygon, Draw Gesture, Copy Current,
    // Del This ROI, Del All ROI, Don't Detect, Re-detected, Help, Live<->Temp,
    // Previous Picture / Template, Next Picture / Template, Delete Temp,
    // Add As Temp.
    TextSlot choosers;
    choosers.where = QStringLiteral("region editor choosers (source, camera, detection)");
    choosers.room.fill(QSize(kColumnWidth - kChooserArrow, kControlHeight));
    // One size per language; the last belongs to index 3, the value of gLan that fillChoosers
    // tests.
    choosers.pixelSize = {kChooserPixelSize, kChooserPixelSize, kChooserPixelSize, kChooserPixelSizeJapanese};
    choosers.ids = {223, 224, 60, 207, 208, 43, 44, 263, 264, 372, 373, 374, 375};
    // Besides the captions set in the constructor, the list holds those swapped in later (50, 33,
    // 559, 560), so they are covered too.
    return {ColorButton::textSlot(QStringLiteral("region editor column buttons"), controlSize(), kButtonStyle,
                                  {41, 42, 52, 50, 49, 51, 53, 33, 104, 9, 55, 57, 47, 61, 111, 212, 59, 559, 62, 560,
                                   63, 48}),
            choosers};
}

ColorButton* DrawROIWidget::addButton(int textId, void (DrawROIWidget::*slot)())
{
    auto* button = new ColorButton(tr_id(textId), this, kButtonStyle);
    button->setFixedSize(controlSize());
    // retranslate finds the caption again through this property; a button without it reads as 0
    // and is skipped there.
    button->setProperty("textId", textId);
    layout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, slot);
    return button;
}

ComboBox* DrawROIWidget::addChooser()
{
    auto* box = new ComboBox(this);
    box->setFixedSize(controlSize());
    box->setItemHeight(kControlHeight);
    layout()->addWidget(box);
    return box;
}

void DrawROIWidget::fillChoosers()
{
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(gLan == 3 ? kChooserPixelSizeJapanese : kChooserPixelSize);
    // Refills a chooser without firing its slot and keeps the selected position. If fewer items
    // remain, the last one is selected: index 4 with 2 items becomes 1. A chooser that was empty
    // has index -1 and stays without a selection.
    auto refill = [&font](ComboBox* box, const QStringList& items) {
        const QSignalBlocker block(box);
        const int index = box->currentIndex();
        box->setFont(font);
        box->clear();
        for (int i = 0; i < items.size(); ++i)
            box->addItem(items[i], i);
        box->setCurrentIndex(std::min(index, int(items.size()) - 1));
    };
    QStringList sources;
    for (int id : kSourceTexts)
        sources << tr_id(id);
    refill(sourceBox, sources);
    QStringList cameras;
    for (int c = 0; c < numCamera; ++c)
        cameras << tr_id(43).arg(c + 1);
    // This extra entry sits at index numCamera, just past the single cameras. view() returns null
    // for it, and only the live image (source 1) accepts it.
    if (numCamera > 1)
        cameras << tr_id(44);
    refill(cameraBox, cameras);
    QStringList detections;
    for (int id : detectionNames(param(170)))
        detections << tr_id(46).arg(tr_id(id));
    refill(detectBox, detections);
}

void DrawROIWidget::ChangeDetectNum(int n)
{
    // The slot does not run, so editDetection keeps its value whatever the chooser now shows. A
    // later fillChoosers, which retranslate and so Reset call, replaces these items again.
    const QSignalBlocker block(detectBox);
    detectBox->clear();
    for (int i = 0; i < n; ++i)
        detectBox->addItem(tr_id(46).arg(tr_id(477 + i)), 0);
}

void DrawROIWidget::retranslate()
{
    for (ColorButton* button : findChildren<ColorButton*>()) {
        const int id = button->property("textId").toInt();
        if (id > 0)
            button->setText(tr_id(id));
    }
    fillChoosers();
    // The loop above gave each button its first caption. The buttons whose text depends on the
    // state are corrected afterwards, so this part must stay behind it.
    if (gSource == 0) {
        previousButton->setText(tr_id(559));
        nextButton->setText(tr_id(560));
    } else {
        previousButton->setText(tr_id(59));
        nextButton->setText(tr_id(62));
    }
    polygonButton->setText(tr_id(window_->drawMode == 2 && !window_->freeHand ? 33 : 53));
    pageButton->setText(tr_id(drawingPage == 1 ? 52 : 50));
}

CammerWidget* DrawROIWidget::view(int c) const
{
    // The limit of 8 guards the array of views as well as numCamera. A view without both region
    // copies counts as absent, so callers may dereference regionStore and regionEdit once the
    // result is not null.
    if (c < 0 || c >= numCamera || c >= 8)
        return nullptr;
    CammerWidget* v = window_->cameraViews[c];
    return v && v->regionStore && v->regionEdit ? v : nullptr;
}

CammerWidget* DrawROIWidget::shownView() const
{
    // Null also when shownCamera is numCamera, the entry that stands for no single camera.
    return view(window_->shownCamera);
}

bool DrawROIWidget::alarmState() const
{
    return window_->showState == 2;
}

int DrawROIWidget::openingDetection(int mode, int current, int twoSame, int mouldSide, int detect0, int detections)
{
    // x*: an even (product) detection whose check is off gives way to the
    // mould detection that follows it.
    auto star = [detect0](int x) { return x % 2 == 0 && detect0 == 0 ? x + 1 : x; };
    // The mould detection of the second pair: 2 normally, 3 when the product check is off.
    const int bothMould = detect0 == 0 ? 3 : 2;
    // With two detections, a product check that is off forces 1; otherwise twoSame forces 0, and
    // without it the cycle's detection stays.
    if (mode == 0)
        return detect0 == 0 ? 1 : twoSame != 0 ? 0 : current;
    if (mode != 1 && mode != 2)
        return current;
    int e = current;
    // Example for mode 1 with detect0 = 0: current 0 and mouldSide 0 give star(0) = 1, while
    // mouldSide 1 gives 3. Current 2 with twoSame 0 and mouldSide 0 goes back to the first pair,
    // star(0) = 1.
    if (current == 0 || current == 1)
        e = mouldSide == 1 ? bothMould : star(current);
    else if ((current == 2 || current == 3) && twoSame == 0)
        e = mouldSide == 0 ? star(current - 2) : star(current);
    else if (current == 2 || current == 3)
        e = mouldSide == 1 ? bothMould : star(current - 2);
    // A result the machine has no detection for falls back to 0, such as 3 when detections is 2.
    return e < 0 || e >= detections ? 0 : e;
}

// ---- pages -----------------------------------------------------------------------

void DrawROIWidget::SlotChangePage()
{
    // Everything but the side switch is hidden first, so each case names only what it shows. Only
    // direct children are taken, because the inner widgets of the choosers must keep their own
    // visibility.
    for (QWidget* control : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (control != switchSideButton)
            control->setVisible(false);
    }
    auto showAll = [](std::initializer_list<QWidget*> controls) {
        for (QWidget* control : controls)
            control->setVisible(true);
    };
    cameraBox->setVisible(numCamera > 1);
    switch (gSource) {
    case 0:
        showAll({detectBox, returnButton, sourceBox, pageButton});
        if (drawingPage == 1) {
            pageButton->setText(tr_id(52));
            showAll({rectButton, circleButton, polygonButton, handButton, copyButton, deleteButton, deleteAllButton});
        } else {
            pageButton->setText(tr_id(50));
            showAll({previousButton, nextButton, deleteTempButton});
            // Switching between template and live image by button is offered only while an alarm
            // is being cleared.
            autoChangeButton->setVisible(alarmState());
        }
        break;
    case 1:
        sourceBox->setVisible(true);
        // In the alarm this page has no return button; outside it, returning is the only action
        // besides the choosers.
        if (alarmState())
            showAll({addTempButton, noCheckButton, helpButton, autoChangeButton, reCheckButton});
        else
            returnButton->setVisible(true);
        break;
    case 2:
    case 3:
    case 4:
        showAll({sourceBox, detectBox, returnButton, previousButton, nextButton});
        addTempButton->setVisible(gSource == 2);
        break;
    default:
        // No source is chosen (gSource is -1 after Restart), so the camera chooser shown above is
        // hidden again.
        cameraBox->setVisible(false);
        break;
    }
    move(leftSide ? 0 : gShowW - kColumnWidth, 0);
    raise();
    update();
}

void DrawROIWidget::SlotShowHide()
{
    leftSide = !leftSide;
    SlotChangePage();
}

void DrawROIWidget::SlotChangeOp()
{
    drawingPage = 1 - drawingPage;
    SlotChangePage();
}

// ---- opening and leaving -----------------------------------------------------------

void DrawROIWidget::Reset(bool toDrawing)
{
    // Each opening starts from the same state: right edge, template page, edit copies taken afresh
    // from the live regions. Edits left over from an earlier session are lost here.
    leftSide = false;
    firstTemplateView = true;
    drawingPage = 0;
    retranslate();
    copyLiveToEdit();
    window_->editDetection = window_->currentDetect;
    // In the alarm the detection of the cycle is kept, since that is the one to be cleared;
    // otherwise openingDetection chooses.
    if (!alarmState())
        window_->editDetection = openingDetection(param(170), window_->currentDetect, param(110), param(172),
                                                  param(102), std::clamp(gDNum, 0, 8));
    // After Restart gSource is -1, so SlotChangeDetect returns at once if this fires it, and
    // editDetection stays as just set.
    detectBox->setCurrentIndex(window_->editDetection);
    selectSource(alarmState() ? 1 : 0);
    // drawingPage is 0 at this point, so one toggle lands on the drawing page.
    if (toDrawing)
        SlotChangeOp();
    show();
    raise();
}

void DrawROIWidget::copyLiveToEdit()
{
    for (int c = 0; c < numCamera; ++c) {
        if (CammerWidget* v = view(c)) {
            *v->regionEdit = *v->regionStore;
            v->BackMask();
        }
    }
}

void DrawROIWidget::selectSource(int s)
{
    // The chooser signals only a real change. Calling the slot directly for an equal index makes
    // the source load again, and in both branches the slot runs once.
    if (sourceBox->currentIndex() == s)
        SlotChangeSource(s);
    else
        sourceBox->setCurrentIndex(s);
}

void DrawROIWidget::setSource(int s)
{
    // Unlike selectSource, this does nothing when s is already selected.
    sourceBox->setCurrentIndex(s);
}

void DrawROIWidget::Restart()
{
    window_->showState = 0;
    // The inspection view runs again: no view keeps a template or an editing
    // source once the column is gone.
    gSource = -1;
    for (int c = 0; c < numCamera; ++c) {
        if (CammerWidget* v = view(c))
            v->DeselectROI();
    }
    if (host_)
        host_->showMenuBar();
    hide();
    // A second pass, because the views are to be refreshed with gSource already -1 and the column
    // already hidden.
    for (int c = 0; c < numCamera; ++c) {
        if (CammerWidget* v = view(c)) {
            v->ShowHideROIPara();
            v->update();
        }
    }
}

void DrawROIWidget::SlotReturn()
{
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    // Selections end on every view before the save, so no region is still being edited when the
    // data is stored.
    for (int c = 0; c < numCamera; ++c) {
        if (CammerWidget* v = view(c)) {
            v->templateShown = 0;
            v->DeselectROI();
            v->ShowHideROIPara();
            v->HotCameraUpdateROI();
        }
    }
    if (host_)
        host_->showIOStrip(true);
    // On failure neither gSource nor showState has changed, so the column stays open and the
    // operator can try again.
    if (!SlotSaveData())
        return; // the operator was told; the edit copy waits on the screen
    // During an alarm, returning leads back to the live image rather than closing the editor;
    // showState stays 2.
    if (alarmState()) {
        selectSource(1);
        return;
    }
    leftSide = false;
    window_->copyPending = false;
    gSource = -1;
    Restart();
    if (gFromTrain) {
        // Cleared before the call, so the way back to training is taken once per request.
        gFromTrain = 0;
        if (host_)
            host_->BackTrain();
    }
}

void DrawROIWidget::SlotHelp()
{
    if (host_)
        host_->showHelp();
}

void DrawROIWidget::SlotTimerAutoC() {}

void DrawROIWidget::SlotAutoChange()
{
    // Needs a single camera on the screen: shownView is null for the entry of all cameras, and the
    // button then does nothing.
    if (!alarmState() || (gSource != 0 && gSource != 1) || !shownView())
        return;
    if (gSource == 1) {
        selectSource(0);
        return;
    }
    selectSource(1);
    // Back in the live image, the timers of the cameras whose result is NG are started again at
    // 1000 ms.
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* v = view(c);
        if (v && v->resultOK == 0 && v->alarmTimer)
            v->alarmTimer->start(1000);
    }
}

// ---- choosers ----------------------------------------------------------------------

void DrawROIWidget::SlotChangeSource(int s)
{
    const int previous = gSource;
    leftSide = false;
    gSource = s;
    window_->copyPending = false;
    // Without a host nobody can authorise the change, so it is refused as well. This test comes
    // before any view is touched, which leaves only gSource and the chooser to put back.
    if (alarmState() && s == 0 && (!host_ || host_->CheckPassword() == 0)) {
        // No template (and so no editing) without authorisation: the
        // previous source stays.
        gSource = previous;
        // With signals on, putting the chooser back would call this slot again.
        const QSignalBlocker block(sourceBox);
        sourceBox->setCurrentIndex(previous);
        qInfo() << "template source refused in the alarm: password not given";
        return;
    }
    if (alarmState() && s != 1 && host_)
        host_->AlarmOutputOff();
    for (int c = 0; c < numCamera; ++c) {
        if (CammerWidget* v = view(c)) {
            v->templateShown = 0;
            v->DeselectROI();
            v->ShowHideROIPara();
        }
    }
    // A reference, so the correction below changes the window's own camera number. With 4 cameras
    // the live image accepts 0..4 and other sources 0..3; a 4 left over from the live image
    // becomes 0.
    int& shown = window_->shownCamera;
    const int top = s == 1 ? numCamera : numCamera - 1;
    if (shown < 0 || shown > top) {
        shown = 0;
        window_->ChangeCammer();
    }
    {
        // Blocked because SlotChangeCamera would call this slot again from inside itself.
        const QSignalBlocker block(cameraBox);
        cameraBox->setCurrentIndex(shown);
    }
    if (host_)
        host_->showIOStrip(s != 0);
    // The general captions come first; the template case below replaces them with its own.
    previousButton->setText(tr_id(59));
    nextButton->setText(tr_id(62));
    CammerWidget* v = shownView();
    const int d = window_->editDetection;
    switch (s) {
    case 0:
        polygonButton->setText(tr_id(53));
        previousButton->setText(tr_id(559));
        nextButton->setText(tr_id(560));
        window_->drawMode = 0;
        // The first visit after Reset takes the live regions once more, which matters when the
        // editor opened on the live image of an alarm. Later visits keep what has been edited.
        if (firstTemplateView) {
            firstTemplateView = false;
            copyLiveToEdit();
        }
        if (v)
            showTemplate(*v);
        break;
    case 1:
        if (alarmState()) {
            for (int c = 0; c < numCamera; ++c) {
                if (CammerWidget* each = view(c))
                    each->alarmBlink = 0;
            }
        }
        break;
    case 2:
        // editDetection indexes the 8 frame lists of the view, so a value outside 0..7 shows
        // nothing new.
        if (v && d >= 0 && d < 8) {
            v->ngFrameShown = 0;
            v->showStill(v->ngFrames[d][0]);
            v->update();
        }
        break;
    case 3:
    case 4:
        // Browsing starts at the first picture, and pictureOK separates source 3 (1) from source 4
        // (0). Both must be set before LoadPic.
        recordPictures().pictureIndex = 0;
        recordPictures().pictureOK = s == 3 ? 1 : 0;
        LoadPic();
        if (v)
            v->update();
        break;
    default:
        break;
    }
    // Last, since the visible buttons depend on the gSource set above.
    SlotChangePage();
}

void DrawROIWidget::SlotChangeCamera(int c)
{
    // The entry of all cameras is valid for the live image only: with 4 cameras, index 4 becomes 3
    // in any other source.
    if (c >= numCamera)
        c = gSource == 1 ? numCamera : numCamera - 1;
    // Catches the -1 of a chooser without a selection, and the -1 from the line above when there
    // are no cameras.
    if (c < 0)
        c = 0;
    window_->shownCamera = c;
    window_->ChangeCammer();
    // Loading the same source again brings the new camera's picture up and sets the chooser to the
    // corrected number.
    SlotChangeSource(gSource);
}

void DrawROIWidget::SlotChangeDetect(int d)
{
    const int shown = window_->shownCamera;
    // The live image has no detection to edit, and neither has the view of all cameras.
    if (shown < 0 || shown >= numCamera || !(gSource == 0 || (gSource >= 2 && gSource <= 4)))
        return;
    window_->copyPending = false;
    const int mode = param(170);
    // In modes 1 and 2 the detections come in pairs, so the lowest bit tells product (0) from
    // mould (1): 2 gives 0 and 3 gives 1.
    const int p = mode == 1 || mode == 2 ? d & 1 : d;
    if (p == 0 && param(116) == 0) {
        message(118);
        // This fires the slot again with d = 1, and that inner call sets editDetection; nothing is
        // left to do here. A refused 2 also ends at 1.
        detectBox->setCurrentIndex(1);
        return;
    }
    // Static, so one of the two hints appears at most once while the program runs; showing either
    // silences both.
    static int sisShowWarn = 1;
    if (sisShowWarn && param(110) != 0) {
        if (p != 0 && param(102) != 0 && mode == 0 && gSource == 0) {
            sisShowWarn = 0;
            message(119);
        } else if (gSource == 0 && (mode == 1 || mode == 2) && d > 1) {
            sisShowWarn = 0;
            message(371);
        }
    }
    // The selection belongs to the old detection, so it ends before editDetection moves on.
    if (CammerWidget* v = shownView())
        v->DeselectROI();
    window_->editDetection = d;
    SlotChangeSource(gSource);
}
