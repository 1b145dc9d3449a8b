#pragma once
// Lays out an installation folder for the demo: the pictures, the factory
// databases and a platform.json that keeps every device path inside the
// folder.

#include <QString>
#include <QStringList>

namespace DemoLayout {
// The platform settings of a demo folder at `absoluteDir`; the IO board is
// the serial device `serialDevice` ("" for the folder's "./dev/ttyS%1").
QByteArray platformJson(const QString& absoluteDir, const QString& serialDevice = QString());

// Lays out `dir`. `report` receives one line per step. Returns false with a
// reason in `error` when a step fails. Missing default databases in this
// build are reported, not an error. A frame script of the simulated camera
// ("simulatecamera.json": the empty mould) is written when there is none.
bool write(const QString& dir, QStringList* report, QString* error, const QString& serialDevice = QString());
}
