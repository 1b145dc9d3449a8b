// Construction, camera control, the live frame, the frame-rate watchdog,
// templates and ignore masks of the camera view.

#include "inspection/CammerWidget.h"

#include "CameraCore/CameraRegistry.h"
#include "CameraCore/CameraSerialBinding.h"
#include "Static/PixelConvert.h"
#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "inspection/FrameImageIO.h"
#include "inspection/InspectionTexts.h"
#include "inspection/PictureFile.h"
#include "inspection/RegionParaTable.h"
#include "platform/Clock.h"
#include "platform/FileSteps.h"
#include "platform/SmallFile.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"
#include "widgets/Slider.h"

#include <QDir>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kParamHardwareTrigger = 274;
constexpr int kParamSpeed = 122;
constexpr int kParamWDR = 174;

// The identity of the camera of open view i, for the serial binding.
QByteArray viewIdentity(int view)
{
    ViZiDorivoBase* win = ViZiDorivoBase::instance();
    if (!win || view < 0 || view >= 8 || !win->cameraViews[view])
        return QByteArray();
    const CammerWidget* w = win->cameraViews[view];
    // cameraSerial is a fixed array that need not end in a zero. memchr stays inside it, and
    // without a zero the whole array is the identity.
    const void* end = std::memchr(w->cameraSerial, 0, sizeof w->cameraSerial);
    const int length = end ? int(static_cast<const char*>(end) - w->cameraSerial) : int(sizeof w->cameraSerial);
    return QByteArray(w->cameraSerial, length);
}

QFont pixelFont(int px)
{
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(px);
    return font;
}

} // namespace

// Opens the camera first, because the later steps need the picture size it reports. When it does
// not open, the constructor returns early: no buffers, controls, region stores, engine or timers
// are made, and the widget stays hidden.
CammerWidget::CammerWidget(ViZiDorivoBase* parent, int no, cameraInfo info)
    : QWidget(parent), CammerViewData(no)
{
    cameraIID = info.IID;
    std::memcpy(cameraSerial, info.identity, sizeof cameraSerial);
    cameraInfoValue = info.extra;
    SetViewIdentitySource(&viewIdentity);
    frameWatch.setSettings(FrameWatch::Settings::fromPlatform());

    setAttribute(Qt::WA_MouseTracking);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    hide();

    driver = CreateCamera(info);
    if (driver)
        CameraOpen();
    if (!cameraOpened)
        return;

    // Thermal is one bit that can occur among others, so it is masked out. The simulated type is
    // compared as a whole value: a type with any further bit set does not count as simulated.
    const int type = int(driver->GetCameraType());
    isThermal = (type & CAMERA_TYPE_THERMAL) != 0;
    isSimulated = type == CAMERA_TYPE_SIMULATE;

    // The buffers must have their size before the pictures are read: loadTemplates walks the slots
    // made here and would find none without them.
    allocateViewBuffers();
    createParameterPanel();

    resultOK = 1;
    alarmBlink = 0;
    const int detections = std::clamp(gDNum, 0, int(kDetections));
    for (int d = 0; d < detections; ++d)
        resampleFlag[d] = 0;
    for (int d = 0; d < detections; ++d) {
        // What a write cut short left beside the pictures goes first.
        PictureFile::removeLeftovers(detectionFolder(d));
        loadTemplates(d);
    }
    for (int d = 0; d < detections; ++d) {
        ngFrameNext[d] = 0;
        noCheck[d] = false;
        for (auto& frame : ngFrames[d])
            frame.assign(size_t(frameBytes), 0);
    }
    ngFrameShown = 0;
    LoadIgnorePoint();

    // The live store is filled from its table before the driver is given it and before the camera
    // starts. regionEdit is only created here; nothing is loaded into it.
    regionStore = new CammerSingleton(cameraNo);
    regionStore->LoadDatafromFile(this);
    regionEdit = new CammerSingleton(cameraNo);
    engine = new CammerRecong(regionStore, this);

    HotCameraUpdateROI();
    CameraStart();

    // alarmTimer only gets its interval here and is not started, while fpsTimer runs from now on
    // and drives the watchdog in TimerFPS.
    alarmTimer = new QTimer(this);
    alarmTimer->setInterval(1000);
    connect(alarmTimer, &QTimer::timeout, this, &CammerWidget::TimerShowAlarm);
    fpsTimer = new QTimer(this);
    connect(fpsTimer, &QTimer::timeout, this, &CammerWidget::TimerFPS);
    fpsTimer->start(1000);
    paraSwitched = false;
    moveAll = 0;
}

CammerWidget::~CammerWidget()
{
    // The engine was built on regionStore, so it goes before the store. releaseCamera calls the
    // driver and therefore has to run before the driver is deleted.
    delete engine;
    engine = nullptr;
    delete regionStore;
    regionStore = nullptr;
    delete regionEdit;
    regionEdit = nullptr;
    releaseCamera();
    delete driver;
    driver = nullptr;
}

// ---- buffers and controls --------------------------------------------------

void CammerWidget::allocateViewBuffers()
{
    // displayGrey gets the length of rawFrame. showNewestFrame compares the two lengths before it
    // goes live, and showStill takes only pictures of exactly this length.
    allocateBuffers(imageWidth, imageHeight, gisColor != 0, gDNum, gTempNum);
    displayGrey.assign(size_t(frameBytes), 0);
}

// The controls are made once and left hidden. Each has this widget as its parent, so Qt deletes it
// together with the view.
void CammerWidget::createParameterPanel()
{
    auto hidden = [](QWidget* w) {
        w->hide();
        return w;
    };
    minWHSlider = new Slider(0, 10, 1, 25, this, QString());
    connect(minWHSlider, &Slider::valueChanged, this, &CammerWidget::SlotMinWH);
    sensitivitySlider = new Slider(0, 255, 1, 25, this, QString());
    connect(sensitivitySlider, &Slider::valueChanged, this, &CammerWidget::SlotSensitivity);
    areaSlider = new Slider(0, 1000, 1, 50, this, QString());
    connect(areaSlider, &Slider::valueChanged, this, &CammerWidget::SlotArea);
    hidden(minWHSlider);
    hidden(sensitivitySlider);
    hidden(areaSlider);

    funcLabel = new QLabel(tr_id(2), this);
    funcLabel->setFont(pixelFont(30));
    QPalette palette = funcLabel->palette();
    // A palette keeps a separate colour for each group. With only one of them set, the text would
    // change colour when the window loses focus or the label is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, Qt::green);
    funcLabel->setPalette(palette);
    hidden(funcLabel);

    // The slots take no arguments, so the connection drops the bool that clicked carries. Repeat
    // is asked for on the add, subtract and direction buttons, not on those that switch or select
    // something.
    auto button = [&](const QString& text, int style, void (CammerWidget::*slot)(), bool repeat) {
        auto* b = new ColorButton(text, this, style);
        if (repeat)
            b->SetRepeat();
        connect(b, &QPushButton::clicked, this, slot);
        hidden(b);
        return b;
    };
    funcButton = button(QString(), 3, &CammerWidget::SlotChangeFunc, false);
    paraSwitchButton = button(tr_id(3), 3, &CammerWidget::SlotChangeParaShow, false);

    outputBox = new ComboBox(this);
    // The text counts from 1 and the item data from 0: N1 carries 0 and N4 carries 3, the range
    // that outputNo has in the region store.
    for (int i = 0; i < 4; ++i)
        outputBox->addItem(QStringLiteral("N%1").arg(i + 1), i);
    outputBox->setFont(pixelFont(20));
    outputBox->setItemHeight(50);
    // Connected after the items are added: the first addItem moves the current index from -1 to 0
    // and would already call SlotOutN.
    connect(outputBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CammerWidget::SlotOutN);
    hidden(outputBox);

    nextRoiButton = button(tr_id(4), 3, &CammerWidget::SlotNextROI, false);
    objectButton = button(QString(), 3, &CammerWidget::SlotChangeObject, false);
    add10Button = button(QString(), 3, &CammerWidget::SlotAdd10, true);
    add1Button = button(QString(), 3, &CammerWidget::SlotAdd1, true);
    sub1Button = button(QString(), 3, &CammerWidget::SlotSub1, true);
    sub10Button = button(QString(), 3, &CammerWidget::SlotSub10, true);
    moveUpButton = button(tr_id(5), 4, &CammerWidget::SlotMoveT, true);
    moveUpButton->setGeometry(RegionParaTable::moveButtonRect(0, gShowH));
    moveDownButton = button(tr_id(6), 4, &CammerWidget::SlotMoveB, true);
    moveDownButton->setGeometry(RegionParaTable::moveButtonRect(1, gShowH));
    moveLeftButton = button(tr_id(7), 4, &CammerWidget::SlotMoveL, true);
    moveLeftButton->setGeometry(RegionParaTable::moveButtonRect(2, gShowH));
    moveRightButton = button(tr_id(8), 4, &CammerWidget::SlotMoveR, true);
    moveRightButton->setGeometry(RegionParaTable::moveButtonRect(3, gShowH));
    moveAllButton = button(QString(), 4, &CammerWidget::SlotMoveAll, false);
    moveAllButton->setGeometry(RegionParaTable::moveButtonRect(4, gShowH));
}

// ---- camera control --------------------------------------------------------

CameraInterface* CammerWidget::CreateCamera(cameraInfo info)
{
    return CreateCameraFromPrototype(info);
}

// Leaves cameraOpened true only when the driver opened and reported a usable size. The setters at
// the end must come after that, since each returns at once while cameraOpened is false.
void CammerWidget::CameraOpen()
{
    driver->SetColor(gisColor != 0);
    cameraOpened = driver->CameraOpen();
    if (!cameraOpened)
        return;
    int w = 0;
    int h = 0;
    driver->GetImageResolution(w, h);
    // The product is formed in 64 bits because it can exceed an int before it is compared. The
    // bound of 2^28 pixels keeps a colour frame at 2^30 bytes or less, which still fits the int
    // frameBytes. A size of 20000 x 20000 is 400000000 pixels and is refused.
    if (w <= 0 || h <= 0 || qint64(w) * qint64(h) > (qint64(1) << 28)) {
        qCritical() << "camera" << cameraNo + 1 << "reports a picture of" << w << "x" << h << "; it is not used";
        driver->CameraClose();
        cameraOpened = false;
        return;
    }
    imageWidth = w;
    imageHeight = h;
    pixelCount = w * h;
    frameBytes = gisColor ? 4 * pixelCount : pixelCount;
    // Screen pixels per image pixel: an image 1920 wide shown 960 wide gives 0.5. The casts
    // matter, as an integer division would give 0 here.
    showScaleX = screenScaleX = float(gShowW) / float(imageWidth);
    showScaleY = screenScaleY = float(gShowH) / float(imageHeight);

    CameraChangeTrig(false);
    SetAdjustPlus();
    SetExposeTime();
    SetContrast();
    SetSharp();
    SetGamma();
    SetWDR();
    SetWB();
}

void CammerWidget::CameraClose()
{
    if (!cameraOpened)
        return;
    driver->CameraClose();
    cameraOpened = false;
}

bool CammerWidget::CameraStart()
{
    if (!cameraOpened)
        return false;
    driver->CameraStart();
    return true;
}

void CammerWidget::CameraStop()
{
    if (cameraOpened)
        driver->CameraStop();
}

// Stops the camera before closing it. cameraOpened is cleared at the end, so a second call does
// nothing.
void CammerWidget::releaseCamera()
{
    if (!driver || !cameraOpened)
        return;
    driver->CameraStop();
    driver->CameraClose();
    cameraOpened = false;
}

void CammerWidget::SetSpeed()
{
    if (!cameraOpened)
        return;
    // The speed is set while the camera stands still. CameraStart follows in any case, so a camera
    // that was stopped before the call is running after it.
    CameraStop();
    driver->CameraSetSpeed(param(kParamSpeed));
    CameraStart();
}

void CammerWidget::CameraChangeTrig(bool hardwareTrigger)
{
    if (cameraOpened)
        driver->CameraChangeTrig(hardwareTrigger);
}

// Passes gpWParaBak directly instead of asking cameraSettings, and needs only a driver, not an
// opened camera.
void CammerWidget::RestoreDefaultSettings()
{
    if (driver)
        driver->RestoreDefaultSettings(gpWParaBak, cameraNo);
}

// Chooses the parameter set for the setters below: gpWParaBak while the settings screen is visible
// and that set exists, otherwise gpWPara. The result can be null, so each setter tests it before
// reading a word.
const WizardPara* CammerWidget::cameraSettings() const
{
    ViZiDorivoBase* win = ViZiDorivoBase::instance();
    if (win && win->settingsScreen && win->settingsScreen->isVisible() && gpWParaBak)
        return gpWParaBak;
    return gpWPara;
}

void CammerWidget::SetExposeTime()
{
    const WizardPara* p = cameraSettings();
    if (!cameraOpened || !p)
        return;
    // These settings lie in groups of eight words, one word per camera: exposure from 0, adjust
    // plus from 8, sharpness from 16, contrast from 24, gamma from 32. Camera number 2 reads its
    // exposure at 2 and its gamma at 34. This holds for camera numbers 0 to 7; a larger one would
    // read from the next group.
    driver->SetExposeTime(p->p(cameraNo));
    // The single white balance comes after the new exposure has been set, so it is not taken under
    // the old one. On a grey camera SetWB does nothing.
    SetWB();
}

void CammerWidget::SetAdjustPlus()
{
    const WizardPara* p = cameraSettings();
    if (!cameraOpened || !p)
        return;
    driver->SetAdjustPlus(p->p(8 + cameraNo));
    SetWB();
}

void CammerWidget::SetSharp()
{
    const WizardPara* p = cameraSettings();
    if (cameraOpened && p)
        driver->SetSharp(p->p(16 + cameraNo));
}

void CammerWidget::SetContrast()
{
    const WizardPara* p = cameraSettings();
    if (cameraOpened && p)
        driver->SetContrast(p->p(24 + cameraNo));
}

void CammerWidget::SetGamma()
{
    const WizardPara* p = cameraSettings();
    if (cameraOpened && p)
        driver->SetGamma(p->p(32 + cameraNo));
}

void CammerWidget::SetWDR()
{
    const WizardPara* p = cameraSettings();
    // One word serves all cameras: unlike in the setters above, cameraNo is not added to the
    // index.
    if (cameraOpened && p)
        driver->SetWDR(p->p(kParamWDR) != 0);
}

void CammerWidget::SetWB()
{
    if (cameraOpened && gisColor)
        driver->SetOnceWB();
}

void CammerWidget::HotCameraUpdateROI()
{
    // The variant carries the pointer to the live store, not a copy of the regions. It is passed
    // to whatever driver there is, without a test for a thermal camera.
    if (driver)
        driver->SetParams(QVariant::fromValue(regionStore), SET_PARAMS_ROI);
}

// The region index travels under the key funcNO. The answer is preset to 0, which is what comes
// back when the driver leaves it untouched; an answer of 36 is returned as 3600.
int CammerWidget::HotCameraGetTemperature(int detect, int region)
{
    if (!driver)
        return 0;
    QJsonObject request;
    request.insert(QStringLiteral("detect"), detect);
    request.insert(QStringLiteral("funcNO"), region);
    QVariant out(int(0));
    driver->GetParams(QVariant(request), out, GET_PARAMS_TEMPERATURE);
    // Drivers answer in whole degrees; the engine judges hundredths.
    return out.toInt() * 100;
}

// ---- live frame and watchdog -----------------------------------------------

bool CammerWidget::UpdateImage()
{
    // The driver writes frameBytes bytes straight into rawFrame, so a missing or short buffer has
    // to end the call before GetImage.
    if (!driver || rawFrame.size() < size_t(frameBytes) || frameBytes <= 0)
        return false;
    // Only the display depends on this choice. With another source or under hardware trigger the
    // frame is still fetched and reported to the watch, but the picture on screen is left alone.
    const bool liveSource = gSource == -1 || gSource == 1;
    const bool follow = liveSource && !hardwareTriggered();
    if (displayLive && !follow) {
        // The live picture stops following the camera: it keeps the frame
        // it shows, which the driver is about to overwrite.
        displayGrey = rawFrame;
        displayLive = false;
    }
    const bool ok = driver->GetImage(rawFrame.data(), frameBytes);
    // Failed polls are reported too. TimerFPS asks the same watch once a second whether the camera
    // is frozen.
    frameWatch.polled(Clock::instance().monotonicMs(), ok);
    // The live picture takes and repaints new frames only: at the camera's
    // frame rate at most, never between two passes that found nothing new.
    // It shows the newest frame where it lies, without a copy.
    displayBehind = displayBehind || ok;
    // displayBehind outlasts passes that bring no frame or do not follow. A frame that arrived
    // while following was off is therefore shown on the first pass that follows again, even if
    // that pass itself found nothing new.
    if (displayBehind && follow) {
        displayLive = true;
        displayBehind = false;
        update();
    }
    return ok;
}

bool CammerWidget::showStill(const std::vector<uchar>& pixels)
{
    // The copy writes pixels.size() bytes into displayGrey, so only an equal length is accepted.
    // On a mismatch the picture shown before stays, live or still.
    if (pixels.size() != displayGrey.size())
        return false;
    // stillPicture hands out displayGrey itself, so a caller may pass that same buffer back. It
    // then holds the pixels already, and std::copy must not be given a destination that lies in
    // its own source range.
    if (&pixels != &displayGrey)
        std::copy(pixels.begin(), pixels.end(), displayGrey.begin());
    displayLive = false;
    return true;
}

std::vector<uchar>& CammerWidget::stillPicture()
{
    // The caller writes into displayGrey in place, so the display must stop using rawFrame first.
    // Neither this function nor showStill requests a repaint.
    displayLive = false;
    return displayGrey;
}

void CammerWidget::showNewestFrame()
{
    displayLive = rawFrame.size() == displayGrey.size();
}

bool CammerWidget::hardwareTriggered() const
{
    return gpWPara && gpWPara->p(kParamHardwareTrigger) != 0;
}

// Once a second: a camera that is not connected any more, or that stays
// connected but whose frame counter has not moved for the watch's bound, is
// lost; the main window holds the machine until it is back.
void CammerWidget::TimerFPS()
{
    if (!driver)
        return;
    // Both measurements run before the state is looked at, also while the camera is lost: the way
    // back from a freeze depends on the watch being up to date.
    const bool ok = driver->CheckFPS(fps);
    frameWatch.measure(Clock::instance().monotonicMs());
    const bool frozen = frameWatch.frozen(hardwareTriggered());
    if (!cameraAlive) {
        // frozenLoss separates the two kinds of loss. A frozen camera is only waited for, while an
        // unplugged one is restarted on each tick.
        if (frozenLoss) {
            // Connected all along: back as soon as frames come again.
            if (!frozen) {
                frozenLoss = false;
                cameraAlive = true;
                qInfo() << "camera" << cameraNo + 1 << "delivers frames again";
            }
            return;
        }
        cameraAlive = restartCamera();
        return;
    }
    if (ok && !frozen)
        return;
    // A failed CheckFPS alone does not make the camera lost; it must also report that it is not
    // connected. A camera that is still connected goes on to the test for a freeze.
    if (!ok && !driver->IsCameraConnect()) {
        // Unplugged: reported once, then a restart every second.
        cameraAlive = false;
        if (ViZiDorivoBase* win = ViZiDorivoBase::instance())
            win->LostCamera();
        driver->CameraLost();
        update();
        // The first restart is tried in the same tick. If it succeeds, cameraAlive is true again
        // at once, although LostCamera has already been called.
        cameraAlive = restartCamera();
        return;
    }
    if (!frozen)
        return;
    qWarning() << "camera" << cameraNo + 1 << "is frozen: no new frame for more than"
               << frameWatch.boundMs(hardwareTriggered()) << "ms";
    // Has to be set together with cameraAlive = false. Without it the next tick would take the
    // camera for an unplugged one and restart it.
    frozenLoss = true;
    cameraAlive = false;
    if (ViZiDorivoBase* win = ViZiDorivoBase::instance())
        win->LostCamera();
    update();
}

// A camera can come back from a restart at another picture size (a network
// camera reads its size again at every opening, a USB camera may open on
// another device). Every buffer, template, mask and trained reference of the
// view has the size the camera opened with, so such a camera is not taken
// back: it is closed again and stays lost - the clamp interlock stays on -
// until a restart brings it back at its own size.
bool CammerWidget::restartCamera()
{
    if (!driver->CameraRestart())
        return false;
    int w = 0;
    int h = 0;
    driver->GetImageResolution(w, h);
    if (w == imageWidth && h == imageHeight) {
        refusedSize = QSize();
        return true;
    }
    // refusedSize holds the size reported last, so a camera that returns with the same wrong size
    // every second is logged once. Another wrong size is logged again, and a restart at the right
    // size clears the memory.
    if (refusedSize != QSize(w, h))
        qCritical() << "camera" << cameraNo + 1 << "came back with pictures of" << w << "x" << h << "instead of"
                    << imageWidth << "x" << imageHeight << "; it stays lost until it is back at its own size";
    refusedSize = QSize(w, h);
    // The false result keeps cameraAlive false, so TimerFPS tries the next restart a second later.
    driver->CameraLost();
    return false;
}

void CammerWidget::TimerShowAlarm()
{
    if (inspecting)
        return; // the result is not known yet: the blink waits a period
    // A good result ends the blink and stops the timer; nothing in this function starts it again.
    // Otherwise alarmBlink changes between 1 and 0 on each tick, so at 1000 ms a full cycle takes
    // two seconds.
    if (resultOK != 0) {
        alarmBlink = 0;
        if (alarmTimer)
            alarmTimer->stop();
    } else if (alarmBlink == 1) {
        alarmBlink = 0;
    } else if (alarmBlink == 0) {
        alarmBlink = 1;
    }
    update();
}

void CammerWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setWinSW();
    setWinSH();
    setShowSW();
    setShowSH();
}

// ---- templates and ignore masks --------------------------------------------

QVector<QRgb> CammerWidget::greyTable()
{
    ViZiDorivoBase* win = ViZiDorivoBase::instance();
    // An 8-bit pixel is an index from 0 to 255, so only a table of exactly 256 entries is taken.
    // Otherwise index i stands for grey level i.
    if (win && win->greyColourTable.size() == 256)
        return win->greyColourTable;
    QVector<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table.append(qRgb(i, i, i));
    return table;
}

QString CammerWidget::detectionFolder(int d) const
{
    // Both numbers count from 1 and stand side by side: camera 0 with detection 2 gives
    // ./cammer13. The path is relative to the working directory.
    return QStringLiteral("./cammer%1%2").arg(cameraNo + 1).arg(d + 1);
}

// Fills the slots anew and counts the valid ones from 0. A slot is valid only if its picture was
// whole, fitted the frame and could be copied; any other is zeroed, so no partly copied pixels
// remain. Valid slots can have gaps: a templateCount of 2 may mean slots 0 and 5, so it must not
// be used as an index bound.
void CammerWidget::loadTemplates(int d)
{
    templateCount[d] = 0;
    const bool colour = frameBytes != pixelCount;
    for (size_t t = 0; t < templates[d].size(); ++t) {
        std::vector<uchar>& buffer = templates[d][t];
        const PictureFile::Read file = readPicture(templatePath(d, int(t)));
        const QImage& picture = file.picture;
        // The last condition compares bits. A grey 640 x 480 picture of depth 8 has 2457600 bits,
        // which is 8 times the frameBytes of 307200. The same picture at depth 32 has four times
        // as many and is refused for a grey camera.
        bool accepted = file.state == PictureFile::State::Whole && picture.width() == imageWidth
            && picture.height() == imageHeight
            && qint64(picture.depth()) * picture.width() * picture.height() == 8 * qint64(frameBytes);
        if (accepted)
            accepted = colour ? FrameImageIO::copyRGB32(picture, buffer.data(), imageWidth, imageHeight)
                              : FrameImageIO::copyGrey(picture, buffer.data(), imageWidth, imageHeight);
        if (accepted) {
            templateValid[d][t] = 1;
            ++templateCount[d];
        } else {
            templateValid[d][t] = 0;
            std::fill(buffer.begin(), buffer.end(), uchar(0));
        }
    }
    // Only slot 0 is provided for; a later slot without a picture just stays invalid. What is
    // filled in here lives in memory and is not written to disk, so it is made again at each load
    // until a picture for slot 0 is stored.
    if (templates[d].empty() || templateValid[d][0])
        return;
    // Every detection keeps a reference to train on: a bright block in the middle.
    templateValid[d][0] = 1;
    ++templateCount[d];
    const int w = imageWidth;
    const int h = imageHeight;
    uchar* block = templates[d][0].data();
    for (int y = 0; y < h; ++y) {
        const bool rowIn = y >= h / 4 && y <= 3 * (h / 4);
        for (int x = 0; x < w; ++x)
            block[size_t(y) * size_t(w) + size_t(x)] = (rowIn && x >= w / 4 && x <= 3 * (w / 4)) ? 255 : 0;
    }
}

void CammerWidget::LoadIgnorePoint()
{
    const int detections = std::clamp(gDNum, 0, int(kDetections));
    for (int d = 0; d < detections; ++d) {
        // Cleared before the file is read, so a missing or damaged picture leaves an all-zero mask
        // and not the previous one.
        ignoreMask[d].assign(size_t(pixelCount), 0);
        const PictureFile::Read file = readPicture(ignoreMaskPath(d));
        if (file.state != PictureFile::State::Whole)
            continue;
        // A copy that fails may already have written some rows, so the mask is set back to zero.
        if (!FrameImageIO::copyGrey(file.picture, ignoreMask[d].data(), imageWidth, imageHeight))
            std::fill(ignoreMask[d].begin(), ignoreMask[d].end(), uchar(0));
    }
}

bool CammerWidget::SaveIgnorePoint(int d)
{
    // A detection beyond those in use has an empty mask, which the size test catches even though
    // its index is in range.
    if (d < 0 || d >= kDetections || ignoreMask[d].size() < size_t(pixelCount) || pixelCount <= 0) {
        qWarning() << "camera" << cameraNo + 1 << ": detection" << d + 1 << "has no ignore mask to save";
        return false;
    }
    return writePicture(ignoreMaskPath(d),
                        FrameImageIO::indexedGrey(ignoreMask[d].data(), imageWidth, imageHeight, greyTable()));
}

QString CammerWidget::templatePath(int d, int t) const
{
    return QStringLiteral("%1/template%2.bmp").arg(detectionFolder(d)).arg(t);
}

QString CammerWidget::ignoreMaskPath(int d) const
{
    return QStringLiteral("%1/ignorepoint.bmp").arg(detectionFolder(d));
}

PictureFile::Read CammerWidget::readPicture(const QString& path)
{
    // Only the state Damaged is logged and remembered here. The callers get the other states
    // unchanged and test for Whole themselves.
    PictureFile::Read file = PictureFile::read(path);
    if (file.state == PictureFile::State::Damaged) {
        // Never a picture to train on or to leave pixels out by: the camera
        // keeps the clamp interlock on until the file is written anew.
        qCritical().noquote() << "camera" << cameraNo + 1 << ": picture" << path
                              << QStringLiteral("is damaged (%1); it is not used and the clamp interlock stays on"
                                                " until it is written again")
                                     .arg(file.why);
        if (!damagedPictures.contains(path))
            damagedPictures.append(path);
    }
    return file;
}

bool CammerWidget::writePicture(const QString& path, const QImage& picture)
{
    QString error;
    if (!PictureFile::write(path, picture, &error)) {
        qCritical().noquote() << "camera" << cameraNo + 1 << ": picture not saved, the file keeps what it held:"
                              << error;
        return false;
    }
    // The entry goes only after the write has succeeded; after a failed one the path stays listed
    // as damaged.
    damagedPictures.removeAll(path);
    return true;
}

// Writes the slot as it lies in memory. templateValid is neither tested nor changed, so it is up
// to the caller that the slot holds a picture worth keeping.
bool CammerWidget::storeTemplate(int d, int t)
{
    if (d < 0 || d >= kDetections || t < 0 || t >= int(templates[d].size())
        || templates[d][size_t(t)].size() < size_t(frameBytes) || frameBytes <= 0)
        return false;
    const uchar* pixels = templates[d][size_t(t)].data();
    const QImage picture = frameBytes != pixelCount
        ? FrameImageIO::rgb32(pixels, imageWidth, imageHeight)
        : FrameImageIO::indexedGrey(pixels, imageWidth, imageHeight, greyTable());
    return writePicture(templatePath(d, t), picture);
}

// Works on the files alone and goes by name, so pictures of slots beyond the current gTempNum are
// removed as well. The templates in memory, their flags and templateCount stay as they are.
void CammerWidget::dropExtraTemplates(int d)
{
    QDir folder(detectionFolder(d));
    // Must match the name that templatePath builds for slot 0, or the reference itself would be
    // deleted.
    const QString reference = QStringLiteral("template0.bmp");
    bool removed = false;
    for (const QString& name : folder.entryList({QStringLiteral("template*")}, QDir::Files | QDir::System)) {
        if (name == reference)
            continue;
        if (folder.remove(name)) {
            removed = true;
            // A deleted picture no longer counts as damaged. One that could not be deleted keeps
            // its entry.
            damagedPictures.removeAll(folder.filePath(name));
        } else {
            qWarning().noquote() << "camera" << cameraNo + 1 << ": template" << folder.filePath(name)
                                 << "could not be deleted";
        }
    }
    if (removed) {
        // Done once after the loop for all removals together, and left out when nothing was
        // removed.
        SmallFile::syncFolder(folder.absolutePath());
        FileSteps::passed("templates: the extra templates removed");
    }
}

void CammerWidget::tellPictureNotSaved() const
{
    // Without a warning box the message is dropped; the failed write has already been logged by
    // writePicture.
    if (!gpWarnBox)
        return;
    gpWarnBox->setText(tr_id(kTextPictureNotSaved).arg(cameraNo + 1));
    gpWarnBox->show();
}
