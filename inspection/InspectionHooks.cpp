/*
 * Logs each warning, then passes it to the installed callback, if there is one.
 */
#include "inspection/InspectionHooks.h"

#include <QDebug>

namespace {
std::function<void(const QString&)>& shower()
{
    // Created on first use, whatever the start-up order.
    static std::function<void(const QString&)> fn;
    return fn;
}
} // namespace

namespace InspectionHooks {

void modalWarning(const QString& text)
{
    qWarning().noquote() << "message box:" << text;
    if (shower())
        shower()(text);
}

void setModalWarning(std::function<void(const QString&)> fn)
{
    shower() = std::move(fn);
}

} // namespace InspectionHooks
