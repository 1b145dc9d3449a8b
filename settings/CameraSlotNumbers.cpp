/*
 * Resets the table to identity; entries from numCamera up keep their values.
 */
#include "settings/CameraSlotNumbers.h"

#include "CameraCore/CameraSerialBinding.h"
#include "startup/Globals.h"

int gCamNO[8] = {};

void InitCameraSlotNumbers()
{
    for (int k = 0; k < 8 && k < numCamera; ++k)
        gCamNO[k] = k;
    SetCameraSlotTable(gCamNO);
}
