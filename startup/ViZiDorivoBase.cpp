/*
 * Holds the state that start-up code shares through one registered widget, plus default handlers
 * for its timers. The handlers stop their timer, if there is one, and then drop the login level or
 * switch the screen off.
 */
#include "startup/ViZiDorivoBase.h"

#include "platform/Clock.h"
#include "startup/DeviceHelpers.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QTimer>

ViZiDorivoBase* ViZiDorivoBase::instance_ = nullptr;

ViZiDorivoBase::ViZiDorivoBase(QWidget* parent) : QWidget(parent)
{
    instance_ = this;
    greyColourTable.reserve(256);
    for (int i = 0; i < 256; ++i)
        greyColourTable.append(qRgb(i, i, i));
}

ViZiDorivoBase::~ViZiDorivoBase()
{
    // A newer object may have registered itself since, and its registration must survive this
    // destructor.
    if (instance_ == this)
        instance_ = nullptr;
}

void ViZiDorivoBase::TimerLogout()
{
    if (logoutTimer)
        logoutTimer->stop();
    loginLevel = 0;
}

void ViZiDorivoBase::TimerLCD()
{
    if (screenOffTimer)
        screenOffTimer->stop();
    LCDOnOff(0);
}

void ViZiDorivoBase::FLushAll()
{
    // Queries are finished before their connections close; false below keeps database() from
    // opening one just to close it.
    paramQuery.finish();
    serialQuery.finish();
    for (const char* name : {"dbIn", "dbT", "dbRecord"}) {
        if (QSqlDatabase::contains(QLatin1String(name)))
            QSqlDatabase::database(QLatin1String(name), false).close();
    }
    Clock::instance().sleepMs(500);
}

void ViZiDorivoBase::SlotFaceRecognize() {}

void ViZiDorivoBase::InsertRecord(const QString& remark)
{
    qInfo().noquote() << "operation record:" << remark;
}

void ViZiDorivoBase::LostCamera()
{
    qWarning() << "a camera is lost";
}
