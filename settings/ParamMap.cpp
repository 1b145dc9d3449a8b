/*
 * Builds the table of settings controls once and converts between what a parameter stores and what
 * its control shows. Small helpers fill in the fields that a family of controls shares, and
 * build() appends the rows page by page, adjusting single fields where a control differs. The rows
 * hold text ids instead of texts, so the table does not depend on the language; itemTexts() looks
 * the texts up at each call.
 */
#include "settings/ParamMap.h"

#include "startup/FaceTexts.h"
#include "startup/Globals.h"

namespace ParamMap {

namespace {

// Widths: edit boxes 900 (Advance 870); check boxes take the room up to the
// next column of the page.
constexpr int kEditWidth = 900;
constexpr int kAdvanceEditWidth = 870;
constexpr int kRow = 50;
constexpr int kCommonCheckWidth = 1630 - 930;
constexpr int kWideCheckWidth = 870;
// 1400 - 930 - 10 = 460: a box starting at x 930 ends at 1390, ten short of the right column at
// 1400.
constexpr int kBesideRightColumn = 1400 - 930 - 10;
constexpr int kRightColumnWidth = 1800 - 1400;
constexpr int kBesideReorderButton = 1550 - 930 - 10;
constexpr int kAdvanceCheckWidth = 1630 - 930;

// The braces fill the first eight members of Control by position, so their order in the struct
// must match; the remaining members keep their defaults until set by name.
Control edit(Page page, int x, int y, int textId, int param, int lower, int upper)
{
    Control c{Kind::Edit, page, x, y, page == Advance ? kAdvanceEditWidth : kEditWidth, kRow, textId, param};
    c.lower = lower;
    c.upper = upper;
    return c;
}

// Tenths (or whole seconds with divisor 1) shown as seconds.
Control seconds(Page page, int x, int y, int textId, int param, int lower, int upper, int divisor)
{
    Control c = edit(page, x, y, textId, param, lower, upper);
    c.type = 2;
    c.divisor = divisor;
    c.unitId = kUnitSeconds;
    return c;
}

// `param` is camera 0's parameter, and parameterOf() adds the camera index. The rows built with
// this helper start 8 apart (0, 8, 16 up to 48), so indexes 0 to 7 stay within a row's own block;
// index 8 of the first row would land on parameter 8, which belongs to the second. readBack is off
// because these values are written as they change.
Control camera(int y, int textId, int param, int upper, const char* setter, Shown shown = Shown::Factory)
{
    Control c = edit(Camera, 30, y, textId, param, 0, upper);
    c.perCamera = true;
    c.readBack = false;
    c.setter = setter;
    c.shown = shown;
    return c;
}

Control check(Page page, int x, int y, int width, int textId, int param, Shown shown = Shown::Always)
{
    Control c{Kind::Check, page, x, y, width, kRow, textId, param};
    c.shown = shown;
    return c;
}

Control factoryCheck(int x, int y, int width, int textId, int param)
{
    return check(Camera, x, y, width, textId, param, Shown::Factory);
}

// The control's value is the index of the selected item, so the order of `items` is part of the
// stored format: inserting or reordering entries changes what an already saved number selects.
// textId is -1 because a combo box has no label of its own.
Control combo(Page page, int x, int y, int width, int param, QVector<int> items, Shown shown = Shown::Always)
{
    Control c{Kind::Combo, page, x, y, width, kRow, -1, param};
    c.items = std::move(items);
    c.shown = shown;
    return c;
}

std::vector<Control> build()
{
    std::vector<Control> t;
    // ---- Common ----
    t.push_back(seconds(Common, 30, 105, 161, 56, 0, 10000, 10));
    t.push_back(seconds(Common, 30, 165, 162, 57, 0, 10000, 10));
    t.push_back(edit(Common, 30, 275, 167, 126, 0, 10));
    Control filter = edit(Common, 30, 395, 22, 131, 1, 10);
    filter.shown = Shown::NotDisplayAll;
    t.push_back(filter);
    Control area = edit(Common, 30, 455, 24, 132, 0, 1000);
    area.shown = Shown::NotDisplayAll;
    t.push_back(area);
    t.push_back(check(Common, 930, 115, kCommonCheckWidth, 175, 116));
    t.push_back(check(Common, 930, 175, kCommonCheckWidth, 174, 101));
    Control motion = check(Common, 930, 235, kCommonCheckWidth, 176, 112);
    motion.encoding = Encoding::CheckedIsZero;
    t.push_back(motion);
    // Its label follows the machine type live when the screen is built (the screen sets it).
    t.push_back(check(Common, 930, 295, kCommonCheckWidth, 177, 110));
    t.push_back(check(Common, 930, 355, kCommonCheckWidth, 170, 114));
    t.push_back(check(Common, 930, 415, kCommonCheckWidth, 400, 115));

    // ---- Camera: the selected camera's values, written as they change ----
    t.push_back(camera(120, 164, 0, 100, "SetExposeTime", Shown::Always));
    // Raises the lower limit from the helper's 0 to 1 in the row just appended, so this must
    // directly follow its push_back.
    t.back().lower = 1;
    t.push_back(camera(180, 165, 8, 64, "SetAdjust", Shown::Always));
    t.push_back(camera(240, 241, 16, 100, "SetSharp"));
    t.push_back(camera(300, 242, 24, 200, "SetContrast"));
    t.push_back(camera(360, 364, 32, 250, "SetGamma"));
    // Built with edit() although it sits on the camera page: it is one parameter whichever camera
    // is selected, and readBack stays on, so accept reads it.
    Control speed = edit(Camera, 30, 420, 244, kParamSpeed, 0, 32);
    speed.shown = Shown::Factory;
    t.push_back(speed);
    t.push_back(camera(480, 575, 40, 300, "SetDistance"));
    t.push_back(camera(540, 581, 48, 2, "SetTemperature"));
    t.push_back(factoryCheck(930, 70, kBesideReorderButton, 388, 174));
    t.push_back(factoryCheck(930, 130, kWideCheckWidth, 337, 164));
    t.push_back(factoryCheck(930, 190, kWideCheckWidth, 270, 162));
    t.push_back(factoryCheck(930, 250, kWideCheckWidth, 271, 163));
    t.push_back(factoryCheck(930, 310, kWideCheckWidth, 519, 274));
    t.push_back(factoryCheck(930, 370, kWideCheckWidth, 200, kParamDisplayAll));
    t.push_back(factoryCheck(930, 430, kWideCheckWidth, 196, 145));
    t.push_back(factoryCheck(930, 490, kWideCheckWidth, 197, 146));
    t.push_back(factoryCheck(930, 550, kWideCheckWidth, 198, 147));
    t.push_back(factoryCheck(930, 610, kBesideRightColumn, 199, 148));
    t.push_back(factoryCheck(930, 670, kBesideRightColumn, 390, 175));
    t.push_back(factoryCheck(930, 730, kBesideRightColumn, 391, 176));
    t.push_back(factoryCheck(930, 790, kBesideRightColumn, 397, 179));
    t.push_back(factoryCheck(1400, 610, kRightColumnWidth, 520, 177));
    t.push_back(factoryCheck(1400, 670, kRightColumnWidth, 570, 178));
    t.push_back(factoryCheck(1400, 730, kRightColumnWidth, 582, 159));
    t.push_back(factoryCheck(1400, 790, kRightColumnWidth, 583, 160));

    // ---- IO ----
    t.push_back(seconds(IO, 30, 50, 336, 129, 0, 10000, 1));
    t.push_back(seconds(IO, 30, 110, 168, 127, 0, 1000, 10));
    t.push_back(seconds(IO, 30, 170, 169, 128, 0, 1000, 10));
    t.push_back(seconds(IO, 30, 230, 166, 173, 0, 100, 10));
    t.push_back(seconds(IO, 30, 290, 524, 130, 0, 100, 10));
    t.push_back(combo(IO, 765, 360, 130, 135, {455, 404, 405, 406}));
    t.push_back(combo(IO, 765, 420, 130, 153, {455, 407, 408, 409}));
    for (int i = 0; i < 4; ++i)
        t.push_back(combo(IO, 765, 480 + 60 * i, 130, 92 + i, {204, 211}, Shown::Factory));
    // Pairs of text id and parameter, one row of the page each: entry i lies at y = 60 + 60 * i,
    // the last (i = 10) at 660. The loop's bound of 11 must change together with the number of
    // pairs.
    const int ioChecks[][2] = {{179, 111}, {178, 113}, {192, 133}, {190, 134}, {202, 138}, {193, 136},
                               {513, 137}, {265, 150}, {195, 144}, {515, 139}, {562, 140}};
    for (int i = 0; i < 11; ++i)
        t.push_back(check(IO, 930, 60 + 60 * i, 1630 - 930 - 10, ioChecks[i][0], ioChecks[i][1]));
    t.push_back(combo(IO, 1630, 60, 160, 161, {kComPortItems}, Shown::Factory));
    t.push_back(combo(IO, 1630, 120, 160, kParamMachineType, {384, 385, 386}));
    t.push_back(combo(IO, 1630, 180, 160, 172, {376, 377, 383}, Shown::TwoMouldMachines));

    // ---- Advance ----
    t.push_back(edit(Advance, 30, 310, 213, 154, 1, 8000));
    t.push_back(edit(Advance, 30, 365, 188, 123, 0, 4));
    t.push_back(edit(Advance, 30, 420, 181, 165, 1, 20));
    t.push_back(edit(Advance, 30, 475, 403, 180, 0, 180));
    Control screenOff = edit(Advance, 30, 530, 243, kParamScreenOff, 30, 9999);
    screenOff.unitId = kUnitSeconds;
    // Lets 0 through although the range starts at 30; 1 to 29 stay outside it.
    screenOff.use0 = true;
    t.push_back(screenOff);
    Control logout = edit(Advance, 30, 585, 189, 124, 0, 1000);
    logout.unitId = kUnitSeconds;
    t.push_back(logout);
    t.push_back(edit(Advance, 30, 640, 185, 118, 1, 100));
    t.push_back(edit(Advance, 30, 695, 186, 119, 0, 500));
    t.push_back(edit(Advance, 30, 750, 187, 120, 0, 500));
    // Triples of y, text id and parameter. The check box for kParamFactory keeps the default
    // Shown::Always: were it a Factory control itself, it would vanish once unchecked and could
    // not be checked again.
    const int advanceChecks[][3] = {{170, 254, kParamFactory}, {225, 272, 166}, {280, 194, 141}, {335, 341, 142},
                                    {390, 556, 143},           {500, 457, 155}, {555, 470, 156}, {665, 558, 157},
                                    {720, 579, 167}};
    for (const auto& a : advanceChecks)
        t.push_back(check(Advance, 930, a[0], kAdvanceCheckWidth, a[1], a[2]));
    t.push_back(check(Advance, 930, 610, 720, 554, 152));
    t.push_back(check(Advance, 930, 775, kAdvanceCheckWidth, faceTexts::kEnableFaceLogin, 169));
    return t;
}

} // namespace

const std::vector<Control>& controls()
{
    // Built at the first call and const from then on, so references and pointers to its rows stay
    // valid while the program runs.
    static const std::vector<Control> table = build();
    return table;
}

int shownValue(const Control& c, int stored)
{
    // Stored 0 gives 1 (checked) and stored -1 gives 0 (unchecked); any other stored value, such
    // as 5, also shows as checked.
    if (c.encoding == Encoding::CheckedIsZero)
        return stored + 1 != 0 ? 1 : 0;
    return stored;
}

int storedValue(const Control& c, int shown)
{
    // The inverse for the two check box states: 1 becomes 0 and 0 becomes -1. A stored 5 does not
    // survive the round trip, since it shows as 1 and comes back as 0.
    if (c.encoding == Encoding::CheckedIsZero)
        return shown - 1;
    return shown;
}

QStringList itemTexts(const Control& c)
{
    QStringList texts;
    for (int id : c.items) {
        // One marker entry expands to eight texts, so index 0 stands for COM1 and index 7 for
        // COM8.
        if (id == kComPortItems) {
            for (int port = 1; port <= 8; ++port)
                texts << QStringLiteral("  COM%1").arg(port);
        } else {
            texts << tr_id(id);
        }
    }
    return texts;
}

} // namespace ParamMap
