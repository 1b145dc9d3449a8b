/*
 * Gives the shared globals their storage and start values; nothing is allocated for the pointers
 * here, they stay null until other code sets them.
 */
#include "startup/Globals.h"

#include "startup/WizardPara.h"

QString gaLanStr[kTextRows][kLanguages];
int gLan = 0;
int gDNum = 0;
int numCamera = 0;
int gShowW = 0;
int gShowH = 0;
int gisUseSimulateCamera = 0;
int gisCOM = 0;
int gisColor = 0;
int gisGrayHue = 0;
int gTempNum = 0;
int gisTempAlarm = 0;
int gisUseStatistics = 0;
int gPicNumNG = 0;
int gPicNumOK = 0;
bool gisRunWTD = false;
int gisFaceRecognize = 0;
int gisFacePsw = 0;
int gSource = -1;
int gFromTrain = 0;
int gisReTrain = 0;
int gisReShape = 0;
int gDrawHint = 0;
QString gTempTime;
// Filled at run time before main, like the list below. The order against globals of other source
// files is not fixed, so their constructors must not read either of the two.
QVector<float> vfSpeedEnum{1.0f, 0.66f, 0.5f, 0.33f, 0.25f, 0.125f};
const QStringList package{QStringLiteral("gz"), QStringLiteral("tar"), QStringLiteral("rar")};
QString gSerialNB[8];
int gfLED = -1;
SplashFrame* g_splashframe = nullptr;
ViZiDorivo* gpWin = nullptr;

PriorityMutex* pMutexIO = nullptr;
QMutex* pMutexSaveFail = nullptr;

QPixmap* gpPixmapBG = nullptr;
QPixmap* gpPixmapTitle = nullptr;
QPixmap* gpPixmapLine = nullptr;
QPixmap* gpPixmapEdit = nullptr;
QPixmap* gpPixmapSlideru = nullptr;
QPixmap* gpPixmapSliderd = nullptr;
QPixmap* gpPixmapSlidert = nullptr;
QPixmap* gpPixmapButton[2] = {nullptr, nullptr};
QPixmap* gpPixmapOUT[2] = {nullptr, nullptr};
QPixmap* gpPixmapMove[7] = {};

WizardPara* gpWPara = nullptr;
WizardPara* gpWParaBak = nullptr;
