/*
 * Holds the program's device, system and model paths as a table from key to path, shared through
 * one instance. The table starts with built-in values, and platform.json in the installation
 * folder overrides single keys. The start goes through a stricter entry that loads the file and
 * then, in a dry run, refuses paths that lead out of that folder. Lookups see whatever the last
 * load, set or reset left, so loading has to come before the first use of a path.
 */
#include "platform/PlatformPaths.h"

#include "platform/JsonReader.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

QMap<QString, QString> PlatformPaths::defaults()
{
    return {
        {QStringLiteral("serialDevicePattern"), QStringLiteral("/dev/ttyS%1")},
        {QStringLiteral("netplanDir"), QStringLiteral("/etc/netplan")},
        {QStringLiteral("networkDir"), QStringLiteral("/etc/network")},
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
    // Built on the first call, and only once even when threads race to it. That covers the
    // construction alone: the methods here take no lock on the table, so changes belong before
    // other threads read it.
    static PlatformPaths paths;
    return paths;
}

// Replaces the whole table, so keys that a file or set() added beyond the built-in ones vanish
// too.
void PlatformPaths::resetToDefaults() { values_ = defaults(); }

// Lays the file over the present values without a reset: a key the file does not name keeps what
// it had. Each failure returns before the first value is stored, so false means an unchanged
// table.
bool PlatformPaths::load(const QString& installDir)
{
    QFile f(QDir(installDir).filePath(QStringLiteral("platform.json")));
    // The file is optional; without it the present values stand.
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        qCritical() << "platform.json cannot be read:" << f.errorString();
        return false;
    }
    const JsonReader::Result json = JsonReader::read(f.readAll());
    // Catches both text that does not parse and valid JSON of the wrong shape; ok() only picks the
    // wording.
    if (!json.document.isObject()) {
        qCritical().noquote() << "platform.json is not a JSON object:"
                              << (json.ok() ? QStringLiteral("an array") : json.error);
        return false;
    }
    const QJsonObject o = json.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        // One bad entry does not spoil the rest: {"procRoot": 5, "devRoot": "dev"} leaves procRoot
        // as it was and sets devRoot to "dev".
        if (!it.value().isString()) {
            qWarning() << "platform.json: key" << it.key() << "is not a string, ignored";
            continue;
        }
        values_[it.key()] = it.value().toString();
    }
    return true;
}

// The keys that the dry-run check judges. A new key for a device or system path has to be added
// here as well, or the check passes over it.
QStringList PlatformPaths::machinePathKeys()
{
    return {QStringLiteral("serialDevicePattern"), QStringLiteral("devRoot"),       QStringLiteral("ledDevice"),
            QStringLiteral("backlightPower"),      QStringLiteral("netplanDir"),    QStringLiteral("localtimeFile"),
            QStringLiteral("usbMountPoint"),       QStringLiteral("absoluteInstallDir"), QStringLiteral("networkDir")};
}

bool PlatformPaths::isInside(const QString& path, const QString& dir)
{
    const QString canonicalDir = QFileInfo(dir).canonicalFilePath();
    const QString canonicalPath = QFileInfo(path).canonicalFilePath();
    // A canonical path is empty when nothing exists there, so a missing file or folder counts as
    // not inside.
    if (canonicalDir.isEmpty() || canonicalPath.isEmpty())
        return false;
    // The slash keeps "/opt/app2/x" from counting as inside "/opt/app". The folder itself is not
    // inside either.
    return canonicalPath.startsWith(canonicalDir + QLatin1Char('/'));
}

QStringList PlatformPaths::keysOutside(const QString& installDir) const
{
    const QString root = QDir::cleanPath(QDir(installDir).absolutePath());
    QStringList outside;
    for (const QString& key : machinePathKeys()) {
        // Compared as text, so a path need not exist yet. With the root "/opt/mon", "dev" becomes
        // "/opt/mon/dev" and passes, "../dev" becomes "/opt/dev" and is listed, and an absolute
        // "/dev" stays as it is and is listed.
        const QString path = QDir::cleanPath(QDir(root).absoluteFilePath(value(key)));
        if (path != root && !path.startsWith(root + QLatin1Char('/')))
            outside << key;
    }
    return outside;
}

bool PlatformPaths::loadForStart(const QString& installDir, QString* error)
{
    const QString file = QDir(installDir).absoluteFilePath(QStringLiteral("platform.json"));
    if (!load(installDir)) {
        if (error)
            *error = QStringLiteral("%1 cannot be read or is no JSON object of settings").arg(file);
        return false;
    }
    // Only the exact value "1" turns the check on. It runs after the load because it judges the
    // values as the file left them; the built-in ones for these keys are absolute system paths, so
    // a dry run needs the file to redirect them.
    if (qEnvironmentVariable("MOULDMON_DRY_RUN") == QLatin1String("1")) {
        const QStringList outside = keysOutside(installDir);
        if (!outside.isEmpty()) {
            QStringList named;
            for (const QString& key : outside)
                named << QStringLiteral("%1 = %2").arg(key, value(key));
            if (error)
                *error = QStringLiteral("under MOULDMON_DRY_RUN=1 every device and system path must lie inside the"
                                        " installation folder %1 (set it in %2): %3")
                             .arg(QDir(installDir).absolutePath(), file, named.join(QStringLiteral(", ")));
            return false;
        }
    }
    return true;
}

// An unknown key gives an empty string and no error.
QString PlatformPaths::value(const QString& key) const { return values_.value(key); }

void PlatformPaths::set(const QString& key, const QString& value) { values_[key] = value; }
