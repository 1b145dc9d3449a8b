#pragma once
// The styled check box of the settings and IO screens, with integer access.

#include <QCheckBox>

class CheckBox : public QCheckBox {
public:
    CheckBox(QWidget* parent, const QString& text);

    int value() const { return isChecked() ? 1 : 0; }
    void setValue(int value) { setChecked(value != 0); }
};
