#include "settings/WizardParaWidget.h"

WizardParaWidget::WizardParaWidget(QWidget* parent) : QWidget(parent) {}
