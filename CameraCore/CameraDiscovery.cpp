/*
 * Searches the selected camera makes at start-up and brings the result into the saved order.
 * Drivers first register a factory under their make's bit; CheckCameraID then has findMake create
 * each prototype, collect its cameras in the global lists and register it for later use. Sorting
 * comes last, since it needs the cameras of all searched makes in one list.
 */
#include "CameraCore/CameraDiscovery.h"

#include "CameraCore/CameraRegistry.h"
#include "startup/Globals.h"

#include <QtDebug>

#include <cstring>

int gUseCameraType = 0;

namespace {

struct CameraMake {
    int bit;
    const char* search; // the search function's name, for the log
    CameraPrototypeFactory factory;
};

// In search order.
CameraMake* makes()
{
    // Built on the first call, so a factory can be registered at any point of start-up. The table
    // is static, so factories set through the returned pointer stay in place.
    static CameraMake table[] = {
        {CAMERA_MAKE_HIK, "findHikCamera", {}},
        {CAMERA_MAKE_MIND, "findMindCamera", {}},
        {CAMERA_MAKE_ANALOG, "findAnalogCameraUseOpencv", {}},
        {CAMERA_MAKE_ZUVO, "findZuvoCamera", {}},
        {CAMERA_MAKE_DO3THINK, "findDo3ThinkCamera", {}},
    };
    return table;
}
// Must equal the number of rows in makes(), which returns a bare pointer without a length.
constexpr int kMakeCount = 5;

CameraMake* makeOf(int bit)
{
    CameraMake* table = makes();
    // Compares the whole value, not single bits: 0x0C, which joins two makes, finds no row.
    for (int i = 0; i < kMakeCount; ++i)
        if (table[i].bit == bit)
            return &table[i];
    return nullptr;
}

// The common steps of the five search functions; returns the prototype
// (null when the make has no driver) and the number found.
CameraInterface* findMake(int bit, int* count)
{
    *count = 0;
    CameraMake* make = makeOf(bit);
    // make is used without a null test because the callers pass only bits that have a row in the
    // table.
    if (!make->factory) {
        qInfo() << make->search << ": no driver of this make in this build";
        return nullptr;
    }
    CameraInterface* prototype = make->factory();
    if (!prototype) {
        qWarning() << make->search << ": the driver made no prototype";
        return nullptr;
    }
    const QList<cameraInfo> found = prototype->FindCameras();
    cameraList.append(found);
    if (!found.isEmpty())
        cameraTypeList.append(cameraTypeInfo{prototype->GetIID(), found.size()});
    RegisterCameraPrototype(prototype);
    *count = found.size();
    return prototype;
}

void findMake(int bit)
{
    int count = 0;
    findMake(bit, &count);
}

// The identity bytes up to the zero.
QByteArray identityBytes(const cameraInfo& info)
{
    // The search is bounded by the field, so an identity that fills all 96 bytes without a zero is
    // taken whole.
    const void* end = std::memchr(info.identity, 0, sizeof info.identity);
    const int length = end ? int(static_cast<const char*>(end) - info.identity) : int(sizeof info.identity);
    return QByteArray(info.identity, length);
}

} // namespace

bool RegisterCameraMake(int bit, CameraPrototypeFactory factory)
{
    CameraMake* make = makeOf(bit);
    if (!make) {
        qWarning() << "camera discovery: no make has the bit" << Qt::hex << bit;
        return false;
    }
    make->factory = std::move(factory);
    return true;
}

bool HasCameraMake(int bit)
{
    const CameraMake* make = makeOf(bit);
    return make && make->factory;
}

bool findHikCamera()
{
    findMake(CAMERA_MAKE_HIK);
    return true;
}

bool findMindCamera()
{
    findMake(CAMERA_MAKE_MIND);
    return true;
}

bool findAnalogCameraUseOpencv()
{
    int found = 0;
    if (CameraInterface* prototype = findMake(CAMERA_MAKE_ANALOG, &found))
        qDebug() << "findAnalogCameraUseOpencv" << prototype->GetIID() << found;
    return true;
}

bool findZuvoCamera()
{
    findMake(CAMERA_MAKE_ZUVO);
    return true;
}

bool findDo3ThinkCamera()
{
    findMake(CAMERA_MAKE_DO3THINK);
    return true;
}

void CheckCameraID()
{
    cameraTypeList.clear();
    // Each bit is tested by itself: 700 is 0x2BC and contains 0x04, 0x08, 0x20, 0x80 and 0x200, so
    // all five makes are searched.
    if (gUseCameraType & CAMERA_MAKE_HIK)
        findHikCamera();
    if (gUseCameraType & CAMERA_MAKE_MIND)
        findMindCamera();
    if (gUseCameraType & CAMERA_MAKE_ANALOG)
        findAnalogCameraUseOpencv();
    if (gUseCameraType & CAMERA_MAKE_ZUVO)
        findZuvoCamera();
    if (gUseCameraType & CAMERA_MAKE_DO3THINK)
        findDo3ThinkCamera();
    if (!cameraList.isEmpty())
        sortCamera();
}

void sortCamera()
{
    // Runs downwards because the last camera moved to the front ends up first. With cameras A, B,
    // C and saved entries 0 = C and 1 = A, k = 1 leaves A, B, C and k = 0 gives C, A, B.
    for (int k = 7; k >= 0; --k) {
        // An empty entry matches the cameras that have no serial, so that a
        // USB camera keeps its number among cameras with serials.
        const QByteArray saved = gSerialNB[k].toUtf8();
        for (int i = 0; i < cameraList.size(); ++i) {
            if (identityBytes(cameraList[i]) == saved) {
                // Taking out entry i and prepending it shifts only the entries before it, so the
                // next i still meets a camera not yet compared.
                const cameraInfo info = cameraList.takeAt(i);
                cameraList.prepend(info);
            }
        }
    }
}

int getCameraTypeCount(QString iid)
{
    for (const cameraTypeInfo& type : cameraTypeList)
        if (type.IID == iid)
            return type.count;
    return 0;
}
