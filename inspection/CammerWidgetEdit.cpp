// The camera view's touch handlers: a press, drag and release draw, pick,
// move and resize the regions of the edit copy while the views show the
// template (gSource 0); the same handlers enlarge a view chosen from the
// grid, bring up the menu bar, pan a zoomed view and record the image pixel
// under the finger. Picking and the scale helpers live here too.
//
// Region points are screen coordinates: the widget point less the pan,
// divided by the zoom of the shown view.

#include "inspection/CammerWidget.h"

#include "Static/ScreenGeometry.h"
#include "inspection/CammerSingleton.h"
#include "inspection/DrawROIWidget.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "widgets/ComboBox.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kCloseTolerance = 9; // px around the first vertex that closes a polygon
// Compared with a screen distance divided by screenScale, so it counts image pixels: at a scale of
// 0.5 a drag of 1 screen pixel makes 2 and is held back, one of 2 makes 4 and moves the shape.
constexpr float kMoveThreshold = 3.0f;

// The cursors fit handles numbered row by row round a box: 0 to 2 along the top, 3 and 4 at the
// sides, 5 to 7 along the bottom. Another number gives back keep, so the cursor stays as it is.
Qt::CursorShape handleCursor(int handle, Qt::CursorShape keep)
{
    switch (handle) {
    case 0:
    case 7: return Qt::SizeFDiagCursor;
    case 2:
    case 5: return Qt::SizeBDiagCursor;
    case 1:
    case 6: return Qt::SizeVerCursor;
    case 3:
    case 4: return Qt::SizeHorCursor;
    default: return keep;
    }
}

} // namespace

// The result is used directly in array indexes and slot numbers, hence the clamp; without a main
// window it is 0.
int CammerWidget::editDetectionIndex() const
{
    const ViZiDorivoBase* win = ViZiDorivoBase::instance();
    return std::clamp(win ? win->editDetection : 0, 0, int(kDetections) - 1);
}

QPoint CammerWidget::pointerOf(const QMouseEvent* event)
{
    return event->localPos().toPoint();
}

// Undoes pan and zoom, cutting the fraction off: with panX 40 and zoom 2, widget x 240 becomes
// 100. The test is written so that a zero, negative or NaN zoom returns p unchanged instead of
// dividing by it.
QPoint CammerWidget::regionPoint(QPoint p) const
{
    const ViZiDorivoBase* win = ViZiDorivoBase::instance();
    if (!win || !(win->zoom > 0.0))
        return p;
    return QPoint(int((p.x() - win->panX) / win->zoom), int((p.y() - win->panY) / win->zoom));
}

// ---- press ---------------------------------------------------------------------

void CammerWidget::mousePressEvent(QMouseEvent* event)
{
    if (ViZiDorivoBase* win = ViZiDorivoBase::instance()) {
        const QPoint p = pointerOf(event);
        // dragPan measures its first step from this position, so it has to be recorded before any
        // move arrives.
        if (cameraNo == win->shownCamera) {
            win->lastPointerX = p.x();
            win->lastPointerY = p.y();
            MUpdateXYV(p.x(), p.y());
        }
        win->MenuBarTouched();
        pressEditing(*win, p);
    }
    QWidget::mousePressEvent(event);
}

void CammerWidget::pressEditing(ViZiDorivoBase& win, QPoint p)
{
    if (cameraNo >= numCamera || !regionEdit)
        return;
    // Camera numbers end at numCamera - 1, so the value numCamera is free to mean the grid: with 4
    // cameras, shownCamera 4 shows them all.
    if (win.shownCamera == numCamera) {
        // A view picked from the grid is only enlarged.
        win.shownCamera = cameraNo;
        win.ChangeCammer();
        if (win.showState == 2 && gSource == 1 && win.roiEditor && win.roiEditor->cameraBox)
            win.roiEditor->cameraBox->setCurrentIndex(cameraNo);
        return;
    }
    if (gSource != 0) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    // Values of mouseMode: 0 nothing, 1 a new shape being drawn, 2 the selected region being
    // moved, 3 being resized by a handle, 5 a new rectangle or ring pressed but not dragged yet.
    // Each press starts again from 0, and the branches below set the rest.
    mouseMode = 0;
    pressed = true;
    const QPoint P = regionPoint(p);
    // A pending copy uses up exactly one press. mouseMode stays 0, so the rest of this gesture
    // neither draws nor moves a region.
    if (win.copyPending) {
        win.copyPending = false;
        SlotCopyArea(P);
        return;
    }
    if (win.drawMode != 0)
        pressDrawing(win, P);
    else
        pressPicking(P);
    update();
}

// drawMode selects the shape: 1 rectangle, 4 ring, 2 polygon. Rectangle and ring set
// tempShapeShown and the polygon sets polyActive; mouseMoveEvent and releaseEditing tell the
// gestures apart by these two flags.
void CammerWidget::pressDrawing(ViZiDorivoBase& win, QPoint P)
{
    setCursor(Qt::CrossCursor);
    currentPoint = lastPoint = P;
    switch (win.drawMode) {
    case 1:
        // Only this corner is new; the opposite one keeps its old value until the first move. Mode
        // 5 records that, and releaseEditing makes no region from a press that was never dragged.
        tempRect.rect.setTopLeft(P);
        mouseMode = 5;
        tempShapeShown = true;
        break;
    case 4:
        tempCircle.rect.setTopLeft(P);
        mouseMode = 5;
        tempShapeShown = true;
        break;
    case 2:
        mouseMode = 1;
        polyActive = true;
        if (win.freeHand)
            break; // the drag brings the vertices
        // With all 8096 places taken, the count drops to 8095: the last vertex is given up and
        // this press is not stored. The array is never written past its end.
        if (polyCount >= kPolyPoints) {
            polyCount = kPolyPoints - 1;
            showWarning(35);
        } else if (polyCount >= 1 && std::abs(P.x() - polyPoints[0].x()) <= kCloseTolerance
                   && std::abs(P.y() - polyPoints[0].y()) <= kCloseTolerance) {
            // Both axes must be within the tolerance: with the first vertex at (100, 100), a press
            // at (109, 92) closes the polygon and one at (110, 100) adds a vertex. The distance is
            // in region points, so at zoom 2 it spans 18 widget pixels.
            closePolygon(win);
        } else {
            polyPoints[polyCount++] = P;
        }
        break;
    default:
        break;
    }
}

void CammerWidget::closePolygon(ViZiDorivoBase& win)
{
    if (win.roiEditor)
        win.roiEditor->SlotDrawPloygn();
    else
        SavePolygon();
}

// The selected region has priority: a press on it starts a resize or a move even where another
// region overlaps it. The search through all regions runs only when none is selected.
void CammerWidget::pressPicking(QPoint P)
{
    const int d = editDetectionIndex();
    if (GetSelectedRect() && regionKindValid(selectedRoi)) {
        const int s = CammerSingleton::slot(d, selectedRoi);
        const int kind = regionEdit->shapeKind[s];
        // mouseMode is still 0 here, so dragging on from this press moves nothing, and picking
        // another region takes a second press.
        if (!PtInRegion(P)) {
            // A press beside the selected region only deselects it.
            lastSelectedRoi = selectedRoi;
            markSelected(selectedRoi, false);
            selectedRoi = -1;
            setCursor(Qt::CrossCursor);
            currentPoint = lastPoint = P;
            return;
        }
        // onRegion resets handleIndex to -1 and tests the handles before the body, so a value of 0
        // or more means a handle was hit. That chooses between resizing (3) and moving (2).
        const bool handle = onRegion(selectedRoi, P, &handleIndex) && handleIndex >= 0;
        mouseMode = handle ? 3 : 2;
        lastPoint = P;
        if (!handle)
            setCursor(Qt::SizeAllCursor);
        // The flag set here decides who gets the drag: tempShapeShown leads to moveSelectedShape,
        // polyActive to moveSelectedPolygon.
        if (kind == CammerSingleton::KindRect) {
            if (handle)
                tempRect.rect = regionEdit->rects[s].rect;
            tempShapeShown = true;
        } else if (kind == CammerSingleton::KindRing) {
            if (handle) {
                tempCircle.rect = regionEdit->circles[s].rect;
                tempCircle.UpdateAll();
            }
            tempShapeShown = true;
        } else {
            polyActive = true;
        }
        return;
    }
    if (!PtInRect(P))
        return;
    // Worked out only after PtInRect, which has just changed selectedRoi to the region it found.
    // PtInRect does not mark the region, so markSelected has to follow.
    const int s = CammerSingleton::slot(d, selectedRoi);
    setCursor(Qt::SizeAllCursor);
    markSelected(selectedRoi, true);
    lastPoint = P;
    paraObject = 0;
    mouseMode = 2; // a picked region can be dragged at once
    switch (regionEdit->shapeKind[s]) {
    case CammerSingleton::KindRect:
        tempRect.rect = regionEdit->rects[s].rect;
        tempShapeShown = true;
        break;
    case CammerSingleton::KindRing:
        tempCircle.rect = regionEdit->circles[s].rect;
        tempShapeShown = true;
        break;
    default:
        polyActive = true;
        break;
    }
}

// ---- move ----------------------------------------------------------------------

void CammerWidget::mouseMoveEvent(QMouseEvent* event)
{
    ViZiDorivoBase* win = ViZiDorivoBase::instance();
    if (win && regionEdit && cameraNo < numCamera) {
        const QPoint p = pointerOf(event);
        if (cameraNo == win->shownCamera)
            MUpdateXYV(p.x(), p.y());
        // In these two states a drag can only pan. With gSource 0 editing comes first, and
        // hoverFeedback pans when nothing is being drawn or dragged.
        if (gSource == -1 || gSource == 1)
            dragPan(*win, p, event->buttons());
        if (gSource == 0) {
            const QPoint P = regionPoint(p);
            // Brings selectedRoi in line with the marks kept in the shapes. The result is not
            // needed, as the move functions test selectedRoi themselves.
            GetSelectedRect();
            if (tempShapeShown) {
                if (mouseMode == 5 || mouseMode == 1)
                    moveNewShape(*win, P);
                else if (mouseMode == 2 || mouseMode == 3)
                    moveSelectedShape(P);
            } else if (polyActive) {
                if ((mouseMode == 2 || mouseMode == 3) && pressed) {
                    moveSelectedPolygon(P);
                } else if (mouseMode == 1) {
                    // A freehand stroke grows by one vertex per move event up to 8095; further
                    // points are ignored, and the drawing goes on without them.
                    if (win->freeHand && polyCount < kPolyPoints - 1)
                        polyPoints[polyCount++] = P;
                    update();
                }
            } else {
                hoverFeedback(*win, p, P, event->buttons());
            }
        }
    } else if (win && cameraNo == win->shownCamera) {
        const QPoint p = pointerOf(event);
        MUpdateXYV(p.x(), p.y());
    }
    QWidget::mouseMoveEvent(event);
}

// Pans only with zoomPanelState 2, a zoom above 1.1 and the left button alone held down. The pan
// is in widget pixels, so the picture follows the finger one to one at every zoom.
bool CammerWidget::dragPan(ViZiDorivoBase& win, QPoint p, Qt::MouseButtons buttons)
{
    if (win.zoomPanelState != 2 || !(win.zoom > 1.1) || buttons != Qt::LeftButton)
        return false;
    win.panX += p.x() - win.lastPointerX;
    win.panY += p.y() - win.lastPointerY;
    // The next move must count from here; otherwise the distance already panned would be added
    // again.
    win.lastPointerX = p.x();
    win.lastPointerY = p.y();
    update();
    return true;
}

void CammerWidget::moveNewShape(ViZiDorivoBase& win, QPoint P)
{
    if (mouseMode == 1) {
        update();
        int x = P.x();
        int y = P.y();
        CheckInRange(&x, 1);
        CheckInRange(&y, 0);
        P = QPoint(x, y);
    }
    // Turns the 5 of the press into 1: from now on releaseEditing treats the gesture as a dragged
    // shape and may add a region.
    mouseMode = 1;
    if (win.drawMode == 1) {
        tempRect.rect.setBottomRight(P);
    } else if (win.drawMode == 4) {
        tempCircle.rect.setBottomRight(P);
        tempCircle.UpdateAll();
    }
    update();
}

// Works directly on the shape in regionEdit, through a reference to its box. The image geometry
// and the mask are left alone during the drag; releaseEditing brings them up to date with
// refreshRegion.
void CammerWidget::moveSelectedShape(QPoint P)
{
    if (!regionKindValid(selectedRoi))
        return;
    const int s = CammerSingleton::slot(editDetectionIndex(), selectedRoi);
    const int kind = regionEdit->shapeKind[s];
    if (kind != CammerSingleton::KindRect && kind != CammerSingleton::KindRing)
        return;
    const bool ring = kind == CammerSingleton::KindRing;
    QRect& box = ring ? regionEdit->circles[s].rect : regionEdit->rects[s].rect;
    if (mouseMode == 2) {
        // lastPoint is not advanced on this return, so the small steps of a slow drag add up until
        // one axis reaches the threshold.
        if (std::fabs(float(P.x() - lastPoint.x())) / screenScaleX < kMoveThreshold
            && std::fabs(float(P.y() - lastPoint.y())) / screenScaleY < kMoveThreshold)
            return;
        currentPoint = P;
        box.translate(P - lastPoint);
        CheckInRange(&box, true);
    } else {
        currentPoint = P;
        if (ring)
            regionEdit->circles[s].Resize(handleIndex, lastPoint, currentPoint);
        else
            regionEdit->rects[s].Resize(handleIndex, lastPoint, currentPoint);
        CheckInRange(&box, false);
    }
    // Has to come after CheckInRange, which receives the box by pointer and may change it.
    if (ring)
        regionEdit->circles[s].UpdateAll();
    lastPoint = P;
    update();
}

// Mode 3 drags the vertex given by handleIndex, mode 2 shifts the whole outline. A shift is made
// for all vertices or for none, so the polygon keeps its form at the edge.
void CammerWidget::moveSelectedPolygon(QPoint P)
{
    if (!regionKindValid(selectedRoi))
        return;
    const int s = CammerSingleton::slot(editDetectionIndex(), selectedRoi);
    if (regionEdit->shapeKind[s] != CammerSingleton::KindPolygon)
        return;
    RePolygon& polygon = regionEdit->polygons[s];
    if (mouseMode == 3) {
        currentPoint = P;
        polygon.Resize(handleIndex, lastPoint, currentPoint, screenScaleX, screenScaleY);
        lastPoint = P;
        update();
        return;
    }
    if (std::fabs(float(P.x() - lastPoint.x())) / screenScaleX < kMoveThreshold
        && std::fabs(float(P.y() - lastPoint.y())) / screenScaleY < kMoveThreshold)
        return;
    currentPoint = P;
    const QPoint step = P - lastPoint;
    // The count bounds both loops over points, so it is held to the size of the array first.
    const int n = std::clamp(polygon.count, 0, int(RePolygon::kMaxPoints));
    for (int i = 0; i < n; ++i) {
        const QPoint v = polygon.points[i] + step;
        // In a view 800 wide, x may run from 3 to 796. A refused step leaves lastPoint where it
        // was, so the polygon moves again once the finger is back at a position that fits.
        if (v.x() <= 2 || v.y() <= 2 || v.x() >= width() - 3 || v.y() >= height() - 3) {
            update(); // the step would take a vertex out of the view
            return;
        }
    }
    for (int i = 0; i < n; ++i)
        polygon.points[i] += step;
    // Unlike rectangles and rings, a shifted polygon is refreshed at every accepted step and not
    // only on release.
    refreshRegion(selectedRoi);
    lastPoint = P;
    update();
}

// Looks for the handles of the selected region first, then for any region under the pointer, and
// pans only over empty picture. Dragging a region therefore never pans the view as well.
void CammerWidget::hoverFeedback(ViZiDorivoBase& win, QPoint p, QPoint P, Qt::MouseButtons buttons)
{
    if (regionKindValid(selectedRoi) && GetSelectedRect()) {
        const int s = CammerSingleton::slot(editDetectionIndex(), selectedRoi);
        int handle = -1;
        switch (regionEdit->shapeKind[s]) {
        case CammerSingleton::KindRect:
            if (regionEdit->rects[s].PtInCtrl(P, &handle)) {
                setCursor(handleCursor(handle, cursor().shape()));
                return;
            }
            break;
        case CammerSingleton::KindRing:
            if (regionEdit->circles[s].PtInCtrl(P, &handle)) {
                setCursor(handleCursor(handle, cursor().shape()));
                return;
            }
            break;
        // Only a polygon can get here, since regionKindValid has ruled out every other kind.
        default:
            if (regionEdit->polygons[s].PtInCtrl(P, &handle)) {
                setCursor(Qt::SizeFDiagCursor);
                return;
            }
            break;
        }
    }
    if (PtInRectMove(P)) {
        setCursor(Qt::SizeAllCursor);
        return;
    }
    dragPan(win, p, buttons);
    setCursor(Qt::ArrowCursor);
    update();
}

// ---- release -------------------------------------------------------------------

void CammerWidget::mouseReleaseEvent(QMouseEvent* event)
{
    ViZiDorivoBase* win = ViZiDorivoBase::instance();
    if (win && regionEdit && cameraNo < numCamera && gSource == 0)
        releaseEditing(*win);
    QWidget::mouseReleaseEvent(event);
}

// Ends one of three gestures: a new rectangle or ring becomes a region, a moved or resized region
// is refreshed, a freehand stroke is saved or dropped. A tapped polygon is none of these; it stays
// active and waits for its next vertex.
void CammerWidget::releaseEditing(ViZiDorivoBase& win)
{
    bool finished = false; // the gesture of a new shape is over
    if (tempShapeShown) {
        if (mouseMode == 1 || mouseMode == 5) {
            finished = true;
            const int kind = win.drawMode == 1 ? CammerSingleton::KindRect
                : win.drawMode == 4             ? CammerSingleton::KindRing
                                                : 0;
            if (mouseMode == 1 && kind != 0) {
                // The box as dragged: end corner minus start corner.
                const QRect& box = kind == CammerSingleton::KindRect ? tempRect.rect : tempCircle.rect;
                // Both sides need at least 10: from left 100, right 110 passes and 109 does not. A
                // drag up or to the left gives a negative difference and so makes no region
                // either.
                if (box.right() - box.left() > 9 && box.bottom() - box.top() > 9) {
                    // This path returns without clearing drawMode, which is what lets the next
                    // press draw again.
                    if (regionEdit->roiCount[editDetectionIndex()] >= kRegions) {
                        showWarning(36);
                        tempShapeShown = false; // the next press starts the shape again
                        ShowHideROIPara();
                        pressed = false;
                        update();
                        return;
                    }
                    addRegion(kind);
                }
            }
            // Drawing mode lasts for one gesture and also ends when the box was too small to
            // become a region.
            win.drawMode = 0;
            mouseMode = 0;
            tempShapeShown = false;
        } else {
            tempShapeShown = false;
        }
    }
    if (!finished) {
        if (mouseMode == 2 || mouseMode == 3) {
            // Runs after a plain tap on a region too, since a press on its body already sets mode
            // 2.
            if (GetSelectedRect() && regionKindValid(selectedRoi))
                refreshRegion(selectedRoi);
            polyActive = false;
            mouseMode = 0;
        } else if (polyActive && mouseMode == 1 && win.freeHand) {
            // A stroke of 5 vertices is dropped, one of 6 is saved.
            if (polyCount <= 5)
                endPolygon(win); // too short a stroke for a region
            else
                SavePolygon();
        }
    }
    ShowHideROIPara();
    pressed = false;
    update();
}

void CammerWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt's default handler calls mousePressEvent, so the second of two quick taps counts as a
    // normal press and can, for example, set the next polygon vertex.
    QWidget::mouseDoubleClickEvent(event);
}

// ---- picking -------------------------------------------------------------------

bool CammerWidget::validRegion(int r) const
{
    return regionEdit && r >= 0 && r < std::min(regionEdit->roiCount[editDetectionIndex()], int(kRegions));
}

bool CammerWidget::regionKindValid(int r) const
{
    if (!validRegion(r))
        return false;
    const int kind = regionEdit->shapeKind[CammerSingleton::slot(editDetectionIndex(), r)];
    return kind == CammerSingleton::KindRect || kind == CammerSingleton::KindRing
        || kind == CammerSingleton::KindPolygon;
}

// Tests neither r nor regionEdit; the callers do that first. A handle hit counts even where the
// handle lies outside the body, and *handle is -1 when only the body or nothing was hit. A slot of
// unknown kind is never hit.
bool CammerWidget::onRegion(int r, QPoint p, int* handle)
{
    int h = -1;
    bool on = false;
    const int s = CammerSingleton::slot(editDetectionIndex(), r);
    switch (regionEdit->shapeKind[s]) {
    case CammerSingleton::KindRect:
        on = regionEdit->rects[s].PtInCtrl(p, &h) || regionEdit->rects[s].Contains(p);
        break;
    case CammerSingleton::KindRing:
        on = regionEdit->circles[s].PtInCtrl(p, &h) || regionEdit->circles[s].Contains(p);
        break;
    case CammerSingleton::KindPolygon:
        on = regionEdit->polygons[s].PtInCtrl(p, &h) || regionEdit->polygons[s].Contains(p);
        break;
    default:
        break;
    }
    if (handle)
        *handle = h;
    return on;
}

// Changes only the mark inside the shape; selectedRoi is left to the caller. The two must be
// changed together, because GetSelectedRect sets selectedRoi from the marks again.
void CammerWidget::markSelected(int r, bool on)
{
    if (!validRegion(r))
        return;
    const int s = CammerSingleton::slot(editDetectionIndex(), r);
    switch (regionEdit->shapeKind[s]) {
    case CammerSingleton::KindRect: regionEdit->rects[s].SetSelected(on); break;
    case CammerSingleton::KindRing: regionEdit->circles[s].SetSelected(on); break;
    case CammerSingleton::KindPolygon: regionEdit->polygons[s].SetSelected(on); break;
    default: break;
    }
}

// The marks in the shapes decide, not selectedRoi. If several are set, the lowest region number
// wins.
bool CammerWidget::GetSelectedRect()
{
    if (!regionEdit)
        return false;
    const int d = editDetectionIndex();
    const int count = std::min(regionEdit->roiCount[d], int(kRegions));
    for (int r = 0; r < count; ++r) {
        const int s = CammerSingleton::slot(d, r);
        bool marked = false;
        switch (regionEdit->shapeKind[s]) {
        case CammerSingleton::KindRect: marked = regionEdit->rects[s].IsSelected(); break;
        case CammerSingleton::KindRing: marked = regionEdit->circles[s].IsSelected(); break;
        case CammerSingleton::KindPolygon: marked = regionEdit->polygons[s].IsSelected(); break;
        default: break;
        }
        if (marked) {
            selectedRoi = r;
            return true;
        }
    }
    return false;
}

bool CammerWidget::PtInRegion(QPoint p)
{
    return validRegion(selectedRoi) && onRegion(selectedRoi, p, nullptr);
}

bool CammerWidget::PtInRect(QPoint p)
{
    if (!regionEdit)
        return false;
    const int count = std::min(regionEdit->roiCount[editDetectionIndex()], int(kRegions));
    // Starting at the selected region lets it win where regions overlap: with 4 regions and number
    // 2 selected, the order is 2, 3, 0, 1.
    const int start = validRegion(selectedRoi) ? selectedRoi : 0;
    for (int k = 0; k < count; ++k) {
        const int r = (start + k) % count;
        if (onRegion(r, p, nullptr)) {
            selectedRoi = r;
            touchPoint = p;
            return true;
        }
    }
    return false;
}

// Leaves selectedRoi and touchPoint untouched, unlike PtInRect, so it can run on every move of the
// pointer.
bool CammerWidget::PtInRectMove(QPoint p)
{
    if (!regionEdit)
        return false;
    const int count = std::min(regionEdit->roiCount[editDetectionIndex()], int(kRegions));
    for (int r = 0; r < count; ++r) {
        if (onRegion(r, p, nullptr))
            return true;
    }
    return false;
}

// Steps through the regions lying on top of each other at touchPoint, the place of the last
// successful pick. The search begins after the selected region and reaches it last: with 4 regions
// and number 2 selected, the order is 3, 0, 1, 2.
void CammerWidget::SlotNextROI()
{
    if (!regionEdit)
        return;
    const int count = std::min(regionEdit->roiCount[editDetectionIndex()], int(kRegions));
    if (count <= 0)
        return;
    const int start = validRegion(selectedRoi) ? selectedRoi + 1 : 0;
    for (int k = 0; k < count; ++k) {
        const int r = (start + k) % count;
        if (!onRegion(r, touchPoint, nullptr))
            continue;
        // Must come before the new selection: it removes the old mark through selectedRoi and then
        // sets that to -1.
        DeselectROI();
        selectedRoi = r;
        markSelected(r, true);
        ShowHideROIPara();
        update();
        return;
    }
}

void CammerWidget::DeselectROI()
{
    polyActive = false;
    mouseMode = 0;
    if (ViZiDorivoBase* win = ViZiDorivoBase::instance())
        win->drawMode = 0;
    polyCount = 0;
    if (validRegion(selectedRoi)) {
        // The mark has to go while selectedRoi still names the region; left behind, it would make
        // GetSelectedRect select the region again.
        markSelected(selectedRoi, false);
        selectedRoi = -1;
    }
}

// ---- probe and scales ------------------------------------------------------------

void CammerWidget::MUpdateXYV(int x, int y)
{
    ViZiDorivoBase* w = ViZiDorivoBase::instance();
    if (!w || gShowW <= 0 || gShowH <= 0 || !(w->zoom > 0.0))
        return;
    // Takes off the pan, then scales widget to image: with imageWidth 1600, gShowW 800, zoom 2 and
    // no pan, x 400 gives 400 * 1600 / 1600 = 400. The result is not limited to the picture, so a
    // point beside it gives a value outside the image.
    w->probeX = int(float(x - w->panX) * float(imageWidth) / float(gShowW * w->zoom));
    w->probeY = int(float(y - w->panY) * float(imageHeight) / float(gShowH * w->zoom));
}

// A view 400 wide with gShowW 800 gets 0.5. In all four setters a size of zero leaves the previous
// scale, at first 1.0, in place instead of dividing by it.
void CammerWidget::setWinSW()
{
    if (gShowW > 0)
        winScaleX = float(geometry().width()) / float(gShowW);
}

void CammerWidget::setWinSH()
{
    if (gShowH > 0)
        winScaleY = float(geometry().height()) / float(gShowH);
}

// Depends on the image size as well as the view size, so it has to be called again after either
// one changes.
void CammerWidget::setShowSW()
{
    if (imageWidth > 0)
        showScaleX = float(geometry().width()) / float(imageWidth);
}

void CammerWidget::setShowSH()
{
    if (imageHeight > 0)
        showScaleY = float(geometry().height()) / float(imageHeight);
}
