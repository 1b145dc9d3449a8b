#pragma once
// The value a settings control shows (the number in an edit box, the state of
// a check box, the index of a combo box), read and written by the kind of
// control its row of the parameter table names.

#include "settings/ParamMap.h"

class QWidget;

namespace ParamMap {

// Shows `shown` (a value as the control shows it, see shownValue) in `w`.
void showInControl(QWidget* w, const Control& c, int shown);
// The value `w` shows.
int shownInControl(QWidget* w, const Control& c);

} // namespace ParamMap
