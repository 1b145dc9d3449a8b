#pragma once
// Calls from the region store into the widget kit, installed by whoever
// creates the shared boxes. Until then a message is logged only.

#include <QString>

#include <functional>

namespace InspectionHooks {
// Shows `text` in the shared message box and returns once it is confirmed.
void modalWarning(const QString& text);
// Installs the shower; an empty function restores the default (log only).
void setModalWarning(std::function<void(const QString&)> shower);
}
