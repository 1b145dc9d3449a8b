#include "platform/PlatformPaths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

QMap<QString, QString> PlatformPaths::defaults()
{
    return {
        {QStringLiteral("serialDevicePattern"), QStringLiteral("/dev/ttyS%1")},
        {QStringLiteral("netplanDir"), QStringLiteral("/etc/netplan")},
        {QStringLiteral("procRoot"), QStringLiteral("/proc")},
        {QStringLiteral("sysRoot"), QStringLiteral("/sys")},
        {QStringLiteral("devRoot"), QStringLiteral("/dev")},
        {QStringLiteral("usbMountPoint"), QStringLiteral("/mnt")},
        {QStringLiteral("absoluteInstallDir"), QStringLiteral("/root/bin-ZAD")},
        {QStringLiteral("ftokPath"), QStringLiteral("/tmp")},
        {QStringLiteral("ledDevice"), QStringLiteral("/dev/led")},
        {QStringLiteral("backlightPower"), QStringLiteral("/sys/class/backlight/intel_backlight/bl_power")},
        {QStringLiteral("zoneinfoDir"), QStringLiteral("/usr/share/zoneinfo")},
        {QStringLiteral("localtimeFile"), QStringLiteral("/etc/localtime")},
        {QStringLiteral("faceShapeModel"), QStringLiteral("/usr/share/dlib/shape_predictor_68_face_landmarks.dat")},
        {QStringLiteral("faceDescriptorModel"), QStringLiteral("./models/dlib_face_recognition_resnet_model_v1.dat")},
        {QStringLiteral("helperProgram"), QStringLiteral("./cnt_net/pynet_monitor_dir/pynet_monitor")},
    };
}

PlatformPaths::PlatformPaths() : values_(defaults()) {}

PlatformPaths& PlatformPaths::instance()
{
    static PlatformPaths paths;
    return paths;
}

void PlatformPaths::resetToDefaults() { values_ = defaults(); }

bool PlatformPaths::load(const QString& installDir)
{
    QFile f(QDir(installDir).filePath(QStringLiteral("platform.json")));
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        qCritical() << "platform.json cannot be read:" << f.errorString();
        return false;
    }
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (!doc.isObject()) {
        qCritical() << "platform.json is not a JSON object:" << err.errorString();
        return false;
    }
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isString()) {
            qWarning() << "platform.json: key" << it.key() << "is not a string, ignored";
            continue;
        }
        values_[it.key()] = it.value().toString();
    }
    return true;
}

QString PlatformPaths::value(const QString& key) const { return values_.value(key); }

void PlatformPaths::set(const QString& key, const QString& value) { values_[key] = value; }
