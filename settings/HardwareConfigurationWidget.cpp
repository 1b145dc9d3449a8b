#include "settings/HardwareConfigurationWidget.h"

HardwareConfigurationWidget::HardwareConfigurationWidget(QWidget* parent) : QWidget(parent) {}
