/*
 * Carries out machine actions through SystemPort, with time taken from Clock and system paths from
 * PlatformPaths. The LED byte and the timing figures are kept in globals between calls. The drive
 * search goes by the mounts table rather than by the result of mount: it is read once to clear old
 * mounts and again to confirm the new one. The link configuration is changed by reading, editing
 * and replacing the whole file.
 */
#include "startup/DeviceHelpers.h"

#include "platform/Clock.h"
#include "platform/JsonReader.h"
#include "platform/PlatformPaths.h"
#include "platform/SmallFile.h"
#include "platform/SystemPort.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

struct timeval startT = {0, 0};
struct timeval finishT = {0, 0};
int allT = 0;
int numT = 0;
int maxT = 0;
// Starts high so that the first measurement below 10000 ms replaces it.
int minT = 10000;
int nextT = 0;
int lastT = 0;

namespace {
// One request carries all eight LEDs, so the state of the others has to be remembered here.
unsigned char gLedByte = 0xFF;

const int kShellWaitMs = 1000;

// A path that may stand in a shell line unquoted.
bool isPlainPath(const QString& path)
{
    // Spaces, quotes, dollar signs and semicolons do not match, and neither does an empty path.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./-]+$"));
    return plain.match(path).hasMatch();
}

bool readMounts(QString* text)
{
    QFile f(PlatformPaths::instance().proc(QStringLiteral("mounts")));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *text = QString::fromLocal8Bit(f.readAll());
    return true;
}

QString usbMountPoint() { return PlatformPaths::instance().usbMountPoint(); }

bool mountOnUsbPoint(const QString& device)
{
    return SystemPort::instance().exec(QStringLiteral("mount"), {device, usbMountPoint()}, kShellWaitMs).ok();
}
} // namespace

unsigned char ledByte() { return gLedByte; }

void LCDOnOff(int on)
{
    const QString power = PlatformPaths::instance().backlightPower();
    // The switch is inverted: 0 is written for on and 1 for off. The redirection needs a shell
    // line, hence the check of the path first.
    if (isPlainPath(power))
        SystemPort::instance().shell(QStringLiteral("echo %1 > %2").arg(on ? 0 : 1).arg(power));
    else
        qCritical().noquote() << "backlight switch path refused:" << power;
    if (ViZiDorivoBase* w = ViZiDorivoBase::instance())
        w->screenDark = on ? 0 : 1;
}

void LEDOnOff(int led, int on)
{
    if (led < 0 || led > 7) {
        qWarning() << "LEDOnOff: no LED" << led;
        return;
    }
    // Clears the LED's bit, then puts in the lowest bit of `on`. From 0xFF, LED 2 with on = 0
    // gives 0xFB and the request 0x5A0180FB; on = 2 also counts as off.
    gLedByte = static_cast<unsigned char>((gLedByte & ~(1u << led)) | ((unsigned(on) & 1u) << led));
    if (gfLED > 0)
        SystemPort::instance().ioctl(gfLED, kLedRequestBase | gLedByte);
}

void StopWTD()
{
    gisRunWTD = false;
    Clock::instance().sleepMs(1000);
}

void Exit(int status)
{
    StopWTD();
    SystemPort::instance().exit(status);
}

// Lists the partitions with blkid, takes the first FAT, NTFS or exFAT one off the system disk,
// frees the mount point and mounts it there. Any step that fails gives an empty string.
QString FindAU()
{
    SystemPort& port = SystemPort::instance();
    const QString output = QString::fromLocal8Bit(
        port.exec(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("blkid")}, kShellWaitMs).output);
    if (output.isEmpty())
        return QString();

    QString systemDisk;
    QStringList candidates;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QString partition = line.split(QLatin1Char(':'), Qt::SkipEmptyParts).value(0);
        if (line.contains(QLatin1String("TYPE=\"ext4\""))) {
            QString disk = partition;
            // "/dev/sda2" becomes "/dev/sda". isDigit() also accepts digits of other scripts,
            // hence the limit to ASCII.
            while (!disk.isEmpty() && disk.back().isDigit() && disk.back().unicode() < 128)
                disk.chop(1);
            systemDisk = disk;
        } else if (line.contains(QLatin1String("TYPE=\"vfat\"")) || line.contains(QLatin1String("TYPE=\"ntfs\""))
                   || line.contains(QLatin1String("TYPE=\"exfat\""))) {
            // Nothing qualifies until an ext4 line has named the system disk. With "/dev/sda"
            // known, "/dev/sda1" is passed over and "/dev/sdb1" is kept.
            if (!systemDisk.isEmpty() && !partition.contains(systemDisk))
                candidates << partition;
        }
    }
    if (candidates.isEmpty())
        return QString();

    const QString device = candidates.first();
    // Only a device node is ever handed to mount.
    static const QRegularExpression deviceNode(QStringLiteral("^/dev/[A-Za-z0-9_./-]+$"));
    // The pattern allows dots and slashes, so ".." needs its own test to keep the path from
    // climbing out of /dev.
    if (!deviceNode.match(device).hasMatch() || device.contains(QLatin1String(".."))) {
        qWarning().noquote() << "FindAU: not a device node:" << device;
        return QString();
    }

    QString mounts;
    if (!readMounts(&mounts))
        return QString();
    const QString point = usbMountPoint();
    int mounted = 0;
    for (const QString& line : mounts.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        mounted += line.contains(point) ? 1 : 0;
    // Mounts can be stacked on one point and each umount takes off one, so it runs once for each
    // line that mentions the point.
    for (int i = 0; i < mounted; ++i)
        port.exec(QStringLiteral("umount"), {point}, kShellWaitMs);

    mountOnUsbPoint(device);

    if (!readMounts(&mounts))
        return QString();
    // A table line starts with the device, a space and the mount point, so this pair shows that
    // this very device is mounted there.
    return mounts.contains(device + QLatin1Char(' ') + point) ? point : QString();
}

bool FindU()
{
    QString mounts;
    if (!readMounts(&mounts))
        return false;
    return mounts.contains(usbMountPoint());
}

bool FindU_ByManual()
{
    // The result is ignored, as nothing may be mounted yet.
    SystemPort::instance().exec(QStringLiteral("umount"), {usbMountPoint()}, kShellWaitMs);
    if (mountOnUsbPoint(QStringLiteral("/dev/sdb1")))
        return true;
    return mountOnUsbPoint(QStringLiteral("/dev/sdc1"));
}

void CaclTime()
{
    const qint64 nowMs = Clock::instance().monotonicMs();
    finishT.tv_sec = time_t(nowMs / 1000);
    finishT.tv_usec = suseconds_t((nowMs % 1000) * 1000);
    // The microsecond part may be negative and still adds up: from 11 s 900000 us to 12 s 345000
    // us is 1000 - 555 = 445 ms.
    const int elapsed = int((finishT.tv_sec - startT.tv_sec) * 1000 + (finishT.tv_usec - startT.tv_usec) / 1000);
    allT += elapsed;
    numT += 1;
    if (elapsed > maxT)
        maxT = elapsed;
    if (elapsed < minT)
        minT = elapsed;
    // nextT holds the latest duration and lastT the one before, so lastT must be copied first.
    lastT = nextT;
    nextT = elapsed;
    qDebug("%f\n", double(elapsed));
}

bool writeVersionToJson()
{
    return updateLinkConfig([](QJsonObject& object) {
        object.insert(QStringLiteral("version"), QString::fromLatin1(kProgramVersion));
        object.insert(QStringLiteral("camcount"), numCamera);
    });
}

bool updateLinkConfig(const std::function<void(QJsonObject&)>& change)
{
    const QString path = QStringLiteral("./") + QStringLiteral("cnt_net/config.json");
    QJsonObject object;
    {
        // The inner scope closes the file before it is replaced below.
        QFile in(path);
        if (in.open(QIODevice::ReadOnly)) {
            const JsonReader::Result json = JsonReader::read(in.readAll());
            if (!json.ok())
                qWarning().noquote() << "version file" << path << "cannot be read, written anew:" << json.error;
            object = json.object();
        }
    }
    change(object);

    // Replaced as a whole: the helper's own settings in this file survive a
    // crash in the middle of the write.
    return SmallFile::write(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString funcNumberToQString(int detect, int step)
{
    // Detect 2 and step 5 give "D2_T5".
    return QStringLiteral("D%1_T%2").arg(detect).arg(step);
}
