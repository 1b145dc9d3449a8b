#pragma once
// The settings screen: every parameter on its pages, edited on the copy gpWParaBak and applied in one step.

#include <QWidget>

class WizardParaWidget : public QWidget {
    Q_OBJECT
public:
    explicit WizardParaWidget(QWidget* parent);
};
