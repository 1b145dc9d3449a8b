/*
 * Works on a private copy of the system's input-device list, scanned line by line. Counting
 * refreshes the copy first, while the search for the face webcam reads whatever copy is there, so
 * a count should come before it. Both use the same name test, which keeps the position found by
 * the search in step with the count.
 */
#include "CameraCore/InputDeviceList.h"

#include "platform/PlatformPaths.h"
#include "platform/SmallFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QtDebug>

namespace {

const QString kDevicesFile = QStringLiteral("devices");

std::function<void(QString&, QString&)>& faceIdSource()
{
    // Built on first use, so a source can be installed even while other static objects are being
    // initialised.
    static std::function<void(QString&, QString&)> source;
    return source;
}

bool namesCamera(const QString& line)
{
    // Both words are needed, as "WebCam" does not contain "Camera"; a line holding both still
    // counts once.
    return line.contains(QLatin1String("Camera"), Qt::CaseInsensitive)
        || line.contains(QLatin1String("WebCam"), Qt::CaseInsensitive);
}

// The copy of the system's list; a failed copy keeps the previous one.
void copyDeviceList()
{
    const QString source = PlatformPaths::instance().proc(QStringLiteral("bus/input/devices"));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "input devices:" << source << "cannot be read:" << in.errorString();
        return;
    }
    const QByteArray list = in.readAll();
    SmallFile::write(kDevicesFile, list);
}

} // namespace

void SetFaceCameraIdSource(std::function<void(QString&, QString&)> source)
{
    faceIdSource() = std::move(source);
}

int CheckUSBCameraNum()
{
    copyDeviceList();
    QFile f(kDevicesFile);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    while (!f.atEnd()) {
        if (namesCamera(QString::fromLatin1(f.readLine())))
            ++count;
    }
    return count;
}

// A device's "Bus=" line precedes its name line in this list, so at a match count holds only the
// cameras listed earlier: after two camera name lines the result is 2, a position counted from 0.
int FaceDetectDeviceId()
{
    QFile f(kDevicesFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QString vid;
    QString pid;
    if (faceIdSource())
        faceIdSource()(vid, pid);
    else
        qWarning() << "input devices: the face settings are not available; no face webcam is reserved";
    static const QRegularExpression afterEquals(QStringLiteral("(?<==).*"));
    int count = 0;
    while (!f.atEnd()) {
        QString line = QString::fromLatin1(f.readLine());
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (namesCamera(line))
            ++count;
        if (!line.contains(QLatin1String("Bus="), Qt::CaseInsensitive))
            continue;
        // "I: Bus=0003 Vendor=1234 Product=abcd" splits into four parts, with vendor at index 2
        // and product at index 3. The text after "=" is compared exactly, letter case included.
        const QStringList parts = line.split(QLatin1Char(' '), Qt::KeepEmptyParts);
        if (parts.size() < 4)
            continue;
        const QRegularExpressionMatch vendor = afterEquals.match(parts[2]);
        const QRegularExpressionMatch product = afterEquals.match(parts[3]);
        if (vendor.hasMatch() && product.hasMatch() && vendor.captured(0) == vid && product.captured(0) == pid)
            return count;
    }
    return -1;
}
