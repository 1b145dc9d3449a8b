/*
 * Moves a plain int between a settings widget and its caller, choosing the widget class from the
 * table row's kind; the casts are unchecked, so `w` must really be of that class.
 */
#include "settings/ParamControl.h"

#include "widgets/CheckBox.h"
#include "widgets/ComboBox.h"
#include "widgets/EditBox.h"

namespace ParamMap {

void showInControl(QWidget* w, const Control& c, int shown)
{
    switch (c.kind) {
    case Kind::Edit:
        static_cast<EditBox*>(w)->setValue(shown);
        break;
    case Kind::Check:
        static_cast<CheckBox*>(w)->setValue(shown);
        break;
    case Kind::Combo:
        static_cast<ComboBox*>(w)->setCurrentIndex(shown);
        break;
    }
}

int shownInControl(QWidget* w, const Control& c)
{
    switch (c.kind) {
    case Kind::Edit:
        return static_cast<EditBox*>(w)->value();
    case Kind::Check:
        return static_cast<CheckBox*>(w)->value();
    case Kind::Combo:
        return static_cast<ComboBox*>(w)->currentIndex();
    }
    // Reached only when the kind matches none of the cases, so that the function still returns a
    // value.
    return 0;
}

} // namespace ParamMap
