// The mode-dependent fields of the parameter record: trigger inputs and
// enabled detection slots by machine mode and mould side.

#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"

#include <QDebug>

namespace {

constexpr int kEitherSideInput = 255;
constexpr int kNoChange = -1;

// One choice of mode and side, gathered first and applied at the end; the fields are named after
// the parameters they go to.
struct SlotSet {
    int p102, p103, p104, p105;  // kNoChange keeps the value
    int p65, p66;
    int leftMould;
};

} // namespace

void WizardPara::applyDerivedFields(bool fromLoad)
{
    WizardPara& w = *this;
    w.p(258) = 4;
    // Loading fills parameter 170, so 171 follows it; when settings are accepted, 171 holds the
    // choice and 170 follows.
    if (fromLoad)
        w.p(171) = w.p(170);
    else
        w.p(170) = w.p(171);

    const int mode = w.p(170);
    if (fromLoad)
        gDNum = mode == 0 ? 2 : 4;
    // The unsigned comparison catches negative values too: -1 becomes 4294967295 and is reset to
    // 0.
    if ((mode == 1 || mode == 2) && uint32_t(w.p(172)) > 3) {
        qWarning() << "parameter 172: mould side" << w.p(172) << "is out of range, set to 0";
        w.p(172) = 0;
    }

    const int on = w.p(116) != 0 ? 1 : 0;
    const bool semiAuto = w.p(101) != 0;
    // Side 3 selects the same fields as side 2, with both sides enabled, while parameter 172
    // itself stays 3.
    const int side = w.p(172) == 3 ? 2 : w.p(172);
    SlotSet s{kNoChange, kNoChange, kNoChange, kNoChange, kNoChange, kNoChange, kNoChange};

    if (mode == 0) {
        s = {w.p(116), 1, kNoChange, kNoChange, 0, semiAuto ? 2 : 0, kNoChange};
        for (int n = 96; n <= 99; ++n)
            w.p(n) = w.p(134) == 0 ? 1 : 0;
    } else if (mode == 1) {
        if (side == 0)
            s = {on, 1, 0, 0, 0, 2, 1};
        else if (side == 1)
            s = {0, 0, on, 1, 0, 3, 0};
        else
            s = {on, 1, on, 1, 0, kEitherSideInput, kNoChange};
    } else if (mode == 2) {
        // For side 1 with parameter 116 = 5 and 101 = 0, on is 1, so 102 and 103 become 0, 104 and
        // 105 become 1, and 65 and 66 become 3. With 101 nonzero, 66 becomes 2 instead.
        if (side == 0)
            s = {on, 1, 0, 0, 0, semiAuto ? 2 : 0, 1};
        else if (side == 1)
            s = {0, 0, on, 1, 3, semiAuto ? 2 : 3, 0};
        else
            s = {on, 1, on, 1, kEitherSideInput, semiAuto ? 2 : kEitherSideInput, kNoChange};
    } else {
        qWarning() << "parameter 170: unknown machine mode" << mode << "- mode-dependent fields unchanged";
        return;
    }

    auto set = [&w](int n, int v) {
        if (v != kNoChange)
            w.p(n) = v;
    };
    // Parameter 102 in mode 0 copies parameter 116 itself, which may be any value.
    if (mode == 0)
        w.p(102) = s.p102;
    else
        set(102, s.p102);
    set(103, s.p103);
    set(104, s.p104);
    set(105, s.p105);
    set(65, s.p65);
    set(66, s.p66);
    // Mode 0 and the both-sides cases leave the window's side as it is; a single side sets it to 1
    // for side 0 and to 0 for side 1.
    if (s.leftMould != kNoChange) {
        if (ViZiDorivoBase* win = ViZiDorivoBase::instance())
            win->side = s.leftMould;
        else
            qWarning() << "parameters: no main window to take the active mould side";
    }
}
