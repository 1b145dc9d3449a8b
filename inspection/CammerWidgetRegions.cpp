// Region operations of the camera view's edit copy: creating a region from a
// drawn shape, closing a polygon, copying a region to a touched point,
// nudging and sizing by the panel's buttons, deleting, and the hand-over of
// the masks between the edit copy and the live copy that the engine reads.

#include "inspection/CammerWidget.h"

#include "Static/ScreenGeometry.h"
#include "inspection/CammerSingleton.h"
#include "inspection/RegionClip.h"
#include "inspection/RegionParaTable.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"
#include "widgets/ChooseBox.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QtDebug>

#include <algorithm>

namespace {

// Edits the regions of one detection in the edit copy, regionEdit with its masks in roiMasksEdit,
// and passes the masks on to the live copy. A region lives in a slot computed from detection and
// index, and roiCount tells how many indices are in use, so new regions go to the end and deleting
// closes the gap. After a shape has changed, rebuildShape has to run so that the mask follows it.
// RestorMask then brings the edited masks into roiMasks, and CopyPara spreads live regions and
// masks to the paired detections.
constexpr int kParamTwoSame = 110;   // the mould detections take the product detections' regions
constexpr int kParamMachineMode = 170;
constexpr int kParamDetect0 = 102;


// The centre of a box, divisions rounding toward zero.
QPoint boxCentre(const QRect& box)
{
    return QPoint((box.left() + box.right()) / 2, (box.top() + box.bottom()) / 2);
}

void clampToScreen(QPoint& v)
{
    int x = v.x();
    int y = v.y();
    // The second argument picks the axis: 1 for x, 0 for y.
    CheckInRange(&x, 1);
    CheckInRange(&y, 0);
    v = QPoint(x, y);
}

// Region `from` of one detection copied into slot `to` of another: the shape
// of its kind, the kind, the words and the function.
void copyRegion(CammerSingleton& store, int fromSlot, int toSlot)
{
    // Only the shape belonging to the kind is copied. Shapes of other kinds in the target slot
    // keep their old content, so shapeKind must be consulted before a shape is read. The output
    // number and the mask are not part of the copy; callers handle them.
    const int kind = store.shapeKind[fromSlot];
    switch (kind) {
    case CammerSingleton::KindRect: store.rects[toSlot] = store.rects[fromSlot]; break;
    case CammerSingleton::KindRing: store.circles[toSlot] = store.circles[fromSlot]; break;
    case CammerSingleton::KindPolygon: store.polygons[toSlot] = store.polygons[fromSlot]; break;
    default: break;
    }
    store.shapeKind[toSlot] = kind;
    store.minWH[toSlot] = store.minWH[fromSlot];
    store.sensitivity[toSlot] = store.sensitivity[fromSlot];
    store.area[toSlot] = store.area[fromSlot];
    store.function[toSlot] = store.function[fromSlot];
}

} // namespace

void CammerWidget::showWarning(int textId)
{
    // Without a warning box the text goes to the log, so the caller can carry on either way.
    if (!gpWarnBox) {
        qWarning().noquote() << "camera" << cameraNo + 1 << ":" << tr_id(textId);
        return;
    }
    gpWarnBox->setText(tr_id(textId));
    gpWarnBox->exec();
}

// Renews the mask of one region of the detection being edited. Must follow each change to a
// shape's points, since the mask is not updated by itself. The caller makes sure that regionEdit
// exists and r is a used index.
void CammerWidget::refreshRegion(int r)
{
    const int d = editDetectionIndex();
    roiMasksEdit[d][r] = regionEdit->rebuildShape(d, r, screenScaleX, screenScaleY);
}

// ---- creating --------------------------------------------------------------------

void CammerWidget::addRegion(int kind)
{
    const int d = editDetectionIndex();
    // The present count is also the index of the new region. When all slots are taken nothing is
    // added and no message appears, so a caller that wants one checks first, as SavePolygon does.
    const int n = regionEdit->roiCount[d];
    if (n < 0 || n >= kRegions)
        return;
    const int s = CammerSingleton::slot(d, n);
    // The old selection is removed while selectedRoi still names it; further down the index is
    // overwritten.
    if (validRegion(selectedRoi))
        markSelected(selectedRoi, false);
    switch (kind) {
    case CammerSingleton::KindRect: regionEdit->rects[s] = tempRect; break;
    case CammerSingleton::KindRing: regionEdit->circles[s] = tempCircle; break;
    default: regionEdit->polygons[s] = RePolygon(polyCount, polyPoints); break;
    }
    // Kind and shape must be in the store before rebuildShape is called, because it is given only
    // the detection and index.
    regionEdit->shapeKind[s] = kind;
    roiMasksEdit[d][n] = regionEdit->rebuildShape(d, n, screenScaleX, screenScaleY);

    // A new region starts with the settings of the one before it, so a series of similar regions
    // needs setting up once. Only the first region of a detection takes its function from the
    // parameter table.
    if (n > 0) {
        const int prev = CammerSingleton::slot(d, n - 1);
        regionEdit->minWH[s] = regionEdit->minWH[prev];
        regionEdit->sensitivity[s] = regionEdit->sensitivity[prev];
        regionEdit->area[s] = regionEdit->area[prev];
        regionEdit->function[s] = regionEdit->function[prev];
    } else {
        takeFunction(s, gpWPara ? RegionParaTable::firstRegionFunction(*gpWPara, isThermal) : 0);
    }
    roiValue[d][n] = 0;
    // Output numbers are kept by region index alone, without a detection, and are written for
    // detection 0 only.
    if (d == 0)
        regionEdit->outputNo[n] = 0;
    // The count is raised last, once the slot is completely filled.
    regionEdit->roiCount[d] = n + 1;
    selectedRoi = n;
    markSelected(n, true);
}

// Closes the polygon being drawn and turns it into a region. Acts only while mouseMode is 1 and
// drawMode is 2, and leaves the drawing open when there is nothing to close yet.
void CammerWidget::SavePolygon()
{
    ViZiDorivoBase* win = ViZiDorivoBase::instance();
    if (!win || !regionEdit || mouseMode != 1 || win->drawMode != 2)
        return;
    // Has to be tested before addRegion, which would return silently on a full detection, after
    // which endPolygon would throw the drawn points away. Here the drawing state stays as it is.
    if (regionEdit->roiCount[editDetectionIndex()] >= kRegions) {
        showWarning(36);
        return;
    }
    // Fewer than three points enclose no area.
    if (polyCount <= 2)
        return; // drawing goes on
    polyCount = std::min(polyCount, int(kPolyPoints) - 1);
    addRegion(CammerSingleton::KindPolygon);
    endPolygon(*win);
}

// Resets the drawing state in both the view and the main window. Must run after addRegion, which
// still reads polyCount and polyPoints.
void CammerWidget::endPolygon(ViZiDorivoBase& win)
{
    polyActive = false;
    mouseMode = 0;
    win.drawMode = 0;
    polyCount = 0;
    ShowHideROIPara();
    update();
}

// ---- copying -------------------------------------------------------------------------

void CammerWidget::SlotCopyArea(QPoint P)
{
    if (!regionEdit)
        return;
    const int d = editDetectionIndex();
    const int count = std::min(regionEdit->roiCount[d], int(kRegions));
    if (count <= 0)
        return;
    if (!gpChooseBox)
        return;
    // The operator is asked first, and any answer other than 1 leaves everything unchanged.
    // Without a choose box the copy is not made at all.
    gpChooseBox->setText(tr_id(38));
    if (gpChooseBox->exec() != 1)
        return;
    if (count >= kRegions) {
        showWarning(36);
        return;
    }
    // Picks the source in three steps: the selected region, else the last one selected, else the
    // newest. With four regions and no valid selection, index 3 is copied.
    const int source = validRegion(selectedRoi) ? selectedRoi : validRegion(lastSelectedRoi) ? lastSelectedRoi
                                                                                               : count - 1;
    const int n = count;
    const int from = CammerSingleton::slot(d, source);
    const int to = CammerSingleton::slot(d, n);
    copyRegion(*regionEdit, from, to);
    switch (regionEdit->shapeKind[to]) {
    case CammerSingleton::KindRect:
    case CammerSingleton::KindRing: {
        const bool ring = regionEdit->shapeKind[to] == CammerSingleton::KindRing;
        QRect& box = ring ? regionEdit->circles[to].rect : regionEdit->rects[to].rect;
        // Moves the box so that its centre falls on the touched point. A box from x 10 to 20 has
        // its centre at 15; touched at 50 it shifts by 35 and covers 45 to 55. The range check
        // afterwards may correct this near the border.
        box.translate(P - boxCentre(box));
        CheckInRange(&box, true);
        // Only the ring's box was moved, so the rest of the circle has to be brought into line
        // with it.
        if (ring)
            regionEdit->circles[to].UpdateAll();
        break;
    }
    case CammerSingleton::KindPolygon: {
        RePolygon& polygon = regionEdit->polygons[to];
        const int vertices = std::clamp(polygon.count, 0, int(RePolygon::kMaxPoints));
        // Held as a copy, not a reference: the first pass of the loop overwrites points[0], and
        // all later vertices still need the old position as their origin.
        const QPoint first = vertices > 0 ? polygon.points[0] : P;
        for (int i = 0; i < vertices; ++i) {
            // The first vertex lands on P and the others keep their distance to it. With vertices
            // (10, 10) and (30, 10) and P at (100, 50), the result is (100, 50) and (120, 50).
            // Each vertex is clamped on its own, so a copy near the border can change its shape.
            QPoint v = P + (polygon.points[i] - first);
            clampToScreen(v);
            polygon.points[i] = v;
        }
        break;
    }
    default:
        break;
    }
    roiMasksEdit[d][n] = regionEdit->rebuildShape(d, n, screenScaleX, screenScaleY);
    roiValue[d][n] = 0;
    if (d == 0)
        regionEdit->outputNo[n] = regionEdit->outputNo[source];
    regionEdit->roiCount[d] = n + 1;
    markSelected(source, false);
    selectedRoi = n;
    markSelected(n, true);
    ShowHideROIPara();
    update();
}

// ---- nudging and sizing by buttons ----------------------------------------------------

void CammerWidget::SlotMove(int dx, int dy)
{
    // Shifts the selected region by a step, or all regions of the detection when moveAll is 2.
    // Rectangles and rings are moved and then range-checked, while a polygon is tested before it
    // is moved.
    if (!regionEdit)
        return;
    const int d = editDetectionIndex();
    const int count = std::min(regionEdit->roiCount[d], int(kRegions));
    int first = selectedRoi;
    int last = selectedRoi;
    if (moveAll == 2) {
        first = 0;
        // With no regions this is -1 and the loop does not run.
        last = count - 1;
    } else if (!validRegion(selectedRoi)) {
        return;
    }
    const QPoint step(dx, dy);
    for (int r = first; r <= last; ++r) {
        const int s = CammerSingleton::slot(d, r);
        switch (regionEdit->shapeKind[s]) {
        case CammerSingleton::KindRect:
            regionEdit->rects[s].rect.translate(step);
            CheckInRange(&regionEdit->rects[s].rect, true);
            break;
        case CammerSingleton::KindRing:
            regionEdit->circles[s].rect.translate(step);
            CheckInRange(&regionEdit->circles[s].rect, true);
            regionEdit->circles[s].UpdateAll();
            break;
        case CammerSingleton::KindPolygon: {
            RePolygon& polygon = regionEdit->polygons[s];
            const int n = std::clamp(polygon.count, 0, int(RePolygon::kMaxPoints));
            for (int i = 0; i < n; ++i) {
                const QPoint v = polygon.points[i] + step;
                // All vertices are tested before the first one moves, so a polygon is shifted
                // whole or not at all and keeps its form. In a view 640 wide, x may run from 3 to
                // 636.
                if (v.x() < 3 || v.y() < 3 || v.x() > width() - 4 || v.y() > height() - 4)
                    return; // a vertex would leave the view: stop here
            }
            for (int i = 0; i < n; ++i)
                polygon.points[i] += step;
            break;
        }
        default:
            break;
        }
        refreshRegion(r);
    }
    ShowHideROIPara();
    update();
}

void CammerWidget::SlotMoveT() { SlotMove(0, -1); }
void CammerWidget::SlotMoveB() { SlotMove(0, 1); }
void CammerWidget::SlotMoveL() { SlotMove(-1, 0); }
void CammerWidget::SlotMoveR() { SlotMove(1, 0); }

// Changes the part of the selected region that paraObject names: for a rectangle, 1 is the bottom
// right corner and any other value the top left; for a ring, 0 is the inner radius, 1 the outer
// radius and 2 the centre; for a polygon it is the vertex index. The same four buttons therefore
// act as directions on points and as amounts on radii.
void CammerWidget::SlotSize(int op)
{
    if (!validRegion(selectedRoi) || op < 0 || op > 3)
        return;
    const int d = editDetectionIndex();
    const int s = CammerSingleton::slot(d, selectedRoi);
    // Ops 0..3: -y, -x, +y, +x for points; +10, +1, -1, -10 for radii.
    static const int kStepX[4] = {0, -1, 0, 1};
    static const int kStepY[4] = {-1, 0, 1, 0};
    static const int kRadius[4] = {10, 1, -1, -10};
    switch (regionEdit->shapeKind[s]) {
    case CammerSingleton::KindRect: {
        QRect& box = regionEdit->rects[s].rect;
        // Each op touches one edge only, as one of the two steps is 0. With the bottom right
        // corner chosen, op 0 raises the bottom edge by one pixel and op 3 moves the right edge
        // out by one.
        if (paraObject == 1) {
            box.setBottom(box.bottom() + kStepY[op]);
            box.setRight(box.right() + kStepX[op]);
        } else {
            box.setTop(box.top() + kStepY[op]);
            box.setLeft(box.left() + kStepX[op]);
        }
        CheckInRange(&box, false);
        break;
    }
    case CammerSingleton::KindRing: {
        Circle& ring = regionEdit->circles[s];
        if (paraObject == 0) {
            ring.innerRadius += kRadius[op];
        } else if (paraObject == 1) {
            ring.radius += kRadius[op];
            // The range check below looks at the ring's box only, so the box must follow the new
            // radius or centre first. UpdateAll comes after the check to take in what it
            // corrected.
            ring.UpdateRect();
        } else if (paraObject == 2) {
            ring.centerX += kStepX[op];
            ring.centerY += kStepY[op];
            ring.UpdateRect();
        } else {
            return;
        }
        CheckInRange(&ring.rect, false);
        ring.UpdateAll();
        break;
    }
    case CammerSingleton::KindPolygon: {
        RePolygon& polygon = regionEdit->polygons[s];
        // paraObject may be left over from a region with more parts, so it is checked against this
        // polygon's own vertices.
        if (paraObject < 0 || paraObject >= std::clamp(polygon.count, 0, int(RePolygon::kMaxPoints)))
            return;
        QPoint v = polygon.points[paraObject] + QPoint(kStepX[op], kStepY[op]);
        clampToScreen(v);
        polygon.points[paraObject] = v;
        break;
    }
    default:
        return;
    }
    refreshRegion(selectedRoi);
    update();
}

void CammerWidget::SlotAdd10() { SlotSize(0); }
void CammerWidget::SlotAdd1() { SlotSize(1); }
void CammerWidget::SlotSub1() { SlotSize(2); }
void CammerWidget::SlotSub10() { SlotSize(3); }

// Steps to the next part that SlotSize will change and wraps to the first. A ring runs 0, 1, 2, 0;
// a polygon visits each vertex in turn. A region of unknown kind has no parts and stays at 0.
void CammerWidget::SlotChangeObject()
{
    if (!validRegion(selectedRoi))
        return;
    const int s = CammerSingleton::slot(editDetectionIndex(), selectedRoi);
    int parts = 0;
    switch (regionEdit->shapeKind[s]) {
    case CammerSingleton::KindRect: parts = 2; break;
    case CammerSingleton::KindRing: parts = 3; break;
    case CammerSingleton::KindPolygon: parts = regionEdit->polygons[s].count; break;
    default: break;
    }
    ++paraObject;
    if (paraObject >= parts)
        paraObject = 0;
    ShowHideROIPara();
    update();
}

// ---- deleting ------------------------------------------------------------------------

void CammerWidget::DeleteROI(int index)
{
    if (!regionEdit)
        return;
    if (index < 0 || index >= kRegions) {
        qWarning() << "camera" << cameraNo + 1 << ": no region" << index << "to delete";
        return;
    }
    const int d = editDetectionIndex();
    // Training may use the pixels of the deleted region again.
    const cv::Rect box = ClipToImage(regionEdit->imageRectOf(d, index), imageWidth, imageHeight);
    // The mask is cleared row by row inside the clipped box, and only when it covers the whole
    // image; an unfilled mask is left alone.
    if (ignoreMask[d].size() >= size_t(pixelCount)) {
        for (int y = box.y; y < box.y + box.height; ++y)
            std::fill_n(ignoreMask[d].begin() + ptrdiff_t(y) * imageWidth + box.x, box.width, uchar(0));
    }
    if (!SaveIgnorePoint(d))
        tellPictureNotSaved();

    const int count = std::min(regionEdit->roiCount[d], int(kRegions));
    // An index beyond the used regions still has its mask area cleared and saved, but there is
    // nothing to close up.
    if (index >= count)
        return;
    // Later regions move down one place in rising order, so each is read before it is overwritten.
    // Deleting 1 of 4 copies 2 to 1 and 3 to 2; slot 3 keeps its old content but lies outside the
    // new count of 3.
    for (int r = index; r + 1 < count; ++r) {
        copyRegion(*regionEdit, CammerSingleton::slot(d, r + 1), CammerSingleton::slot(d, r));
        roiMasksEdit[d][r] = roiMasksEdit[d][r + 1];
        if (d == 0)
            regionEdit->outputNo[r] = regionEdit->outputNo[r + 1];
    }
    regionEdit->roiCount[d] = count - 1;
}

// ---- hand-over between the edit copy and the live copy ---------------------------------

void CammerWidget::BackMask()
{
    // Fills the edit masks from the live ones for all detections in use, over every region index
    // and not just the used ones, so no older edit mask survives.
    const int detections = std::clamp(gDNum, 0, int(kDetections));
    for (int d = 0; d < detections; ++d)
        for (int r = 0; r < kRegions; ++r)
            roiMasksEdit[d][r] = roiMasks[d][r];
}

// Takes the edited masks over into the live copy, the reverse of BackMask. Detections that
// CopyPara fills are left out, so it should run before CopyPara, which copies the live masks
// written here.
void CammerWidget::RestorMask()
{
    const int detections = std::clamp(gDNum, 0, int(kDetections));
    const bool twoSame = param(kParamTwoSame) != 0;
    const int mode = param(kParamMachineMode);
    for (int d = 0; d < detections; ++d) {
        // CopyPara fills the mould detections from the product detections.
        if (twoSame && (mode == 1 || mode == 2) && d > 1)
            continue;
        if (twoSame && mode == 0 && param(kParamDetect0) != 0 && d % 2 != 0)
            continue;
        for (int r = 0; r < kRegions; ++r)
            roiMasks[d][r] = roiMasksEdit[d][r];
    }
}

void CammerWidget::CopyPara()
{
    if (!regionStore)
        return;
    auto copyDetection = [this](int from, int to) {
        // Guards against pairs that do not exist when fewer detections are built in.
        if (from >= kDetections || to >= kDetections)
            return;
        const int count = std::clamp(regionStore->roiCount[from], 0, int(kRegions));
        regionStore->roiCount[to] = count;
        for (int r = 0; r < count; ++r) {
            const int s = CammerSingleton::slot(to, r);
            copyRegion(*regionStore, CammerSingleton::slot(from, r), s);
            // The shapes were copied whole, so a selection could have come along with them.
            // Clearing it on all three kinds saves asking which one the slot uses.
            regionStore->rects[s].SetSelected(false);
            regionStore->circles[s].SetSelected(false);
            regionStore->polygons[s].SetSelected(false);
            roiMasks[to][r] = roiMasks[from][r];
        }
    };
    // Mode 0 pairs detection 0 with 1, while modes 1 and 2 pair 0 with 2 and 1 with 3. Sources and
    // targets do not overlap, so the order of the two copies does not matter.
    switch (param(kParamMachineMode)) {
    case 0:
        copyDetection(0, 1);
        break;
    case 1:
    case 2:
        copyDetection(1, 3);
        copyDetection(0, 2);
        break;
    default:
        break;
    }
}
