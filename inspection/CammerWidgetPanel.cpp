// The parameter panel of the selected region: three sliders for its words,
// the function button, the switch of the packed words, the output chooser,
// the part and size buttons and the move buttons. A slider change is written
// into the edit copy at once and the engine previews the region with it.

#include "inspection/CammerWidget.h"

#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "inspection/RegionParaTable.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/Slider.h"

#include <QLabel>
#include <QtDebug>

#include <algorithm>

using namespace RegionParaTable;

namespace {

constexpr int kParamOwnWords = 149;   // every region keeps its own filter size and area
constexpr int kParamOutputs = 134;    // regions of detection 0 choose their NG output
// These heights serve only the fit test and the fallback position in placePanel. The rows
// themselves are laid out with kRowStep and kRowHeight, so a change there needs a matching change
// here.
constexpr int kTallPanel = 204;
constexpr int kShortPanel = 102;
constexpr int kBottomBand = 70;


bool functionButtonShown()
{
    for (int n : {146, 147, 148, 175, 176, 177, 178, 179, 160})
        if (param(n) != 0)
            return true;
    return false;
}

// A QRect built from two points includes both corners, so 400 to 423 is 24 wide. That is why
// callers pass top + height - 1 as the bottom.
QRect fromCorners(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

bool CammerWidget::GetFuncInitParam(int code, int& wordB, int& wordC, int& wordA)
{
    // Without the settings the three words are left as the caller set them, so callers must
    // initialise them.
    if (!gpWPara)
        return false;
    return defaultWords(*gpWPara, code, wordB, wordC, wordA);
}

void CammerWidget::resetSlider(int word, int function)
{
    Slider* slider = word == WordA ? minWHSlider : word == WordB ? sensitivitySlider : areaSlider;
    const int s = CammerSingleton::slot(editDetectionIndex(), selectedRoi);
    const int value = word == WordA ? regionEdit->minWH[s] : word == WordB ? regionEdit->sensitivity[s]
                                                                           : regionEdit->area[s];
    // The range and the shown part depend on paraSwitched, so that flag must be set before this
    // call. The selected region must be valid as well, since it is used as an index unchecked.
    const SliderSpec range = RegionParaTable::slider(function, Word(word), paraSwitched);
    slider->Reset(range.minimum, range.maximum, 1, shownValue(value, range.part), tr_id(range.caption));
}

void CammerWidget::placePanel(bool stacked)
{
    const int d = editDetectionIndex();
    const QRect box = regionEdit->imageRectOf(d, selectedRoi);
    const int h = stacked ? kTallPanel : kShortPanel;
    const int lower = int(float(box.bottom() + 1) * screenScaleY);
    const int upper = int(float(box.top()) * screenScaleY);
    // This start value, just above the bottom band, stays when the panel fits neither below nor
    // above the region. With gShowH 1080 and the tall panel, a region ending at screen row 400
    // puts it at 405, since 604 < 1010. One from 700 to 900 fails that test and puts it at 700 -
    // 204 = 496.
    int y = gShowH - kBottomBand - h;
    if (lower + h < gShowH - kBottomBand)
        y = lower + 5; // below the region
    else if (upper > h)
        y = upper - h; // above it

    const int right = gShowW / 2 + 424;
    sensitivitySlider->setGeometry(fromCorners(400, y, right, y + kSliderHeight - 1));
    areaSlider->setGeometry(fromCorners(400, y + kRowStep, right, y + kRowStep + kSliderHeight - 1));
    minWHSlider->setGeometry(fromCorners(400, y + 2 * kRowStep, right, y + 2 * kRowStep + kSliderHeight - 1));
    const int top = y + (stacked ? 3 * kRowStep : kRowStep);
    // The position in this array is cast to Control to look up the column limits, so the order
    // must match that enumeration.
    QWidget* const row[kRowControls] = {funcLabel,    funcButton,  paraSwitchButton, outputBox,  nextRoiButton,
                                        objectButton, add10Button, add1Button,       sub1Button, sub10Button};
    for (int c = 0; c < kRowControls; ++c)
        row[c]->setGeometry(fromCorners(rowLeft(Control(c), gLan), top, rowRight(Control(c), gLan),
                                        top + kRowHeight - 1));
}

void CammerWidget::ShowHideROIPara()
{
    // Whatever leads here, a preview of the earlier state is no longer painted over the frame.
    testShown = false;
    if (!minWHSlider || !regionEdit)
        return;
    QWidget* const panel[] = {minWHSlider,   sensitivitySlider, areaSlider,  funcLabel, funcButton,
                              paraSwitchButton, outputBox,      nextRoiButton, objectButton, add10Button,
                              add1Button,    sub1Button,        sub10Button};
    QWidget* const moves[] = {moveUpButton, moveDownButton, moveLeftButton, moveRightButton, moveAllButton};
    if (!validRegion(selectedRoi)) {
        for (QWidget* w : panel)
            w->hide();
        for (QWidget* w : moves)
            w->hide();
        // Losing the selection also resets the move mode and the chosen part, so the next region
        // does not start with a vertex or mode left from the last one.
        moveAll = 0;
        paraObject = 0;
        moveAllButton->setText(tr_id(12));
        update();
        return;
    }

    const int d = editDetectionIndex();
    const int s = CammerSingleton::slot(d, selectedRoi);
    const int function = regionEdit->function[s];
    const int kind = regionEdit->shapeKind[s];
    const bool ownWords = param(kParamOwnWords) != 0;

    const bool sliderB = function != CammerRecong::FuncIgnore && function != CammerRecong::FuncPosition;
    const bool sliderC = !(function == CammerRecong::FuncIgnore || function == CammerRecong::FuncPosition
                           || function == CammerRecong::FuncSimilarity
                           || (function == CammerRecong::FuncGrayTemplate && !ownWords));
    // The >= comparison takes in every function code from FuncHomographyMask upwards, so a new
    // code added after it gets the word-A slider without further change.
    const bool sliderA = function == CammerRecong::FuncGreyRange || function == CammerRecong::FuncPosition
        || function == CammerRecong::FuncBrightCount || function == CammerRecong::FuncNone
        || function >= CammerRecong::FuncHomographyMask || (function == CammerRecong::FuncGrayTemplate && ownWords);
    // The word-A and word-C rows sit below the word-B row whenever one of
    // them is shown, so that no slider covers the button row.
    placePanel(ownWords || sliderA || sliderC);

    // The packed words start on their first part again. This must come before the sliders are
    // reset, because resetSlider picks range and part by this flag.
    paraSwitched = false;
    resetSlider(WordB, function);
    resetSlider(WordC, function);
    resetSlider(WordA, function);
    funcButton->setText(tr_id(functionCaption(function)));

    for (QWidget* w : moves)
        w->show();
    moveAllButton->setText(tr_id(moveAll == 1 ? 32 : moveAll == 2 ? 34 : 12));
    paraSwitchButton->setVisible(function == CammerRecong::FuncGreyRange || function == CammerRecong::FuncTemperature);
    // In a move mode only the move buttons remain. Hiding the panel here also undoes the
    // visibility just given to the switch button, so this block has to follow it.
    if (moveAll != 0) {
        for (QWidget* w : panel)
            w->hide();
    } else {
        sensitivitySlider->setVisible(sliderB);
        areaSlider->setVisible(sliderC);
        minWHSlider->setVisible(sliderA);
        const bool functions = functionButtonShown();
        funcButton->setVisible(functions);
        funcLabel->setVisible(functions);
        for (QWidget* w : {static_cast<QWidget*>(objectButton), static_cast<QWidget*>(add10Button),
                           static_cast<QWidget*>(add1Button), static_cast<QWidget*>(sub1Button),
                           static_cast<QWidget*>(sub10Button), static_cast<QWidget*>(nextRoiButton)})
            w->show();
        const bool outputs = d == 0 && param(kParamOutputs) != 0;
        // The clamp matches the range 0 to 3 that SlotOutN accepts.
        if (outputs)
            outputBox->setCurrentIndex(std::clamp(regionEdit->outputNo[selectedRoi], 0, 3));
        outputBox->setVisible(outputs);
    }

    // The four buttons have two roles. For parts 0 and 1 of a ring they change a radius in steps
    // of 10 and 1; otherwise they shift by one pixel, and their captions follow.
    const bool radii = kind == CammerSingleton::KindRing && (paraObject == 0 || paraObject == 1);
    add10Button->setText(radii ? QStringLiteral("+10") : QStringLiteral("Y -1"));
    add1Button->setText(radii ? QStringLiteral("+1") : QStringLiteral("X -1"));
    sub1Button->setText(radii ? QStringLiteral("-1") : QStringLiteral("Y +1"));
    sub10Button->setText(radii ? QStringLiteral("-10") : QStringLiteral("X +1"));

    switch (kind) {
    case CammerSingleton::KindRect:
        objectButton->setText(tr_id(paraObject == 1 ? 29 : 30));
        break;
    case CammerSingleton::KindRing:
        objectButton->setText(tr_id(paraObject == 1 ? 26 : paraObject == 2 ? 27 : 28));
        break;
    default:
        objectButton->setText(tr_id(31).arg(paraObject + 1));
        break;
    }
    update();
}

// ---- slider changes -----------------------------------------------------------------

void CammerWidget::applySlider(int word, int value)
{
    if (!validRegion(selectedRoi))
        return;
    const int d = editDetectionIndex();
    const int s = CammerSingleton::slot(d, selectedRoi);
    const SliderSpec range = RegionParaTable::slider(regionEdit->function[s], Word(word), paraSwitched);
    int& stored = word == WordA ? regionEdit->minWH[s] : word == WordB ? regionEdit->sensitivity[s]
                                                                       : regionEdit->area[s];
    // The old word is passed in together with the new value, so that the part of a packed word the
    // slider does not show can be kept. The write must precede RunTest, which is to preview the
    // new value.
    stored = storedWord(stored, range.part, value);
    if (engine)
        engine->RunTest(d, selectedRoi);
}

void CammerWidget::SlotMinWH(int value) { applySlider(WordA, value); }
void CammerWidget::SlotSensitivity(int value) { applySlider(WordB, value); }
void CammerWidget::SlotArea(int value) { applySlider(WordC, value); }

void CammerWidget::SlotOutN(int index)
{
    // The output choice exists for detection 0 alone, which is why outputNo is indexed by region
    // and not by slot.
    if (editDetectionIndex() != 0 || !validRegion(selectedRoi) || index < 0 || index > 3)
        return;
    regionEdit->outputNo[selectedRoi] = index;
}

void CammerWidget::SlotChangeFunc()
{
    if (!validRegion(selectedRoi) || !gpWPara)
        return;
    const int s = CammerSingleton::slot(editDetectionIndex(), selectedRoi);
    const int code = nextFunction(*gpWPara, regionEdit->function[s], isThermal);
    if (code < 0) {
        // No function is allowed at all: the region keeps the one it has.
        qWarning() << "camera" << cameraNo + 1 << ": no region function is allowed by the settings";
        return;
    }
    // The new function and its words must be in the edit copy before the panel is rebuilt, because
    // ShowHideROIPara reads them to choose sliders, ranges and captions.
    takeFunction(s, code);
    ShowHideROIPara();
}

void CammerWidget::takeFunction(int s, int code)
{
    // The words mean something else under another function, so the old ones are replaced by
    // defaults and not carried over. They stay 0 when no defaults are found. The argument order is
    // B, C, A; all are plain ints, so a swap would compile unnoticed.
    int wordB = 0;
    int wordC = 0;
    int wordA = 0;
    GetFuncInitParam(code, wordB, wordC, wordA);
    regionEdit->sensitivity[s] = wordB;
    regionEdit->area[s] = wordC;
    regionEdit->minWH[s] = wordA;
    regionEdit->function[s] = code;
}

void CammerWidget::SlotChangeParaShow()
{
    // The flag is flipped first so that resetSlider loads the other part of the words. The stored
    // words do not change; only what the sliders show and edit does.
    paraSwitched = !paraSwitched;
    if (validRegion(selectedRoi)) {
        const int function = regionEdit->function[CammerSingleton::slot(editDetectionIndex(), selectedRoi)];
        if (function == CammerRecong::FuncGreyRange) {
            resetSlider(WordA, function);
        } else if (function == CammerRecong::FuncTemperature) {
            if (paraSwitched) {
                resetSlider(WordA, function);
                resetSlider(WordC, function);
            } else {
                resetSlider(WordC, function);
                resetSlider(WordA, function);
            }
        }
    }
    update();
}

void CammerWidget::SlotMoveAll()
{
    if (validRegion(selectedRoi))
        moveAll = (moveAll + 1) % 3;
    ShowHideROIPara();
}
