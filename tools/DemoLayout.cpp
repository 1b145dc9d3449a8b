/*
 * Builds a demo installation folder step by step: subfolders, pictures, platform.json, the camera
 * and remote-link settings, then the databases. Each step adds a line to the report, and the first
 * failure returns false with a reason, leaving the earlier results on disk. platform.json is
 * replaced on every run, while the two other settings files are read first and merged, so existing
 * values survive. A separate pair of functions builds and stores the list of simulated cameras.
 */
#include "tools/DemoLayout.h"

#include "platform/JsonReader.h"
#include "platform/SmallFile.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoPictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>

namespace {

// One file of the layout, replaced whole; the reason of a failure is logged.
bool writeFile(const QString& path, const QByteArray& data, QString* error)
{
    if (SmallFile::write(path, data))
        return true;
    if (error)
        *error = QStringLiteral("cannot write %1").arg(path);
    return false;
}

} // namespace

QByteArray DemoLayout::platformJson(const QString& absoluteDir, const QString& serialDevice, const Ports& ports)
{
    // Device nodes, system files and mount points of the demo live in its own
    // folder: even outside a dry run nothing of the PC is touched.
    QJsonObject o;
    o.insert(QStringLiteral("absoluteInstallDir"), absoluteDir);
    // The %1 in the default is literal text in the file, a place for the port number; no arg() is
    // applied to it here.
    o.insert(QStringLiteral("serialDevicePattern"),
             serialDevice.isEmpty() ? QStringLiteral("./dev/ttyS%1") : serialDevice);
    o.insert(QStringLiteral("devRoot"), QStringLiteral("./dev"));
    o.insert(QStringLiteral("ledDevice"), QStringLiteral("./dev/led"));
    o.insert(QStringLiteral("backlightPower"), QStringLiteral("./sys/class/backlight/intel_backlight/bl_power"));
    o.insert(QStringLiteral("netplanDir"), QStringLiteral("./etc/netplan"));
    o.insert(QStringLiteral("networkDir"), QStringLiteral("./etc/network"));
    o.insert(QStringLiteral("localtimeFile"), QStringLiteral("./etc/localtime"));
    o.insert(QStringLiteral("usbMountPoint"), QStringLiteral("./mnt"));
    // The peers' ports, where given (NetPolicy::loadPorts).
    if (ports.helper > 0)
        o.insert(QStringLiteral("helperPort"), QString::number(ports.helper));
    // 0 means "not given" and writes nothing, so a wish for port 0 arrives as kAnyPort: -1 passes
    // the test and max(-1, 0) stores "0". A given port such as 8888 is stored as "8888".
    if (ports.modbus > 0 || ports.modbus == Ports::kAnyPort)
        o.insert(QStringLiteral("modbusPort"), QString::number(std::max(ports.modbus, 0)));
    if (ports.update > 0)
        o.insert(QStringLiteral("updateServerPort"), QString::number(ports.update));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool DemoLayout::write(const QString& dir, QStringList* report, QString* error, const QString& serialDevice,
                       const Ports& ports)
{
    // Callers may pass no report; the check sits here so that the steps below need not repeat it.
    auto say = [report](const QString& line) {
        if (report)
            *report << line;
    };
    QDir root(dir);
    // The folders come first because writing a file does not create its parent folder:
    // cnt_net/config.json, for one, needs cnt_net.
    for (const char* sub : {"images", "cnt_net", "dev", "mnt", "etc/netplan", "etc/network", "sys/class/backlight/intel_backlight"}) {
        if (!root.mkpath(QLatin1String(sub))) {
            if (error)
                *error = QStringLiteral("cannot create %1").arg(root.filePath(QLatin1String(sub)));
            return false;
        }
    }
    // platform.json stores the full path, so a relative `dir` is resolved against the current
    // working directory here.
    const QString absolute = QFileInfo(root.absolutePath()).absoluteFilePath();

    // Collects the reason from the helpers, so that they always get a valid pointer even when the
    // caller passed none for `error`.
    QString why;
    if (!DemoPictures::writeAll(root.filePath(QStringLiteral("images")), &why)) {
        if (error)
            *error = why;
        return false;
    }
    say(QStringLiteral("pictures: %1 files in images/").arg(DemoPictures::names().size()));

    if (!writeFile(root.filePath(QStringLiteral("platform.json")), platformJson(absolute, serialDevice, ports), error))
        return false;
    say(QStringLiteral("platform.json: device paths inside %1").arg(absolute));

    // The simulated camera's settings: the empty mould, and the answer to its
    // start-up question (the demo keeps the saved camera serial numbers), so
    // the demo starts without waiting for a touch. Settings already in the
    // file are kept; a file that is no JSON object is left alone.
    const QString script = root.filePath(QStringLiteral("simulatecamera.json"));
    // These defaults hold only if no file is read below; they leave out clearSerialNumbers on
    // purpose, so that a new file passes through the same insertion as an old one without the
    // answer.
    QJsonObject camera{{QStringLiteral("holdMs"), 0},
                       {QStringLiteral("frames"), QJsonArray{QJsonObject{{QStringLiteral("scene"), QStringLiteral("empty")}}}}};
    // Starts true so that a missing file counts as ours to create; only a file that was read and
    // is no JSON object turns it false.
    bool ownFile = true;
    {
        QFile in(script);
        if (in.open(QIODevice::ReadOnly)) {
            JsonReader::Limits limits;
            // Asking for one byte more than the limit lets the reader tell an oversized file from
            // one that just fits, without loading the whole of it.
            const JsonReader::Result json = JsonReader::read(in.read(limits.maxBytes + 1), limits);
            ownFile = json.ok() && json.document.isObject();
            if (ownFile)
                camera = json.object();
        }
    }
    if (!ownFile) {
        say(QStringLiteral("simulatecamera.json: not a JSON object, left as it is"));
    } else if (!QFileInfo::exists(script) || !camera.contains(QStringLiteral("clearSerialNumbers"))) {
        // Reached for a new file or one without the answer. A file that already has the key,
        // whatever its value, is not rewritten and adds no report line.
        camera.insert(QStringLiteral("clearSerialNumbers"), false);
        if (!writeFile(script, QJsonDocument(camera).toJson(QJsonDocument::Indented), error))
            return false;
        say(QStringLiteral("simulatecamera.json: the simulated camera shows the empty mould; the saved camera "
                           "serial numbers are kept without asking"));
    }

    // The remote-monitor link of the demo talks to the fake helper that the
    // run command starts on loopback; settings already in the file are kept.
    const QString config = root.filePath(QStringLiteral("cnt_net/config.json"));
    // Stays empty when there is no file yet, and the loop below then fills in every demo value.
    QJsonObject link;
    {
        QFile in(config);
        if (in.open(QIODevice::ReadOnly))
            link = QJsonDocument::fromJson(in.readAll()).object();
    }
    const QJsonObject demoLink{{QStringLiteral("device_worknetfunc"), true},
                               {QStringLiteral("device_workvideo"), false},
                               {QStringLiteral("devicename"), QStringLiteral("demo")},
                               {QStringLiteral("serveraddr"), QStringLiteral("127.0.0.1")},
                               {QStringLiteral("serverport"), QStringLiteral("10432")}};
    // Only absent keys are added. A file that holds just a devicename keeps it and gains the other
    // four settings.
    for (auto it = demoLink.begin(); it != demoLink.end(); ++it)
        if (!link.contains(it.key()))
            link.insert(it.key(), it.value());
    // An explicitly given time port wins even over a value kept from the file, so this has to come
    // after the merge. It is stored as a string, like the default.
    if (ports.time > 0)
        link.insert(QStringLiteral("serverport"), QString::number(ports.time));
    if (!writeFile(config, QJsonDocument(link).toJson(QJsonDocument::Indented), error))
        return false;
    // Reports the merged value, not the demo's default, so a kept false shows as "off".
    say(QStringLiteral("cnt_net/config.json: remote link %1, to the fake helper on loopback")
            .arg(link.value(QStringLiteral("device_worknetfunc")).toBool() ? QStringLiteral("on")
                                                                           : QStringLiteral("off")));

    QStringList written;
    if (!DemoDatabases::writeMissing(dir, &written, &why)) {
        if (error)
            *error = why;
        return false;
    }
    // An empty list means that nothing was missing, since a failed write has already returned
    // above.
    say(written.isEmpty() ? QStringLiteral("databases: all present, kept")
                          : QStringLiteral("databases written: %1").arg(written.join(QStringLiteral(", "))));
    return true;
}

// Turns the makes into camera entries in the order given. For "Hikvision", "mindvision",
// "hikvision" the serials are HK-DEMO-0001, MV-DEMO-0001 and HK-DEMO-0002, with shades 50, 90 and
// 130. An unknown make gives up the whole list and returns an empty array, which is the sign of
// failure: even a list without cameras yields a non-empty JSON text.
QByteArray DemoLayout::cameraLayoutJson(const QStringList& makes, QString* error)
{
    static const QMap<QString, QString> prefixes = {
        {QStringLiteral("mindvision"), QStringLiteral("MV")},
        {QStringLiteral("hikvision"), QStringLiteral("HK")},
        {QStringLiteral("do3think"), QStringLiteral("D3")}};
    QJsonArray cameras;
    QMap<QString, int> counts;
    for (const QString& raw : makes) {
        // Spaces and letter case are ignored for the lookup, while the message below quotes the
        // entry as it was typed.
        const QString make = raw.trimmed().toLower();
        if (!prefixes.contains(make)) {
            if (error)
                *error = QStringLiteral("unknown camera make '%1' (mindvision, hikvision, do3think)").arg(raw);
            return QByteArray();
        }
        // operator[] starts a make not met before at 0, so numbering begins at 1 and runs
        // separately for each make.
        const int n = ++counts[make];
        QJsonObject camera;
        camera.insert(QStringLiteral("make"), make);
        camera.insert(QStringLiteral("serial"), QStringLiteral("%1-DEMO-%2").arg(prefixes[make]).arg(n, 4, 10, QLatin1Char('0')));
        camera.insert(QStringLiteral("width"), 1920);
        camera.insert(QStringLiteral("height"), 1080);
        camera.insert(QStringLiteral("fps"), 5);
        // size() is read before the append, so it is the index of this camera: 0 gives 50, 1 gives
        // 90.
        camera.insert(QStringLiteral("shade"), 50 + 40 * cameras.size());
        cameras.append(camera);
    }
    QJsonObject layout;
    layout.insert(QStringLiteral("cameras"), cameras);
    return QJsonDocument(layout).toJson();
}

bool DemoLayout::writeCameraLayout(const QString& dir, const QStringList& makes, QString* error)
{
    const QString path = QDir(dir).filePath(QStringLiteral("cameralayout.json"));
    // With no makes the goal is that no file remains, so a file that was never there counts as
    // success.
    if (makes.isEmpty())
        return !QFileInfo::exists(path) || QFile::remove(path);
    // The JSON is built before the file is touched, so an unknown make leaves an existing layout
    // unchanged.
    const QByteArray json = cameraLayoutJson(makes, error);
    if (json.isEmpty())
        return false;
    return writeFile(path, json, error);
}
