#include "settings/WidgetChangeCamera.h"

#include "settings/CameraSlotNumbers.h"

WidgetChangeCamera::WidgetChangeCamera(QWidget* parent) : QWidget(parent)
{
    InitCameraSlotNumbers();
}
