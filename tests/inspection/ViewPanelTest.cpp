// The parameter panel of the selected region: what the sliders show and
// store (the packed words of functions 1 and 9), the function button, the
// output chooser, where the panel goes and the move-all button; and the
// engine's preview while a slider moves.

#include "tests/inspection/EditTestSupport.h"

#include "inspection/CammerRecong.h"
#include "inspection/RegionParaTable.h"
#include "startup/Globals.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/Slider.h"

#include <QLabel>

namespace {

// Selects regions by touch and checks how the parameter panel shows their three words and writes
// them back. A region's function decides which sliders appear and whether a word is one number or
// two packed bytes; the switch button changes the byte that a slider edits. Slider changes go into
// the edit copy at once, and ShowHideROIPara loads the panel again from there. The settings are
// cleared before each test, so a test turns on just the functions and options it needs.
class PanelTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        for (int n : {145, 146, 147, 148, 149, 160, 175, 176, 177, 178, 179, 134})
            params.p(n) = 0;
    }

    // Adds a rectangle with the function and words and selects it by touch.
    int selectRegion(int function, int wordA, int wordB, int wordC, const QRect& box = QRect(400, 300, 200, 150))
    {
        // The region goes into the detection being edited, so a test can set editDetection first
        // to work on another one.
        const int d = window->editDetection;
        const int r = addRect(box, function, d);
        edit().minWH[slot(r, d)] = wordA;
        edit().sensitivity[slot(r, d)] = wordB;
        edit().area[slot(r, d)] = wordC;
        // The words are stored before the tap, because selecting the region opens the panel and
        // loads the sliders from them.
        view->DeselectROI();
        tap(box.center());
        EXPECT_EQ(view->selectedRoi, r);
        return r;
    }
    // These three read detection 0 of the edit copy, whichever detection is being edited.
    int wordA(int r = 0) { return edit().minWH[slot(r)]; }
    int wordB(int r = 0) { return edit().sensitivity[slot(r)]; }
    int wordC(int r = 0) { return edit().area[slot(r)]; }
};

} // namespace

TEST_F(PanelTest, GreyRangeSwitchPacksMinAndMaxGrayIntoWordA)
{
    // Word A is 50 x 256 + 0: the low byte holds the minimum grey 0 and the high byte the maximum
    // 50.
    selectRegion(CammerRecong::FuncGreyRange, 12800, 80, 500);
    Slider* a = view->minWHSlider;
    EXPECT_EQ(a->objectName(), gaLanStr[10][1]);
    EXPECT_EQ(a->value(), 0);
    EXPECT_FALSE(view->paraSwitchButton->isHidden());
    view->SlotChangeParaShow();
    EXPECT_EQ(a->objectName(), gaLanStr[11][1]);
    EXPECT_EQ(a->value(), 50);
    // Only the high byte changes, giving 60 x 256 + 0 = 15360. Setting the minimum to 10 later
    // gives 15360 + 10 = 15370, so each half survives a change of the other.
    a->setValue(60);
    EXPECT_EQ(wordA(), 15360);
    view->SlotChangeParaShow();
    EXPECT_EQ(a->objectName(), gaLanStr[10][1]);
    a->setValue(10);
    EXPECT_EQ(wordA(), 15370);
    EXPECT_EQ(wordB(), 80);
    EXPECT_EQ(wordC(), 500);
}

TEST_F(PanelTest, TemperatureWordsHoldSignedBytes)
{
    view->isThermal = true;
    params.p(178) = 1;
    const int c = 65 | (26 << 8); // high alarm 65, reflection 26
    selectRegion(CammerRecong::FuncTemperature, 95, 20, c);
    EXPECT_TRUE(view->minWHSlider->isHidden()) << "the word-A slider stays hidden for temperatures";
    EXPECT_EQ(view->areaSlider->objectName(), gaLanStr[568][1]);
    EXPECT_EQ(view->areaSlider->value(), 65);
    view->SlotChangeParaShow();
    EXPECT_TRUE(view->minWHSlider->isHidden());
    EXPECT_EQ(view->minWHSlider->objectName(), gaLanStr[573][1]);
    EXPECT_EQ(view->areaSlider->objectName(), gaLanStr[574][1]);
    EXPECT_EQ(view->areaSlider->value(), 26);
    // The slider is hidden but still stores its value. A negative number is kept as its low byte,
    // so -5 becomes 256 - 5 = 251 in the high byte of word A.
    view->minWHSlider->setValue(-5); // temperature compensation
    EXPECT_EQ((wordA() >> 8) & 0xFF, 251);
    EXPECT_EQ(wordA() & 0xFF, 95) << "the emissivity byte stays";
    EXPECT_EQ(wordC(), c);

    // Loading the panel again and switching back reads the stored byte 251 as -5. The words must
    // come out unchanged, so filling the sliders may not write anything different back.
    view->ShowHideROIPara(); // unswitched again
    view->SlotChangeParaShow();
    EXPECT_EQ(view->minWHSlider->value(), -5);
    EXPECT_EQ(wordA(), 95 | (251 << 8));
    EXPECT_EQ(wordC(), c);
}

// The high temperature alarm lives in one byte: its slider offers no value
// the byte cannot hold, so 300 degrees is never stored as 44.
TEST_F(PanelTest, HighTemperatureSliderStaysWithinOneByte)
{
    view->isThermal = true;
    params.p(178) = 1;
    selectRegion(CammerRecong::FuncTemperature, 95, 20, 65);
    Slider* c = view->areaSlider;
    EXPECT_EQ(c->minimum(), 0);
    EXPECT_EQ(c->maximum(), 255);
    // The slider limits this to its maximum of 255. Without that limit the low byte would be 300 -
    // 256 = 44 and the rest would spill into the high byte.
    c->setValue(300);
    EXPECT_EQ(wordC() & 0xFF, 255);
    EXPECT_EQ(wordC(), 255);
}

TEST_F(PanelTest, FunctionButtonStepsThroughTheAllowedFunctions)
{
    params.p(131) = 3;
    params.p(132) = 400;
    params.p(145) = 1;
    params.p(146) = 1;
    // The words 5, 6 and 7 are not defaults, so the checks below show that each step replaces them
    // with those of the new function.
    selectRegion(CammerRecong::FuncGrayTemplate, 5, 6, 7);
    EXPECT_FALSE(view->funcButton->isHidden());
    EXPECT_EQ(view->funcButton->text(), gaLanStr[25][1]);
    view->SlotChangeFunc();
    EXPECT_EQ(edit().function[slot(0)], 1);
    EXPECT_EQ(view->funcButton->text(), gaLanStr[15][1]);
    EXPECT_EQ(wordA(), 12800);
    view->SlotChangeFunc();
    EXPECT_EQ(edit().function[slot(0)], 0);
    EXPECT_EQ(wordB(), 45);
    EXPECT_EQ(wordC(), 400);
    EXPECT_EQ(wordA(), 3);

    // Only 146: it stays on 1, reloading the defaults.
    params.p(145) = 0;
    view->SlotChangeFunc();
    // Changes the low byte and makes word A 12807. The next step finds no other allowed function,
    // returns to 1 and has to restore 12800.
    view->minWHSlider->setValue(7);
    view->SlotChangeFunc();
    EXPECT_EQ(edit().function[slot(0)], 1);
    EXPECT_EQ(wordA(), 12800);

    // Similarity keeps A and C at 0; dark and bright areas keep A at 0.
    params.p(146) = 0;
    params.p(179) = 1;
    view->SlotChangeFunc();
    EXPECT_EQ(edit().function[slot(0)], 6);
    EXPECT_EQ(wordB(), 80);
    EXPECT_EQ(wordA(), 0);
    EXPECT_EQ(wordC(), 0);
    params.p(179) = 0;
    params.p(175) = 1;
    view->SlotChangeFunc();
    EXPECT_EQ(edit().function[slot(0)], 4);
    EXPECT_EQ(wordA(), 0);
    EXPECT_EQ(wordC(), 100);
}

// With no function allowed at all the button must not search forever.
TEST_F(PanelTest, FunctionButtonWithNothingAllowedKeepsTheFunction)
{
    params.p(178) = 1; // temperatures, but the camera is not thermal
    // The result -1 means that no function can be used. The button must then leave both the
    // function and the three words as they are.
    EXPECT_EQ(RegionParaTable::nextFunction(params, 5, false), -1);
    selectRegion(CammerRecong::FuncBright, 1, 2, 3);
    view->SlotChangeFunc();
    EXPECT_EQ(edit().function[slot(0)], CammerRecong::FuncBright);
    EXPECT_EQ(wordA(), 1);
    EXPECT_EQ(wordB(), 2);
    EXPECT_EQ(wordC(), 3);
}

TEST_F(PanelTest, SlidersShownByFunction)
{
    struct Case {
        int function;
        bool ownWords; // parameter 149
        bool b, c, a;
    };
    // Function 0 shows only the word-B slider unless parameter 149 is on, which adds the other
    // two. For function 5 the parameter makes no difference: word A stays hidden.
    const Case cases[] = {
        {0, false, true, false, false}, {0, true, true, true, true},  {1, false, true, true, true},
        {2, false, false, false, false}, {3, false, false, false, true}, {4, false, true, true, false},
        {5, true, true, true, false},    {6, false, true, false, false}, {7, false, true, true, true},
        {8, false, true, true, true},    {10, false, true, true, true},
    };
    for (const Case& k : cases) {
        params.p(149) = k.ownWords ? 1 : 0;
        // Empties the detection so that each case adds its region at index 0 again.
        edit().roiCount[0] = 0;
        selectRegion(k.function, 1, 1, 1);
        SCOPED_TRACE(testing::Message() << "function " << k.function << ", 149 = " << k.ownWords);
        // isHidden() tells whether the widget itself was hidden, so the check does not depend on
        // its window being on screen.
        EXPECT_EQ(!view->sensitivitySlider->isHidden(), k.b);
        EXPECT_EQ(!view->areaSlider->isHidden(), k.c);
        EXPECT_EQ(!view->minWHSlider->isHidden(), k.a);
        EXPECT_TRUE(view->funcButton->isHidden()) << "no function is allowed";
        // Shown sliders never cover the button row.
        const int rowTop = view->objectButton->geometry().top();
        for (Slider* s : {view->sensitivitySlider, view->areaSlider, view->minWHSlider})
            if (!s->isHidden())
                EXPECT_LT(s->geometry().bottom(), rowTop);
    }
}

TEST_F(PanelTest, OutputChooserOnlyForDetectionZeroWithTheSetting)
{
    selectRegion(CammerRecong::FuncGreyRange, 1, 1, 1);
    EXPECT_TRUE(view->outputBox->isHidden());
    params.p(134) = 1;
    edit().outputNo[0] = 2;
    // Loads the panel again, as the parameter and the output number were changed behind its back.
    view->ShowHideROIPara();
    EXPECT_FALSE(view->outputBox->isHidden());
    EXPECT_EQ(view->outputBox->currentIndex(), 2);
    view->outputBox->setCurrentIndex(3);
    EXPECT_EQ(edit().outputNo[0], 3);

    view->DeselectROI();
    window->editDetection = 1;
    selectRegion(CammerRecong::FuncGreyRange, 1, 1, 1, QRect(400, 300, 200, 150));
    EXPECT_TRUE(view->outputBox->isHidden());
    // Calls the slot directly, since the chooser is hidden here. The 3 stored for detection 0 has
    // to stay.
    view->SlotOutN(1);
    EXPECT_EQ(edit().outputNo[0], 3) << "detection 1 never changes an output";
}

TEST_F(PanelTest, PanelGoesBelowAboveOrAsLowAsTheBandAllows)
{
    struct Case {
        QRect region;
        bool ownWords;
        int top; // of the word-B slider
    };
    // The panel begins 5 pixels below the region: 300 + 150 + 5 = 455. If the region ends too low,
    // it goes above by its own height, which is 102, or 204 with all three sliders. If that would
    // leave the screen, as with 100 - 204, it is placed as low as possible, ending 70 above the
    // bottom: 1080 - 70 - 204 = 806.
    const Case cases[] = {
        {QRect(400, 300, 200, 150), false, 455}, // below: 450 + 5
        {QRect(400, 300, 200, 150), true, 455},
        {QRect(400, 700, 200, 207), false, 912}, // ends at 906: still below
        {QRect(400, 700, 200, 208), false, 598}, // ends at 907: above, 700 - 102
        {QRect(400, 700, 200, 208), true, 496},  // above, 700 - 204
        {QRect(400, 100, 200, 900), true, 1080 - 70 - 204}, // no room above either
        {QRect(400, 3, 200, 1074), false, 1080 - 70 - 102},
    };
    for (const Case& c : cases) {
        params.p(149) = c.ownWords ? 1 : 0;
        edit().roiCount[0] = 0;
        selectRegion(CammerRecong::FuncGrayTemplate, 1, 1, 1, c.region);
        EXPECT_EQ(view->sensitivitySlider->geometry().top(), c.top) << c.region.top() << ", " << c.region.height();
    }
}

TEST_F(PanelTest, JapaneseWidensTheSwitchButtons)
{
    // The language is set before the view is built again, so the new buttons are laid out for it.
    // It is a global and is put back at the end, as other tests compare texts of language 1.
    gLan = 3;
    makeEditView();
    for (int n : {145, 146, 147, 148, 149, 160, 175, 176, 177, 178, 179, 134})
        params.p(n) = 0;
    selectRegion(CammerRecong::FuncGreyRange, 1, 1, 1);
    EXPECT_EQ(view->paraSwitchButton->geometry().width(), 180);
    EXPECT_EQ(view->nextRoiButton->geometry().left(), 847);
    EXPECT_EQ(view->sub10Button->geometry().right(), 1506);
    gLan = 1;
}

TEST_F(PanelTest, MoveAllButtonCyclesAndHidesThePanel)
{
    selectRegion(CammerRecong::FuncGreyRange, 1, 1, 1);
    EXPECT_EQ(view->moveAllButton->text(), gaLanStr[12][1]);
    // The value runs 0, 1, 2 and back to 0. While it isn't 0 the sliders and size buttons make
    // way, but the move buttons stay.
    view->SlotMoveAll();
    EXPECT_EQ(view->moveAll, 1);
    EXPECT_EQ(view->moveAllButton->text(), gaLanStr[32][1]);
    EXPECT_TRUE(view->sensitivitySlider->isHidden());
    EXPECT_TRUE(view->objectButton->isHidden());
    EXPECT_FALSE(view->moveUpButton->isHidden());
    view->SlotMoveAll();
    EXPECT_EQ(view->moveAllButton->text(), gaLanStr[34][1]);
    view->SlotMoveAll();
    EXPECT_EQ(view->moveAll, 0);
    EXPECT_FALSE(view->sensitivitySlider->isHidden());

    view->SlotMoveAll();
    // Losing the selection also resets the mode to 0, so it can't carry over to the next region
    // selected.
    tap(QPoint(1500, 900)); // deselects
    EXPECT_EQ(view->moveAll, 0);
    EXPECT_TRUE(view->moveUpButton->isHidden());
    EXPECT_TRUE(view->moveAllButton->isHidden());
}

// A slider change is written into the edit copy at once and the engine
// previews the region with it; the live copy is not touched.
TEST_F(PanelTest, SliderPreviewsTheRegionLive)
{
    // The view's template is the bright block in the middle of the frame.
    const QRect block(800, 400, 200, 150);
    selectRegion(CammerRecong::FuncBright, 0, 200, 100, block);
    // Clears the marks and the flag after the selection, so that whatever is found below comes
    // from the slider change alone.
    std::fill(view->testMask.begin(), view->testMask.end(), uchar(0));
    view->testShown = false;
    const auto marked = [&] {
        int n = 0;
        for (int y = block.top(); y <= block.bottom(); ++y)
            for (int x = block.left(); x <= block.right(); ++x)
                n += view->testMask[size_t(y) * 1920 + size_t(x)] ? 1 : 0;
        return n;
    };
    view->sensitivitySlider->setValue(150);
    EXPECT_EQ(wordB(), 150);
    EXPECT_TRUE(view->testShown);
    // The whole block has to be marked, 200 x 150 = 30000 pixels, so it all counts as bright with
    // word B at 150.
    EXPECT_EQ(marked(), 200 * 150);
    EXPECT_EQ(live().roiCount[0], 0);
    view->ShowHideROIPara();
    EXPECT_EQ(wordB(), 150);
}
