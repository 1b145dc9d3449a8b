/*
 * Serves camera view tests with a scripted camera driver, a fixture and drawing helpers. The test
 * writes one static script, and the driver's overrides read it to answer the view and write back
 * what they were asked. The fixture fills the globals, opens the parameter database and registers
 * the camera prototypes before a view is made, then takes these down in an order that respects who
 * still uses what. The region helpers write shapes straight into the store and give the view the
 * matching mask, and the colour helpers judge the painted image with a tolerance.
 */
#include "tests/inspection/ViewTestSupport.h"

#include "CameraCore/CameraRegistry.h"
#include "CameraCore/CameraSerialBinding.h"
#include "inspection/CammerSingleton.h"
#include "inspection/FailImageHandover.h"
#include "startup/Globals.h"
#include "startup/TextTable.h"

#include <QApplication>
#include <QResizeEvent>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdlib>
#include <cstring>

// One static object serves the registered prototype and every camera created from it, so a test
// can set the script before a view exists.
CameraScript& ScriptedCamera::script()
{
    static CameraScript s;
    return s;
}

bool ScriptedCamera::CameraOpen()
{
    if (!script().opens)
        return false;
    // The length is fixed here: 64 x 48 gives 3072 bytes, or 12288 with the colour flag set. A
    // later change of script size or colour flag counts only at the next opening.
    length = script().width * script().height * (colourFlag ? 4 : 1);
    return true;
}

bool ScriptedCamera::GetImage(uchar* dst, int capacity)
{
    CameraScript& s = script();
    // A refused frame stays pending, so a later call can still take it; a frame longer than length
    // is accepted and only its first length bytes are copied.
    if (!s.framePending || s.frame.size() < size_t(length) || length > capacity)
        return false;
    std::memcpy(dst, s.frame.data(), size_t(length));
    s.framePending = false;
    return true;
}

bool ScriptedCamera::CheckFPS(int& fps)
{
    ++script().checks;
    fps = script().fpsOk ? script().fps : 0;
    return script().fpsOk;
}

void ScriptedCamera::GetParams(QVariant in, QVariant& out, INTERFACE_GET_PARAMS)
{
    script().temperatureAsked = in.toJsonObject();
    // With negative degrees out keeps whatever the caller put in it.
    if (script().degrees >= 0)
        out = script().degrees;
}

QList<cameraInfo> ScriptedCamera::FindCameras()
{
    QList<cameraInfo> list;
    for (int i = 0; i < script().devices; ++i) {
        cameraInfo info;
        info.index = i;
        info.IID = GetIID();
        // value(i) yields an empty identity when the list is shorter than the device count.
        info.setIdentity(script().identities.value(i));
        list.append(info);
    }
    return list;
}

CameraInterface* ScriptedCamera::CreateNewCamera(cameraInfo info)
{
    auto* camera = new ScriptedCamera;
    camera->camInfo = info;
    return camera;
}

void ViewTest::SetUp()
{
    fillTextTable();
    gLan = 1;
    gShowW = 1920;
    gShowH = 1080;
    gDNum = 2;
    gTempNum = 1;
    gisColor = 0;
    gisGrayHue = 1;
    gSource = -1;
    numCamera = 1;
    gisTempAlarm = 0;
    gTempTime.clear();
    pMutexSaveFail = &saveFailMutex;
    ScriptedCamera::script() = CameraScript();

    // No training work unless a test asks for it.
    for (int d = 0; d < 8; ++d)
        params.p(102 + d) = 0;
    params.p(112) = -1;
    params.p(160) = 0;
    // Copied after the changes above, so both records start out equal.
    paramsBak = params;
    gpWPara = &params;
    gpWParaBak = &paramsBak;

    window = std::make_unique<ViewTestWindow>();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
        db.setDatabaseName(dir.file(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (int c = 0; c < 8; ++c)
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE cammer%1 (name TEXT PRIMARY KEY NOT NULL, value TEXT)").arg(c)));
        // The window's query keeps the connection in use beyond this block, so the window has to
        // go before the connection is removed.
        window->paramQuery = QSqlQuery(db);
    }
    RegisterCameraPrototype(new SimulateCamera);
    RegisterCameraPrototype(new ScriptedCamera);
}

void ViewTest::TearDown()
{
    // The views are reached through the window's array, so they are deleted while it still exists.
    destroyViews();
    window.reset();
    QSqlDatabase::database(QStringLiteral("dbIn"), false).close();
    QSqlDatabase::removeDatabase(QStringLiteral("dbIn"));
    for (CameraInterface* prototype : cameraInterfaceMap)
        delete prototype;
    cameraInterfaceMap.clear();
    cameraList.clear();
    cameraTypeList.clear();
    SimulateCamera::setFrameScript(nullptr);
    SetViewIdentitySource({});
    ReleaseFailImages();
    for (int c = 0; c < 8; ++c)
        gFailNum[c] = gAllNum[c] = 0;
    // These pointers lead to members of the fixture, which die with it.
    pMutexSaveFail = nullptr;
    gpWPara = nullptr;
    gpWParaBak = nullptr;
    gSource = -1;
    gisColor = 0;
}

CammerWidget* ViewTest::makeView(const QString& key, int cameraNo)
{
    cameraInfo info;
    info.index = cameraNo;
    info.IID = key;
    auto* view = new CammerWidget(window.get(), cameraNo, info);
    // A view numbered outside 0 to 7 is not stored, so destroyViews does not reach it.
    if (cameraNo >= 0 && cameraNo < 8)
        window->cameraViews[cameraNo] = view;
    return view;
}

CammerWidget* ViewTest::makeScriptedView(int width, int height, int cameraNo)
{
    ScriptedCamera::script().width = width;
    ScriptedCamera::script().height = height;
    return makeView(QString::fromLatin1(ScriptedCamera::kKey), cameraNo);
}

void ViewTest::destroyViews()
{
    if (!window)
        return;
    // Taken by reference so the slot itself becomes null, which makes a second call harmless.
    for (CammerWidget*& view : window->cameraViews) {
        delete view;
        view = nullptr;
    }
}

QImage ViewTest::render(CammerWidget& view, QSize size)
{
    const QSize old = view.size();
    view.setGeometry(QRect(QPoint(0, 0), size));
    // Qt holds back the resize event of a hidden widget, so it is sent directly and handled before
    // painting.
    QResizeEvent resize(size, old);
    QApplication::sendEvent(&view, &resize);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    view.render(&image);
    return image;
}

int AddRectRegion(CammerWidget& view, CammerSingleton& store, int d, const QRect& screen, int function)
{
    // The old count is the new region's index: with two regions present, r is 2 and the count
    // becomes 3.
    const int r = store.roiCount[d]++;
    const int s = CammerSingleton::slot(d, r);
    store.shapeKind[s] = CammerSingleton::KindRect;
    store.function[s] = function;
    store.rects[s].rect = screen;
    store.rects[s].setShowA(view.screenScaleX, view.screenScaleY);
    store.rects[s].setImageRect();
    view.roiMasks[d][r] = store.rects[s].UpdateMask();
    return r;
}

int AddRingRegion(CammerWidget& view, CammerSingleton& store, int d, const QRect& screen, int inner, int function)
{
    const int r = store.roiCount[d]++;
    const int s = CammerSingleton::slot(d, r);
    store.shapeKind[s] = CammerSingleton::KindRing;
    store.function[s] = function;
    Circle& ring = store.circles[s];
    ring.rect = screen;
    ring.innerRadius = inner;
    ring.UpdateAll();
    ring.setShowA(view.screenScaleX, view.screenScaleY);
    ring.setImageRect();
    view.roiMasks[d][r] = ring.UpdateMask();
    return r;
}

int AddPolygonRegion(CammerWidget& view, CammerSingleton& store, int d, QVector<QPoint> screen, int function)
{
    const int r = store.roiCount[d]++;
    const int s = CammerSingleton::slot(d, r);
    store.shapeKind[s] = CammerSingleton::KindPolygon;
    store.function[s] = function;
    RePolygon& polygon = store.polygons[s];
    // The assignment replaces the whole object, so the scale has to be set after it.
    polygon = RePolygon(screen.size(), screen.data());
    polygon.setShowA(view.screenScaleX, view.screenScaleY);
    polygon.setImageRect();
    view.roiMasks[d][r] = polygon.UpdateMask();
    return r;
}

bool IsColour(QRgb p, QRgb expected, int tolerance)
{
    // Each channel is compared alone and the limit is included: 200 with tolerance 40 accepts 160
    // to 240. Alpha is ignored.
    return std::abs(qRed(p) - qRed(expected)) <= tolerance && std::abs(qGreen(p) - qGreen(expected)) <= tolerance
        && std::abs(qBlue(p) - qBlue(expected)) <= tolerance;
}

int CountColour(const QImage& image, const QRect& area, QRgb expected, int tolerance)
{
    int n = 0;
    // Clipping keeps pixel() inside the image; an area wholly outside gives an empty rectangle and
    // a count of 0.
    const QRect a = area.intersected(image.rect());
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            n += IsColour(image.pixel(x, y), expected, tolerance) ? 1 : 0;
    return n;
}
