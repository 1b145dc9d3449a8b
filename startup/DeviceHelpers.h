#pragma once
// PC device and file helpers: backlight, status LEDs, watchdog flag and exit,
// USB drive, time statistics, the version file, temperature series keys.
// Every machine action goes through SystemPort; absolute paths come from
// PlatformPaths.

#include <QJsonObject>
#include <QString>

#include <functional>

#include <sys/time.h>

// Backlight on (on != 0) or off; sets the main window's screenDark.
void LCDOnOff(int on);
// Sets LED `led` (0..7) to the lowest bit of `on` and hands the LED byte to
// the driver behind gfLED. Bits outside 0..7 are ignored.
void LEDOnOff(int led, int on);
// Clears the watchdog-run flag, then waits one second.
void StopWTD();
// StopWTD(), then ends the process with `status`.
void Exit(int status);
// Mounts the first removable FAT/NTFS/exFAT partition on the USB mount point
// and returns that mount point, or an empty string.
QString FindAU();
// True when the mounts table mentions the USB mount point.
bool FindU();
// Mounts "/dev/sdb1", or else "/dev/sdc1", on the USB mount point.
bool FindU_ByManual();
// Adds the time since startT to the timing statistics.
void CaclTime();
// Writes "version" and "camcount" into "cnt_net/config.json", keeping every
// other key; the file is replaced atomically. False when it cannot be written.
bool writeVersionToJson();
// Reads "cnt_net/config.json" (an empty object when it is missing or no JSON
// object), lets change edit it and replaces the file atomically with the
// result. False when it cannot be written.
bool updateLinkConfig(const std::function<void(QJsonObject&)>& change);
// "D%1_T%2": the key of a temperature region's series.
QString funcNumberToQString(int detect, int step);

// Timing statistics of CaclTime. startT and finishT hold the monotonic clock
// (Clock::monotonicMs) as seconds and microseconds.
extern struct timeval startT;
extern struct timeval finishT;
extern int allT;
extern int numT;
extern int maxT;
extern int minT;
extern int nextT;
extern int lastT;

// The LED request number: 0x5A018000 with the LED byte in the low 8 bits.
constexpr unsigned int kLedRequestBase = 0x5A018000u;
// The LED byte as last set (starts with every LED bit set).
unsigned char ledByte();
