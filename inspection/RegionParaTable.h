#pragma once
// The tables of the region parameter panel: which setting allows each
// function code and what its button reads, what each of the three sliders
// shows for a function, the default words of a function, how the packed
// words of functions 1 and 9 hold two byte-sized values, where the panel's
// controls sit, and the places of the panel's texts.

#include "widgets/TextSlot.h"

#include <QRect>

class WizardPara;

namespace RegionParaTable {

constexpr int kFunctionCodes = 11; // 0 .. 10

// Text id of the function button's caption for a code (codes 8 and above 10
// read "Defect").
int functionCaption(int code);

// True when the settings allow the function button to offer `code`.
bool functionAllowed(const WizardPara& p, int code, bool thermalCamera);

// The function a new first region of a detection takes: the first that the
// settings allow in the order 1, 4, 5, 6, 7, 9, else 0.
int firstRegionFunction(const WizardPara& p, bool thermalCamera);

// The next code the function button offers after `current`, trying in the
// cyclic order 1, 2, ..., 10, 0 once round; -1 when none is allowed.
int nextFunction(const WizardPara& p, int current, bool thermalCamera);

// Default words B, C and A of a function; a word the function leaves as it
// is keeps the value passed in. True for the codes 0 to 7, 9 and 10.
bool defaultWords(const WizardPara& p, int code, int& wordB, int& wordC, int& wordA);

// What a slider shows: the range, its caption (text id) and which part of
// its word it edits.
enum class Part { Whole, LowByte, SecondByte, SignedSecondByte };
struct SliderSpec {
    int minimum = 0;
    int maximum = 0;
    int caption = 16;
    Part part = Part::Whole;
};
enum Word { WordB = 0, WordC = 1, WordA = 2 };
SliderSpec slider(int code, Word word, bool switched);

// The value a slider shows for a word, and the word after the slider
// changed to v (the other bytes of a packed word stay).
int shownValue(int word, Part part);
int storedWord(int word, Part part, int v);

// Byte b of a word (0 low, 1 second) as a signed value: b <= 100 stays,
// 101..255 is b - 256.
int signedByte(int b);

// ---- geometry (view pixels) --------------------------------------------------

constexpr int kSliderHeight = 45;
constexpr int kRowStep = 50;
constexpr int kRowHeight = 45;
constexpr int kFuncLabelPixelSize = 30;

enum Control {
    FuncLabel, FuncButton, ParaSwitchButton, OutputBox, NextRoiButton, ObjectButton,
    Add10Button, Add1Button, Sub1Button, Sub10Button, kRowControls
};
// Left and right edge of a control of the button row; Japanese widens the
// switch and the region-switch buttons.
int rowLeft(Control c, int language);
int rowRight(Control c, int language);

// The move buttons along the bottom of the screen.
QRect moveButtonRect(int index, int screenHeight); // 0 up, 1 down, 2 left, 3 right, 4 move-all

// The places of the panel's texts: slider captions, the function label and
// button, the switch, region-switch and part buttons, the move buttons.
TextSlots textSlots();

} // namespace RegionParaTable
