#pragma once
// The date/time box of the settings screen: a yes/no box holding a date and
// time editor, with Confirm and Cancel.

#include "widgets/ChooseBox.h"

class EditDateTime;

class ModifyTimeWidget : public ChooseBox {
public:
    explicit ModifyTimeWidget(QWidget* parent);

    EditDateTime* dateTimeEditor() const { return editor_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    QString boxKind() const override { return QStringLiteral("ModifyTimeWidget"); }

private:
    EditDateTime* editor_ = nullptr;
};
