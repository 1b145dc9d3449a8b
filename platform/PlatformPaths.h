#pragma once
// Every absolute path of the target system, as a setting. Defaults are the
// target's values; an optional "platform.json" in the installation folder
// (the working directory) overrides any of them. Read once at start-up.

#include <QMap>
#include <QString>
#include <QStringList>

class PlatformPaths {
public:
    static PlatformPaths& instance();

    // Reads "<dir>/platform.json" over the defaults; a missing file keeps the
    // defaults. Returns false (logged) for a file that exists but cannot be
    // read or is no JSON object; the values read so far stay.
    bool load(const QString& installDir = QStringLiteral("."));
    void resetToDefaults();

    // The settings as the monitor's start needs them: load() of the
    // installation folder, and under the dry run every device and written
    // path (machinePathKeys) must lie inside that folder. False with the
    // reason in `error` otherwise: the monitor must not start.
    bool loadForStart(const QString& installDir, QString* error);
    // The settings naming devices the program opens or places it writes.
    static QStringList machinePathKeys();
    // True when `path` (after resolving links) lies inside `dir` (also
    // resolved); false when either does not exist.
    static bool isInside(const QString& path, const QString& dir);
    // Those of machinePathKeys() whose path lies outside `installDir`
    // (relative paths are taken from it).
    QStringList keysOutside(const QString& installDir) const;

    QString value(const QString& key) const;
    void set(const QString& key, const QString& value);

    QString serialDevicePattern() const { return value(QStringLiteral("serialDevicePattern")); } // "/dev/ttyS%1"
    QString netplanDir() const { return value(QStringLiteral("netplanDir")); }
    QString networkDir() const { return value(QStringLiteral("networkDir")); }
    QString procRoot() const { return value(QStringLiteral("procRoot")); }
    QString sysRoot() const { return value(QStringLiteral("sysRoot")); }
    QString devRoot() const { return value(QStringLiteral("devRoot")); }
    QString usbMountPoint() const { return value(QStringLiteral("usbMountPoint")); }
    QString absoluteInstallDir() const { return value(QStringLiteral("absoluteInstallDir")); }
    QString ftokPath() const { return value(QStringLiteral("ftokPath")); }
    QString ledDevice() const { return value(QStringLiteral("ledDevice")); }
    QString backlightPower() const { return value(QStringLiteral("backlightPower")); }
    QString zoneinfoDir() const { return value(QStringLiteral("zoneinfoDir")); }
    QString localtimeFile() const { return value(QStringLiteral("localtimeFile")); }
    QString faceShapeModel() const { return value(QStringLiteral("faceShapeModel")); }
    QString faceDescriptorModel() const { return value(QStringLiteral("faceDescriptorModel")); }
    QString helperProgram() const { return value(QStringLiteral("helperProgram")); }

    // "<procRoot>/mounts" and the like.
    QString proc(const QString& rel) const { return procRoot() + QLatin1Char('/') + rel; }
    QString sys(const QString& rel) const { return sysRoot() + QLatin1Char('/') + rel; }

    static QMap<QString, QString> defaults();

private:
    PlatformPaths();
    QMap<QString, QString> values_;
};
