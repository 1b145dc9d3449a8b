// Result pictures for the picture writer, the clear-method stamp and the
// re-train picture of the camera view.

#include "inspection/CammerWidget.h"

#include "inspection/CammerSingleton.h"
#include "inspection/FailImageHandover.h"
#include "inspection/RegionLabel.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"

#include <QPainter>
#include <QtDebug>

#include <algorithm>
#include <cstring>

namespace {

// Draws the judged result of one detection onto a picture, stamps the clear method onto that same
// picture later, and renews a detection's first template. SaveFailImage renders into the hand-over
// slot chosen by camera, detection and kind (0 NG, 1 OK): the frame is filled in first, then marks
// and regions are painted over it. UpdateFailImage needs that picture to exist already, because it
// only adds text to it. Re-sampling runs on per-detection flags, which requestResample raises and
// resampleTaken lowers around the template update in SaveReTrainImage.
QFont pictureFont(int px)
{
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(px);
    return font;
}

// Text-id pair and new code of a clear method (pictureCodes 4..8).
struct ClearStamp {
    int caption; // text id, -1 none
    int method;  // text id, -1 none
    int next;    // new picture code, -1 unchanged
};

// The returned code decides what the next stamp shows. Code 7 gives texts 120 and 61 and moves to
// 8; a later call with 8 gives text 143 and moves to 10. Codes 9 and 10 fall to the default, so a
// finished entry gets no more text and keeps its code.
ClearStamp clearStamp(int code)
{
    switch (code) {
    case 4: return {120, 47, 9};
    case 5: return {120, 48, 9};
    case 6: return {120, 338, 9};
    case 7: return {120, 61, 8};
    case 8: return {143, -1, 10};
    default: return {-1, -1, -1};
    }
}

QString textOf(int id)
{
    return id < 0 ? QString() : tr_id(id);
}

} // namespace

// Works without checks of its own: regionStore must be set and d must be a valid detection, which
// SaveFailImage ensures before it starts rendering.
void CammerWidget::paintResultPicture(QPainter& painter, int d, int k)
{
    ViZiDorivoBase* win = ViZiDorivoBase::instance();
    const QString caption = (win && win->immediateRun != 0) ? tr_id(265) : QString();
    const QColor mark = k == 0 ? QColor(Qt::red) : QColor(Qt::green);
    painter.setFont(pictureFont(26));
    painter.setPen(mark);
    painter.drawText(QPoint(5, 80), k == 0 ? QStringLiteral("NG") : QStringLiteral("OK"));
    painter.drawText(QPoint(5, 110), caption);

    painter.setFont(pictureFont(16));
    // Start value for the label position. A region of unknown kind, or a polygon without points,
    // sets no anchor, so its label lands at the previous region's anchor or here.
    QPoint anchor(5, 80);
    CammerSingleton& regions = *regionStore;
    const int count = std::clamp(regions.roiCount[d], 0, int(kRegions));
    for (int r = 0; r < count; ++r) {
        const int s = CammerSingleton::slot(d, r);
        const bool ng = roiOK[d][r] == 0;
        const QColor colour = ng ? QColor(Qt::red) : QColor(Qt::green);
        painter.setPen(colour);
        if (ng) {
            // Only the first NG region is recorded, counted from 1 because 0 means none yet. If
            // regions 2 and 4 fail, the index becomes 3 and stays so.
            if (gFailIndex[cameraNo][d] == 0)   // pMutexSaveFail is held by the caller
                gFailIndex[cameraNo][d] = r + 1;
            // Entry 0 of the blob list holds the number of boxes, and the boxes themselves start
            // at entry 1. The clamp keeps a bad count from running past the array.
            const int boxes = std::clamp(roiBlobs[d][r][0][0], 0, int(kMaxBoxes));
            for (int b = 1; b <= boxes; ++b) {
                const int* box = roiBlobs[d][r][b];
                // A box is stored as two corners while drawRect wants a size: 10, 20, 50, 60 is
                // drawn at (10, 20), 40 wide and 40 high.
                painter.drawRect(box[0], box[1], box[2] - box[0], box[3] - box[1]);
            }
        }
        switch (regions.shapeKind[s]) {
        case CammerSingleton::KindRect:
            painter.drawRects(&regions.rects[s].imageRect, 1);
            anchor = regions.rects[s].imageRect.topLeft();
            break;
        case CammerSingleton::KindPolygon: {
            RePolygon& polygon = regions.polygons[s];
            const int n = std::clamp(polygon.count, 0, int(RePolygon::kMaxPoints));
            painter.drawPolygon(polygon.imagePoints, n, Qt::OddEvenFill);
            if (n > 0)
                anchor = polygon.imagePoints[0];
            break;
        }
        case CammerSingleton::KindRing:
            painter.save();
            // The ring is drawn through its own Draw under a scale that undoes the screen scaling,
            // whereas the other kinds use ready image coordinates. With a screen scale of 0.5 the
            // painter enlarges by 2. Save and restore keep this scale away from the label and the
            // next regions.
            painter.scale(1.0 / screenScaleX, 1.0 / screenScaleY);
            regions.circles[s].Draw(painter);
            painter.restore();
            anchor = regions.circles[s].imageRect.topLeft();
            break;
        default:
            break;
        }
        painter.setPen(colour);
        // The label box ends 2 pixels above the anchor: for an anchor at y 200 it spans 25 pixels
        // from y 173.
        painter.drawText(QRect(anchor.x(), anchor.y() - 2 - 25, 400, 25), Qt::AlignLeft | Qt::AlignVCenter,
                         RegionLabel::label(regions, d, r, roiValue[d][r], true));
    }
}

void CammerWidget::fillResultPicture(const std::vector<uchar>& frame, quint32* dst) const
{
    // A frame that is too short leaves the destination pixels as they were.
    if (pixelCount <= 0 || frame.size() < size_t(frameBytes))
        return;
    const size_t n = size_t(pixelCount);
    if (frameBytes == pixelCount) {
        const uchar* src = frame.data();
        // One byte per pixel is spread over the three colour channels with full alpha, so grey
        // 0x80 becomes 0xFF808080.
        for (size_t i = 0; i < n; ++i)
            dst[i] = 0xFF000000u | (quint32(src[i]) * 0x010101u);
    } else {
        const quint32* src = reinterpret_cast<const quint32*>(frame.data());
        for (size_t i = 0; i < n; ++i)
            dst[i] = src[i] | 0xFF000000u;
    }
}

void CammerWidget::SaveFailImage(int d, int k)
{
    qInfo("**********************SaveFailImage start****************************");
    if (!cameraOpened || !regionStore || d < 0 || d >= kDetections || (k != 0 && k != 1)) {
        qWarning() << "camera" << cameraNo + 1 << ": no result picture of detection" << d + 1 << "kind" << k;
        return;
    }
    // Drawn straight into the hand-over slot, which exists from start-up on.
    RenderFailImage(cameraNo, d, k, imageWidth, imageHeight, [&](quint32* pixels) {
        fillResultPicture(workImage, pixels);
        // The image wraps the slot's memory without copying, so whatever the painter draws is in
        // the slot at once. The stride is given as four bytes per pixel, without padding.
        QImage canvas(reinterpret_cast<uchar*>(pixels), imageWidth, imageHeight, imageWidth * 4,
                      QImage::Format_RGB32);
        QPainter painter(&canvas);
        paintResultPicture(painter, d, k);
    });
    qInfo("**********************SaveFailImage end****************************");
}

void CammerWidget::UpdateFailImage(int d, int k)
{
    qInfo("**********************UpdateFailImage start****************************");
    if (d < 0 || d >= kDetections || (k != 0 && k != 1) || pixelCount <= 0) {
        qWarning() << "camera" << cameraNo + 1 << ": no result picture of detection" << d + 1 << "kind" << k;
        return;
    }
    // The stamp goes straight onto the slot's picture: no second full-size
    // picture is allocated on the way to an alarm.
    FailImageLock lock;
    FailImageBuffer* slot = gpFailImage[FailSlot(cameraNo, d, k)];
    // The picture is wrapped below with the camera's present size, so a slot of another size must
    // be refused or the painter would write outside its pixels.
    if (!slot || slot->width != imageWidth || slot->height != imageHeight
        || slot->pixels.size() != size_t(pixelCount)) {
        qWarning() << "camera" << cameraNo + 1 << ": detection" << d + 1 << "has no result picture to stamp";
        return;
    }
    ViZiDorivoBase* win = ViZiDorivoBase::instance();
    int* code = win ? &win->pictureCodes[cameraNo][d] : nullptr;
    // Without a main window the code counts as 0, which yields an empty stamp and changes nothing.
    const ClearStamp stamp = clearStamp(code ? *code : 0);
    if (code && stamp.next >= 0)
        *code = stamp.next;
    QImage picture(reinterpret_cast<uchar*>(slot->pixels.data()), imageWidth, imageHeight, imageWidth * 4,
                   QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.setFont(pictureFont(26));
    painter.setPen(Qt::red);
    // Uses the same baseline as the NG or OK mark, but starts 50 pixels further right so both stay
    // readable.
    painter.drawText(QPoint(55, 80), QStringLiteral("%1%2").arg(textOf(stamp.caption), textOf(stamp.method)));
    painter.end();
    qInfo("**********************UpdateFailImage end****************************");
}

void CammerWidget::requestResample()
{
    const int detections = std::clamp(gDNum, 0, int(kDetections));
    for (int d = 0; d < detections; ++d) {
        resampleFlag[d] = 1;
        std::fill(std::begin(resampleRegions[d]), std::end(resampleRegions[d]), uchar(1));
    }
}

void CammerWidget::resampleTaken(int d)
{
    if (d < 0 || d >= kDetections)
        return;
    // Clears newReference too, so it must come after SaveReTrainImage, which reads that flag to
    // decide whether a failed save is shown to the operator.
    resampleFlag[d] = 0;
    newReference[d] = 0;
    std::fill(std::begin(resampleRegions[d]), std::end(resampleRegions[d]), uchar(0));
}

void CammerWidget::SaveReTrainImage(int d)
{
    if (d < 0 || d >= kDetections || templates[d].empty() || frameBytes <= 0
        || rawFrame.size() < size_t(frameBytes)) {
        qWarning() << "camera" << cameraNo + 1 << ": detection" << d + 1 << "takes no templates";
        return;
    }
    const size_t bytes = size_t(frameBytes);
    // The raw frame is taken over into workImage first, so the still on screen and the template
    // hold the same pixels.
    std::memcpy(workImage.data(), rawFrame.data(), bytes);
    showStill(workImage);
    std::memcpy(templates[d][0].data(), workImage.data(), bytes);
    // Counts the slot only when it was empty before; replacing a valid template leaves the count
    // alone.
    if (!templateValid[d][0]) {
        templateValid[d][0] = 1;
        ++templateCount[d];
    }

    // The old reference stays on disk until the new one has replaced it.
    // A re-sample the operator asked for says so when it cannot be kept;
    // the automatic re-train picture only logs it.
    if (!storeTemplate(d, 0) && newReference[d])
        tellPictureNotSaved();
}
