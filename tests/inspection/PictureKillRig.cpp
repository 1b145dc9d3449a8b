/*
 * Feeds a camera view with frames chosen by the test instead of a real device. Globals sets the
 * program's global state and registers a RigCamera prototype under kKey; makeView() builds a view
 * that asks for that key. deliver() puts a frame into a shared slot, from which GetImage() takes
 * it. writeOldPictures() stores the starting pictures relative to the current folder, so that
 * folder must be set first.
 */
#include "tests/inspection/PictureKillRig.h"

#include "CameraCore/CameraRegistry.h"
#include "inspection/CammerWidget.h"
#include "inspection/FrameImageIO.h"
#include "startup/Globals.h"
#include "startup/TextTable.h"

#include <QDir>

#include <cstring>

namespace PictureKillRig {

namespace {

constexpr const char* kKey = "picturekillcamera_IID";

std::vector<uchar>& nextFrame()
{
    static std::vector<uchar> f;
    return f;
}

class RigCamera : public SimulateCamera {
public:
    bool CameraOpen() override { return true; }
    bool CameraStart() override { return true; }
    void GetImageResolution(int& w, int& h) override
    {
        w = kWidth;
        h = kHeight;
    }
    // Hands out each delivered frame once: the slot is emptied after the copy, and further calls
    // return false until the next deliver(). A frame larger than capacity is refused and stays in
    // the slot.
    bool GetImage(uchar* dst, int capacity) override
    {
        std::vector<uchar>& f = nextFrame();
        if (f.empty() || int(f.size()) > capacity)
            return false;
        std::memcpy(dst, f.data(), f.size());
        f.clear();
        return true;
    }
    bool CheckFPS(int& fps) override
    {
        fps = 25;
        return true;
    }
    QString GetIID() override { return QString::fromLatin1(kKey); }
    CAMERA_TYPE GetCameraType() override { return CAMERA_TYPE_NORMAL; }
    CameraInterface* CreateNewCamera(cameraInfo info) override
    {
        auto* camera = new RigCamera;
        camera->camInfo = info;
        return camera;
    }
};

// Entry i is grey i, so a pixel's palette index equals its grey value.
QVector<QRgb> greys()
{
    QVector<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table.append(qRgb(i, i, i));
    return table;
}

bool save(const QString& path, const std::vector<uchar>& pixels)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return FrameImageIO::indexedGrey(pixels.data(), kWidth, kHeight, greys()).save(path, "BMP");
}

} // namespace

std::vector<uchar> frame(int value)
{
    std::vector<uchar> f(size_t(kWidth) * kHeight);
    // The pattern runs from 1 to 250: x = 100, y = 10 gives 730 % 250 + 1 = 231. Pixel (0, 0) is
    // 1, which tells it from the old grey 50.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            f[size_t(y) * kWidth + size_t(x)] = value >= 0 ? uchar(value) : uchar(1 + (x * 7 + y * 3) % 250);
    return f;
}

// Template 2 has no old file, which leaves that slot free for an added one. Check for -1 before
// calling frame(), which would return the new pattern for it.
int oldValue(int d, int t)
{
    if (t > 1 || d > 1)
        return -1;
    return (d == 0 ? 40 : 50) + t;
}

bool writeOldPictures()
{
    std::vector<uchar> mask(size_t(kWidth) * kHeight, 0);
    // Rows 20 to 59 and columns 30 to 79 are set, 2000 pixels in all.
    for (int y = 20; y < 60; ++y)
        std::fill_n(mask.begin() + y * kWidth + 30, 50, uchar(255));
    bool ok = save(QStringLiteral("./cammer11/ignorepoint.bmp"), mask);
    for (int d = 0; d < 2; ++d)
        for (int t = 0; t < 2; ++t)
            ok = ok && save(QStringLiteral("./cammer1%1/template%2.bmp").arg(d + 1).arg(t), frame(oldValue(d, t)));
    return ok;
}

Globals::Globals()
{
    fillTextTable();
    gLan = 1;
    gShowW = 1920;
    gShowH = 1080;
    gDNum = 2;
    gTempNum = kTemplates;
    gisColor = 0;
    gisGrayHue = 1;
    gSource = -1;
    numCamera = 1;
    pMutexSaveFail = &mutex_;
    for (int d = 0; d < 8; ++d)
        params_.p(102 + d) = 0;
    params_.p(112) = -1;
    params_.p(160) = 0;
    gpWPara = &params_;
    gpWParaBak = &params_;
    window_ = std::make_unique<ViZiDorivoBase>();
    if (!cameraInterfaceMap.contains(QString::fromLatin1(kKey)))
        RegisterCameraPrototype(new RigCamera);
}

Globals::~Globals()
{
    // The globals point at members of this object, so they are cleared before those members go.
    // Taking the prototype out lets the next Globals register its own.
    gpWPara = nullptr;
    gpWParaBak = nullptr;
    pMutexSaveFail = nullptr;
    delete cameraInterfaceMap.take(QString::fromLatin1(kKey));
}

// The caller deletes the view, and does so before this object, whose window_ it was given.
CammerWidget* Globals::makeView()
{
    cameraInfo info;
    info.index = 0;
    info.IID = QString::fromLatin1(kKey);
    return new CammerWidget(window_.get(), 0, info);
}

void Globals::deliver(const std::vector<uchar>& f)
{
    nextFrame() = f;
}

} // namespace PictureKillRig
