#pragma once
// PC device and file helpers: backlight, status LEDs, watchdog flag and exit,
// USB drive, time differences, the version file.

#include <QString>

void LCDOnOff(int on);
void LEDOnOff(int led, int on);
void StopWTD();
void Exit(int status);
QString FindAU();
QString FindU();
QString FindU_ByManual();
int CaclTime(int startMs, int endMs);
bool writeVersionToJson();
QString funcNumberToQString(int detect, int step);
