#include "settings/HelpWidget.h"

int gHelpC = 0;

HelpWidget::HelpWidget(QWidget* parent) : QWidget(parent) {}
