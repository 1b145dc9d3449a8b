#include "settings/WidgetChangeCamera.h"

WidgetChangeCamera::WidgetChangeCamera(QWidget* parent) : QWidget(parent) {}
