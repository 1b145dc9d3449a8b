#pragma once
// The view of one camera. It owns everything of its camera: the driver, the
// frame buffers, the templates and ignore masks of every detection, the
// region store in two copies (live and edit), the inspection engine and the
// results of the last inspection (CammerViewData). It opens the camera with
// the stored settings, takes the newest frame every cycle tick, watches the
// frame rate, draws the live image with the regions, results and status
// lines, renders the OK and NG result pictures for the picture writer and
// turns the current frame into a template on request.
//
// Coordinates: image pixels (imageWidth x imageHeight), screen coordinates
// in which every region is stored and edited (gShowW x gShowH, whatever the
// size of the view) and the view's own widget pixels. screenScale converts
// image to screen, winScale screen to widget, showScale image to widget.
//
// Everything runs on the GUI thread.

#include "CameraCore/CameraInterface.h"
#include "inspection/CammerViewData.h"
#include "inspection/Circle.h"
#include "inspection/FrameWatch.h"
#include "inspection/PictureFile.h"
#include "inspection/ClustomRect.h"

#include <QImage>
#include <QPoint>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QVector>
#include <QWidget>

#include <vector>

class CammerRecong;
class CammerSingleton;
class ColorButton;
class ComboBox;
class QLabel;
class QMouseEvent;
class QPainter;
class QTimer;
class Slider;
class ViZiDorivoBase;
class WizardPara;

class CammerWidget : public QWidget, public CammerViewData {
    Q_OBJECT
public:
    static constexpr int kPolyPoints = 8096;
    static constexpr int kNgFrames = 3;

    // Builds the view of camera number `cameraNo` for the discovered camera
    // `info` and opens it. The caller tests cameraOpened at once and destroys
    // a view whose camera did not open.
    CammerWidget(ViZiDorivoBase* parent, int cameraNo, cameraInfo info);
    ~CammerWidget() override;

    // Camera control (the main window, the cycle and the settings screen).
    CameraInterface* CreateCamera(cameraInfo info);
    void CameraOpen();
    void CameraClose();
    bool CameraStart();
    void CameraStop();
    // Stops and closes the camera for good (the view is going).
    void releaseCamera();
    void SetSpeed();
    // Takes the newest frame; true when the driver had a new one.
    bool UpdateImage();
    // The frame the view shows: the newest frame itself while the live
    // picture follows the camera (no copy of it is made), otherwise the still
    // picture put up last.
    const std::vector<uchar>& shownPixels() const { return displayLive ? rawFrame : displayGrey; }
    // Puts up a still picture: a copy of pixels when they are a whole frame
    // (frameBytes); false and nothing changed otherwise.
    bool showStill(const std::vector<uchar>& pixels);
    // The still picture to draw into; the view shows it from now on.
    std::vector<uchar>& stillPicture();
    // The view shows the newest frame as it stands (after an inspection).
    void showNewestFrame();
    // The camera works on the hardware trigger (frames only when triggered).
    bool hardwareTriggered() const;
    void CameraChangeTrig(bool hardwareTrigger);
    void RestoreDefaultSettings();
    void SetExposeTime();
    void SetAdjustPlus();
    void SetSharp();
    void SetContrast();
    void SetGamma();
    void SetWDR();
    void SetWB();
    void HotCameraUpdateROI();
    // The driver's temperature of a region (whole degrees) in hundredths.
    int HotCameraGetTemperature(int detect, int region) override;

    // Ignore masks ("./cammer<c><d>/ignorepoint.bmp").
    void LoadIgnorePoint();
    // Writes the mask of detection d whole (or leaves the old file): false
    // (logged) when it cannot be written.
    bool SaveIgnorePoint(int d);

    // Template and mask files. "./cammer<c><d>/template<t>.bmp".
    QString templatePath(int d, int t) const;
    QString ignoreMaskPath(int d) const;
    // Writes template t of detection d whole through a part file; false
    // (logged, the old file kept) when it cannot be written.
    bool storeTemplate(int d, int t);
    // Re-sampling: every template file of detection d but the reference
    // "template0.bmp" goes; the reference stays until the new one replaces it.
    void dropExtraTemplates(int d);
    // The operator's picture could not be written: the shared message box
    // says so in the screen's language (not modal).
    void tellPictureNotSaved() const;
    // Picture files found damaged at loading (cut short, not decoding
    // whole) and not written again since: never used as pictures, and the
    // camera keeps the clamp interlock on while any is left.
    QStringList damagedPictures;
    bool picturesDamaged() const { return !damagedPictures.isEmpty(); }
    void DeleteAllFailImage() {}

    void repaintView() override { update(); }

    // Region editing by touch (CammerWidgetEdit.cpp, CammerWidgetRegions.cpp).
    // Every operation works on the edit copy (regionEdit, roiMasksEdit) of
    // the main window's editDetection; the live copy changes only through
    // the hand-over (RestorMask, CopyPara).
    // Ends any drawing or editing and clears the selection.
    void DeselectROI();
    // The first region marked selected becomes selectedRoi; false (and
    // selectedRoi unchanged) when none is marked.
    bool GetSelectedRect();
    // p lies on the selected region (body or handle).
    bool PtInRegion(QPoint p);
    // Picks the first region with p on it, visiting cyclically from the
    // selected one; it becomes selectedRoi and touchPoint = p.
    bool PtInRect(QPoint p);
    // p lies on any region.
    bool PtInRectMove(QPoint p);
    // Deletes region index: its image box is cleared from the ignore mask
    // (saved), later regions move one slot down.
    void DeleteROI(int index);
    // Live masks into the edit masks (sharing the pixels).
    void BackMask();
    // Edit masks into the live masks, except the detections CopyPara fills.
    void RestorMask();
    // The image pixel under widget point (x, y) into the main window's probe.
    void MUpdateXYV(int x, int y);
    void setWinSW();
    void setWinSH();
    void setShowSW();
    void setShowSH();

    // Region parameter panel (CammerWidgetPanel.cpp).
    // Places, fills and shows the panel for selectedRoi, or hides it.
    void ShowHideROIPara();
    // Default words B, C and A of a function (a word it leaves keeps the
    // value passed in).
    bool GetFuncInitParam(int code, int& wordB, int& wordC, int& wordA);

    // The live settings, or the settings screen's edited copy while it is shown.
    const WizardPara* cameraSettings() const;
    // Folder of detection d: "./cammer<cameraNo + 1><d + 1>".
    QString detectionFolder(int d) const;

    // Owned by the view.
    CammerRecong* engine = nullptr;
    CameraInterface* driver = nullptr;

    char cameraSerial[cameraInfo::kIdentitySize] = {};
    int cameraInfoValue = 0;
    QString cameraIID;
    bool cameraOpened = false;

    float showScaleX = 1.0f; // widget / image
    float showScaleY = 1.0f;
    float winScaleX = 1.0f;  // widget / screen
    float winScaleY = 1.0f;

    QImage shownFrame;                  // the frame as last painted, in widget pixels

    QTimer* alarmTimer = nullptr;
    QTimer* fpsTimer = nullptr;

    // Region editing by touch.
    int handleIndex = -1;
    int mouseMode = 0;
    bool tempShapeShown = false;
    ClustomRect tempRect;
    Circle tempCircle;
    QPoint lastPoint;
    QPoint currentPoint;
    QPoint touchPoint;
    QPoint polyPoints[kPolyPoints];
    int polyCount = 0;
    bool polyActive = false;
    bool pressed = false;
    bool paraSwitched = false;
    bool noCheck[kDetections] = {};
    // The last inspection judged no region (the step has none to judge): the
    // view shows "not inspected" instead of a result.
    bool notInspected = false;

    // Region parameter panel, created hidden.
    Slider* minWHSlider = nullptr;
    Slider* sensitivitySlider = nullptr;
    Slider* areaSlider = nullptr;
    QLabel* funcLabel = nullptr;
    ColorButton* funcButton = nullptr;
    ColorButton* paraSwitchButton = nullptr;
    ComboBox* outputBox = nullptr;
    ColorButton* nextRoiButton = nullptr;
    ColorButton* objectButton = nullptr;
    ColorButton* add10Button = nullptr;
    ColorButton* add1Button = nullptr;
    ColorButton* sub1Button = nullptr;
    ColorButton* sub10Button = nullptr;
    ColorButton* moveUpButton = nullptr;
    ColorButton* moveDownButton = nullptr;
    ColorButton* moveLeftButton = nullptr;
    ColorButton* moveRightButton = nullptr;
    ColorButton* moveAllButton = nullptr;
    int paraObject = 0;
    int moveAll = 0;

    int selectedRoi = -1;
    int lastSelectedRoi = -1;
    // Re-sampling (the main window's Resample): per detection, a template is
    // to be taken (the cycle reads and clears it) and it becomes the new
    // reference; per region, the region is to be re-sampled.
    unsigned char resampleFlag[kDetections] = {};
    unsigned char newReference[kDetections] = {};
    unsigned char resampleRegions[kDetections][kRegions] = {};
    // Sets the re-sample flags of every detection in use and of all its regions.
    void requestResample();
    // The cycle took the template of detection d: its re-sample flags clear.
    void resampleTaken(int d);
    int alarmBlink = 0;
    // The window's inspection pool inspects this view on a worker: the
    // result fields (resultOK, ...) are the worker's until the batch ends.
    bool inspecting = false;
    int fps = 0;
    bool cameraAlive = true;
    // Frame supervision by the frame counter (polls in UpdateImage); a
    // camera that is connected but delivers no frame for the watch's bound
    // is lost (frozenLoss) until frames come again.
    FrameWatch frameWatch;
    bool displayBehind = false; // a frame was taken that the live picture does not show yet
    bool frozenLoss = false;
    int averageValue = 0; // shown as "Aver"; nothing updates it

    std::vector<uchar> ngFrames[kDetections][kNgFrames]; // frameBytes each, detections in use
    int ngFrameShown = 0;
    int ngFrameNext[kDetections] = {};

public slots:
    void SaveReTrainImage(int d);
    void SaveFailImage(int d, int k);
    void UpdateFailImage(int d, int k);
    void SavePolygon();
    void SlotCopyArea(QPoint p);
    void CopyPara();
    void TimerShowAlarm();
    void TimerFPS();
    void SlotMinWH(int value);
    void SlotSensitivity(int value);
    void SlotArea(int value);
    void SlotOutN(int index);
    void SlotChangeFunc();
    void SlotChangeParaShow();
    void SlotChangeObject();
    void SlotAdd10();
    void SlotAdd1();
    void SlotSub1();
    void SlotSub10();
    void SlotSize(int value);
    void SlotNextROI();
    void SlotMove(int dx, int dy);
    void SlotMoveT();
    void SlotMoveB();
    void SlotMoveL();
    void SlotMoveR();
    void SlotMoveAll();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<uchar> displayGrey; // frameBytes: the still picture the view shows
    bool displayLive = false;       // the view shows rawFrame instead

    void allocateViewBuffers();
    void createParameterPanel();
    // The driver's CameraRestart, kept only when the camera is back at the
    // picture size the view opened with (see the .cpp).
    bool restartCamera();
    QSize refusedSize; // the last size a restart was refused for (logged once)
    void loadTemplates(int d);
    // Reads a picture file; one found damaged is noted in damagedPictures.
    PictureFile::Read readPicture(const QString& path);
    // Writes a picture file whole; a good write clears its damage.
    bool writePicture(const QString& path, const QImage& picture);
    // The main window's grey colour table (entry i = grey i).
    static QVector<QRgb> greyTable();
    // The pixelCount 32-bit pixels at dst from a frame buffer (grey
    // widened, colour copied).
    void fillResultPicture(const std::vector<uchar>& frame, quint32* dst) const;

    // A pixel overlay: every frame pixel of box whose mask byte is non-zero
    // shows value.
    struct Overlay {
        cv::Rect box;
        const uchar* mask;
        quint32 value;
    };

    // Rendering (CammerWidgetPaint.cpp).
    void paintRecordPictures(QPainter& painter, ViZiDorivoBase& win);
    void paintNgFrames(QPainter& painter, ViZiDorivoBase& win);
    void paintCameraView(QPainter& painter, ViZiDorivoBase& win);
    std::vector<Overlay> overlays(const ViZiDorivoBase& win, int d, const CammerSingleton& regions) const;
    void paintRegions(QPainter& painter, ViZiDorivoBase& win, int d, CammerSingleton& regions, QString& selectedLabel);
    void paintStatusLines(QPainter& painter, ViZiDorivoBase& win, int d, const QString& selectedLabel);
    void paintShapeInProgress(QPainter& painter, ViZiDorivoBase& win);
    void drawFrame(QPainter& painter, const QImage& image);
    // The frame over target (device pixels; the view, or moved and scaled by
    // the pan and zoom) with the overlays, sampled to the pixels it covers.
    void drawFrameScaled(QPainter& painter, const std::vector<uchar>& frame, const QRectF& target,
                         const std::vector<Overlay>& overlays);
    QRectF frameTarget(const ViZiDorivoBase& win, bool panned) const;
    void beginPanZoom(QPainter& painter, const ViZiDorivoBase& win);

    // Region editing (CammerWidgetEdit.cpp, CammerWidgetRegions.cpp).
    int editDetectionIndex() const;
    // Pointer position in widget pixels (rounded) and as a region point.
    static QPoint pointerOf(const QMouseEvent* event);
    QPoint regionPoint(QPoint widgetPoint) const;
    void pressEditing(ViZiDorivoBase& win, QPoint p);
    void pressDrawing(ViZiDorivoBase& win, QPoint P);
    void pressPicking(QPoint P);
    void moveNewShape(ViZiDorivoBase& win, QPoint P);
    void moveSelectedShape(QPoint P);
    void moveSelectedPolygon(QPoint P);
    void hoverFeedback(ViZiDorivoBase& win, QPoint p, QPoint P, Qt::MouseButtons buttons);
    bool dragPan(ViZiDorivoBase& win, QPoint p, Qt::MouseButtons buttons);
    void releaseEditing(ViZiDorivoBase& win);
    // Asks the region editor to close the polygon (or closes it here).
    void closePolygon(ViZiDorivoBase& win);
    bool validRegion(int r) const;
    bool regionKindValid(int r) const;
    bool onRegion(int r, QPoint p, int* handle);
    void markSelected(int r, bool on);
    // Image geometry and edit mask of region r after its shape changed.
    void refreshRegion(int r);
    // Region roiCount of the edit detection from tempRect, tempCircle or the
    // drawn polygon; it becomes the selected one.
    void addRegion(int kind);
    // Function code of edit slot s with the function's default words.
    void takeFunction(int s, int code);
    // The polygon gesture is over: drawing ends, the panel is rebuilt.
    void endPolygon(ViZiDorivoBase& win);
    // The stepped slider value into word A, B or C of the selected region,
    // then the engine's preview of it.
    void applySlider(int word, int value);
    void resetSlider(int word, int function);
    void placePanel(bool stacked);
    void showWarning(int textId);

    // Result pictures (CammerWidgetPictures.cpp). Paints onto the hand-over
    // slot with pMutexSaveFail held, and records the first failing region.
    void paintResultPicture(QPainter& painter, int d, int k);
};
