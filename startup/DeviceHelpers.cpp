#include "startup/DeviceHelpers.h"

#include "platform/SystemPort.h"
#include "startup/ViZiDorivoBase.h"

void LCDOnOff(int on)
{
    SystemPort::instance().shell(
        QStringLiteral("echo %1 > /sys/class/backlight/intel_backlight/bl_power").arg(on ? 0 : 1));
    if (ViZiDorivoBase* w = ViZiDorivoBase::instance())
        w->screenOff = on ? 0 : 1;
}
