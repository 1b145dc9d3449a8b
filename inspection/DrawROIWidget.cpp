#include "inspection/DrawROIWidget.h"

#include "startup/ViZiDorivoBase.h"

DrawROIWidget::DrawROIWidget(ViZiDorivoBase* window) : QWidget(window) {}
