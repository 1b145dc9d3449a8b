#include "platform/NoLoopEventDispatcher.h"

#include <QDebug>
#include <QSocketNotifier>

// Neither ever fires here: said loudly, as a fault of the program.
void NoLoopEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier)
{
    qCritical() << "a socket notifier in a thread without a loop of events never fires; descriptor" << notifier->socket();
}

void NoLoopEventDispatcher::registerTimer(int, int interval, Qt::TimerType, QObject* object)
{
    qCritical() << "a timer in a thread without a loop of events never fires:" << interval << "ms of" << object;
}
