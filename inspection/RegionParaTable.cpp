/*
 * Describes the region panel as tables: which function codes are offered, what a slider covers,
 * where the row's controls sit and which texts are drawn where. slider() turns a function code and
 * a word into a range and a Part, the bits of the word that the slider edits. shownValue takes the
 * value out of the word and storedWord puts a moved one back, so both need the same Part. No state
 * is kept; parameters and words come in as arguments.
 */
#include "inspection/RegionParaTable.h"

#include "startup/WizardPara.h"
#include "widgets/ColorButton.h"
#include "widgets/Slider.h"

#include <array>

namespace RegionParaTable {

namespace {

constexpr int kParamAllowDefect = 145;
constexpr int kParamAreaDefault = 132;
constexpr int kParamFilterDefault = 131;

struct FunctionRow {
    int caption;
    int allowedBy; // parameter that allows the code; 0 never offered
};

// By code 0 .. 10. Code 9 needs a thermal camera too.
const std::array<FunctionRow, kFunctionCodes> kFunctions = {{
    {25, kParamAllowDefect}, // 0 grey template defects
    {15, 146},               // 1 grey range area
    {17, 147},               // 2 ignore area
    {21, 148},               // 3 positioning template
    {392, 175},              // 4 dark area
    {393, 176},              // 5 bright area
    {398, 179},              // 6 similarity
    {521, 177},              // 7 bright blob count
    {25, 0},                 // 8 none
    {570, 178},              // 9 temperature
    {583, 160},              // 10 homography mask
}};

// Sliders of words B, C and A by code; function 1's and 9's packed words
// have a switched variant below.
const std::array<std::array<SliderSpec, 3>, kFunctionCodes> kSliders = {{
    {{{0, 255, 23}, {0, 1000, 24}, {1, 10, 22}}},                                  // 0
    {{{0, 99999, 13}, {0, 99999, 14}, {0, 255, 10, Part::LowByte}}},               // 1
    {{{0, 255, 16}, {0, 255, 16}, {0, 255, 16}}},                                  // 2
    {{{1, 32, 16}, {1, 100, 16}, {1, 100, 20}}},                                   // 3
    {{{0, 255, 11}, {0, 50000, 24}, {0, 255, 16}}},                                // 4
    {{{0, 255, 10}, {0, 50000, 24}, {0, 255, 16}}},                                // 5
    {{{0, 100, 362}, {0, 50000, 24}, {0, 255, 16}}},                               // 6
    {{{0, 255, 10}, {0, 100, 522}, {1, 100, 22}}},                                 // 7
    {{{0, 255, 23}, {0, 1000, 24}, {1, 10, 22}}},                                  // 8
    // The high temperature alarm is kept in one byte: its slider offers
    // exactly what the byte holds.
    {{{-40, 600, 569}, {0, 255, 568, Part::LowByte}, {0, 100, 571, Part::LowByte}}}, // 9
    {{{1, 2, 16}, {1, 2, 16}, {1, 2, 16}}},                                        // 10
}};

int param(const WizardPara& p, int n)
{
    return p.p(n);
}

// First and last pixel column of a control, both inclusive; the Ja pair applies to language 3.
struct RowEdges {
    int left, right, leftJa, rightJa;
};
const std::array<RowEdges, kRowControls> kRow = {{
    {400, 479, 400, 479},   // funcLabel
    {483, 602, 483, 602},   // funcButton
    {606, 725, 606, 785},   // paraSwitchButton
    {729, 783, 789, 843},   // outputBox
    {787, 906, 847, 1026},  // nextRoiButton
    {910, 1002, 1030, 1122}, // objectButton
    {1006, 1098, 1126, 1218}, // add10Button
    {1102, 1194, 1222, 1314}, // add1Button
    {1198, 1290, 1318, 1410}, // sub1Button
    {1294, 1386, 1414, 1506}, // sub10Button
}};

QSize rowSize(Control c, int language)
{
    // Both edges belong to the control, hence the + 1: funcButton spans 483 to 602, which is 120
    // px.
    return QSize(rowRight(c, language) - rowLeft(c, language) + 1, kRowHeight);
}

// A place of button labels whose width may depend on the language.
TextSlot buttonSlot(const QString& where, Control c, int style, QVector<int> ids)
{
    // The size for language 1 only seeds the slot; the loop then gives each of the four languages
    // its own room, since nextRoiButton, for one, grows from 120 to 180 px in language 3.
    TextSlot slot = ColorButton::textSlot(where, rowSize(c, 1), style, std::move(ids));
    for (int lang = 0; lang < 4; ++lang)
        slot.room[size_t(lang)] = ColorButton::labelRoom(rowSize(c, lang));
    return slot;
}

} // namespace

int functionCaption(int code)
{
    if (code < 0 || code >= kFunctionCodes)
        return kFunctions[0].caption;
    return kFunctions[size_t(code)].caption;
}

bool functionAllowed(const WizardPara& p, int code, bool thermalCamera)
{
    if (code < 0 || code >= kFunctionCodes)
        return false;
    const FunctionRow& row = kFunctions[size_t(code)];
    // allowedBy 0 marks a code that is never offered; testing it first keeps parameter 0 from
    // being read as its switch.
    if (row.allowedBy == 0 || param(p, row.allowedBy) == 0)
        return false;
    return code != 9 || thermalCamera;
}

int firstRegionFunction(const WizardPara& p, bool thermalCamera)
{
    // The order of the list is the order of preference. Code 0 is the fallback and is returned
    // without asking whether it is allowed.
    for (int code : {1, 4, 5, 6, 7, 9}) {
        if (functionAllowed(p, code, thermalCamera))
            return code;
    }
    return 0;
}

int nextFunction(const WizardPara& p, int current, bool thermalCamera)
{
    int code = current;
    // The search starts after current and reaches current last, so a code that is the only one
    // allowed is returned again. After 10, or from a code out of range, it goes on at 0. With 4
    // and 5 not allowed but 6 allowed, 3 leads to 6.
    for (int tried = 0; tried < kFunctionCodes; ++tried) {
        code = (code >= 0 && code < kFunctionCodes - 1) ? code + 1 : 0;
        if (functionAllowed(p, code, thermalCamera))
            return code;
    }
    return -1;
}

bool defaultWords(const WizardPara& p, int code, int& wordB, int& wordC, int& wordA)
{
    // Codes 4, 5 and 6 leave the words they do not set as the caller had them. Word A of code 1,
    // 12800, packs 50 in the second byte and 0 in the low one. The default branch fills the words
    // for an unknown code too, but returns true for code 0 only.
    switch (code) {
    case 1: wordB = 80; wordC = 500; wordA = 12800; return true;
    case 2: wordB = 0; wordC = 0; wordA = 30; return true;
    case 3: wordB = 10; wordC = 10; wordA = 10; return true;
    case 4: wordB = 50; wordC = 100; return true;
    case 5: wordB = 200; wordC = 100; return true;
    case 6: wordB = 80; return true;
    case 7: wordB = 128; wordC = 100; wordA = 1; return true;
    case 9: wordB = 20; wordC = 65; wordA = 20; return true;
    case 10: wordB = 1; wordC = 1; wordA = 1; return true;
    default:
        wordB = 45;
        wordC = param(p, kParamAreaDefault);
        wordA = param(p, kParamFilterDefault);
        return code == 0;
    }
}

SliderSpec slider(int code, Word word, bool switched)
{
    if (code < 0 || code >= kFunctionCodes)
        code = 0;
    // Only these three cases have a switched slider; elsewhere the flag changes nothing.
    if (switched && code == 1 && word == WordA)
        return {0, 255, 11, Part::SecondByte};
    if (switched && code == 9 && word == WordA)
        return {-100, 100, 573, Part::SignedSecondByte};
    if (switched && code == 9 && word == WordC)
        return {-100, 100, 574, Part::SignedSecondByte};
    // The table holds its columns in the order B, C, A, so the values of Word have to follow that
    // order.
    return kSliders[size_t(code)][size_t(word)];
}

int signedByte(int b)
{
    // The split lies at 100, not at the usual 127: 100 stays 100, 156 becomes -100 and 255 becomes
    // -1, which covers the -100..100 of the signed sliders.
    b &= 0xFF;
    return b <= 100 ? b : b - 256;
}

int shownValue(int word, Part part)
{
    switch (part) {
    case Part::LowByte: return word & 0xFF;
    case Part::SecondByte: return (word >> 8) & 0xFF;
    case Part::SignedSecondByte: return signedByte(word >> 8);
    case Part::Whole: break;
    }
    return word;
}

int storedWord(int word, Part part, int v)
{
    // The rest of the word is kept: 80 as low byte turns 12800 into 12880, and 60 as second byte
    // then gives 15440. The & 0xFF stores -100 as 156, which signedByte turns back.
    switch (part) {
    case Part::LowByte: return (word & ~0xFF) | (v & 0xFF);
    case Part::SecondByte:
    case Part::SignedSecondByte: return (word & ~0xFF00) | ((v & 0xFF) << 8);
    case Part::Whole: break;
    }
    return v;
}

int rowLeft(Control c, int language)
{
    const RowEdges& e = kRow[size_t(c)];
    return language == 3 ? e.leftJa : e.left;
}

int rowRight(Control c, int language)
{
    const RowEdges& e = kRow[size_t(c)];
    return language == 3 ? e.rightJa : e.right;
}

QRect moveButtonRect(int index, int screenHeight)
{
    // Buttons 0 to 3 step by 210 px, so button 3 ends at 1129 and the wider button 4 starts at
    // 1140.
    if (index == 4)
        return QRect(1140, screenHeight - 80, 220, 75);
    return QRect(300 + 210 * index, screenHeight - 80, 200, 75);
}

TextSlots textSlots()
{
    TextSlot captions;
    captions.where = QStringLiteral("region panel slider captions");
    captions.room.fill(QSize(Slider::kNameWidth, kSliderHeight));
    captions.pixelSize.fill(Slider::kNamePixelSize);
    // Holds the captions of kSliders and of the switched sliders; a caption added there has to be
    // added here by hand.
    captions.ids = {23, 24, 22, 13, 14, 10, 11, 16, 20, 362, 522, 569, 568, 574, 571, 573};
    // Four Chinese or Japanese characters fill the slider's name box.
    captions.drawnToFit = true;

    TextSlot funcLabel;
    funcLabel.where = QStringLiteral("region panel function label");
    funcLabel.room.fill(rowSize(FuncLabel, 1));
    funcLabel.pixelSize.fill(kFuncLabelPixelSize);
    funcLabel.ids = {2};

    // Codes 0 and 8 share caption 25, so repeated ids are dropped.
    QVector<int> functions;
    for (const FunctionRow& row : kFunctions)
        if (!functions.contains(row.caption))
            functions.append(row.caption);
    TextSlot functionButton = buttonSlot(QStringLiteral("region panel function button"), FuncButton, 3, functions);
    // "Temperature alarm" in Japanese takes six characters on a 120 px button.
    functionButton.drawnToFit = true;

    return {
        captions,
        funcLabel,
        functionButton,
        buttonSlot(QStringLiteral("region panel switch button"), ParaSwitchButton, 3, {3}),
        buttonSlot(QStringLiteral("region panel region-switch button"), NextRoiButton, 3, {4}),
        buttonSlot(QStringLiteral("region panel part button"), ObjectButton, 3, {26, 27, 28, 29, 30, 31}),
        ColorButton::textSlot(QStringLiteral("region panel move buttons"), moveButtonRect(0, 1080).size(), 4,
                              {5, 6, 7, 8}),
        ColorButton::textSlot(QStringLiteral("region panel move-all button"), moveButtonRect(4, 1080).size(), 4,
                              {12, 32, 34}),
    };
}

} // namespace RegionParaTable
