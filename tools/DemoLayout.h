#pragma once
// Lays out an installation folder for the demo: the pictures, the factory
// databases and a platform.json that keeps every device path inside the
// folder.

#include <QString>
#include <QStringList>

namespace DemoLayout {
// The loopback ports of the demo's peers; 0: not given. A port given is put
// into the folder's settings; one not given leaves the setting as it is, or
// the monitor's default where there is none (the fake helper 10431 and its
// time service 10432, the register server 8888, the update server 10440).
// A register server port of 0 cannot be given: the monitor then takes any
// free port, which a test asks for with kAnyPort.
struct Ports {
    static constexpr int kAnyPort = -1;
    int helper = 0;     // the remote-monitor helper
    int time = 0;       // the monitoring server's time service
    int modbus = 0;     // the register server (kAnyPort: any free port)
    int update = 0;     // the update server
};

// The platform settings of a demo folder at `absoluteDir`; the IO board is
// the serial device `serialDevice` ("" for the folder's "./dev/ttyS%1").
QByteArray platformJson(const QString& absoluteDir, const QString& serialDevice = QString(),
                        const Ports& ports = Ports());

// Lays out `dir`. `report` receives one line per step. Returns false with a
// reason in `error` when a step fails. Missing default databases in this
// build are reported, not an error. The simulated camera's settings
// ("simulatecamera.json": the empty mould, and the answer "keep" to its
// start-up question) are written when there are none; a file without the
// answer gets it, its other settings kept.
bool write(const QString& dir, QStringList* report, QString* error, const QString& serialDevice = QString(),
           const Ports& ports = Ports());

// The camera layout file "cameralayout.json" of a demo folder: simulated
// cameras of the makers' SDKs, one per entry of `makes` ("mindvision",
// "hikvision", "do3think"), each with a serial of its own, so that the
// monitor starts on them instead of its simulated camera. An empty list
// removes the file. False with a reason for an unknown make or a failed write.
QByteArray cameraLayoutJson(const QStringList& makes, QString* error);
bool writeCameraLayout(const QString& dir, const QStringList& makes, QString* error);
}
