/*
 * A single flag, down_, gates both messages: a repeated failure returns before logging, and a
 * success without an earlier failure logs nothing.
 */
#include "records/StoreOutage.h"

#include <QDebug>

void StoreOutage::failed(const QString& why, const QString& meanwhile)
{
    if (down_)
        return;
    down_ = true;
    qCritical().noquote() << QStringLiteral("%1: %2 - %3 (told once until it works again)").arg(store_, why, meanwhile);
}

void StoreOutage::worked()
{
    if (!down_)
        return;
    down_ = false;
    qWarning().noquote() << QStringLiteral("%1: its file works again").arg(store_);
}
