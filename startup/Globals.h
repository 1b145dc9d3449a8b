#pragma once
// Process-wide state shared by the subsystems, defined by the start-up code.
// Names follow the house rule: g for globals, gp for pointers, gis for flags.

#include "platform/PriorityMutex.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

class QMutex;
class QPixmap;
class SplashFrame;
class ViZiDorivo;

constexpr int kTextRows = 2048;
constexpr int kLanguages = 4;  // 0 simplified Chinese, 1 English, 2 traditional Chinese, 3 Japanese
constexpr const char* kProgramVersion = "18.1.0.1";

extern QString gaLanStr[kTextRows][kLanguages];
extern int gLan;
extern int gDNum;               // detection slots per camera: 2 or 4
extern int numCamera;
extern int gShowW;
extern int gShowH;
extern int gisUseSimulateCamera;
extern int gisCOM;              // number of the IO board's serial device, copy of parameter 161
extern int gisColor;            // cameras deliver 4-byte colour pixels (parameter 162)
extern int gisGrayHue;          // colour reduced to grey (non-zero) or hue (0) (parameter 163)
extern int gTempNum;            // template slots per detection (parameter 118), at least 1
extern int gisTempAlarm;        // a temperature alarm is active
extern int gisUseStatistics;    // hourly statistics kept (parameter 152)
extern int gPicNumNG;           // NG pictures kept per folder (parameter 119), 0 none
extern int gPicNumOK;           // OK pictures kept per folder (parameter 120), 0 none
extern bool gisRunWTD;
extern int gisFaceRecognize;
extern int gisFacePsw;
extern int gSource;             // image source of the camera views, -1 the live view
extern QString gTempTime;       // file time of the template shown
extern QVector<float> vfSpeedEnum;
// The archive kinds an update package name may end in, in the order they are
// looked for: "gz", "tar", "rar".
extern const QStringList package;
extern QString gSerialNB[8];    // saved camera identities, "" for a free number
extern int gfLED;
extern SplashFrame* g_splashframe;
extern ViZiDorivo* gpWin;

// The IO words (gDataIn, gDataOut, the input edges) between the GUI thread
// and the IO board's polling thread, which runs at real-time priority: a
// holder gets the priority of the thread that waits for them.
extern PriorityMutex* pMutexIO;
extern QMutex* pMutexSaveFail;

extern QPixmap* gpPixmapBG;
extern QPixmap* gpPixmapTitle;
extern QPixmap* gpPixmapLine;
extern QPixmap* gpPixmapEdit;
extern QPixmap* gpPixmapSlideru;
extern QPixmap* gpPixmapSliderd;
extern QPixmap* gpPixmapSlidert;
extern QPixmap* gpPixmapButton[2];
extern QPixmap* gpPixmapOUT[2];
extern QPixmap* gpPixmapMove[7];

// Set by the cycle and the region editor: region editing entered after
// re-sampling (no result is evaluated meanwhile), every enabled detection to
// be re-trained when the result display ends, detection 1 to be re-trained.
extern int gFromTrain;
extern int gisReTrain;
extern int gisReShape;
// 1 while the camera views show the size hint of the region being edited.
extern int gDrawHint;

// Text id n in the current language.
inline const QString& tr_id(int n) { return gaLanStr[n][gLan]; }
