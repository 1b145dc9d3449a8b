// Painting of the camera view: the frame chosen by the image source, the
// pixel overlays, the regions with their labels, the blob boxes of an NG
// result, the status lines of the cycle and the shape being drawn.
//
// The frame is converted only where the view shows it: every widget pixel
// takes its nearest frame pixel, stepped as the raster engine's non-smooth
// scaled drawImage steps, and the pixel overlays are marked by the frame
// pixel each widget pixel shows. The result is drawn unscaled.

#include "inspection/CammerWidget.h"

#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "inspection/FailImageHandover.h"
#include "inspection/InspectionTexts.h"
#include "inspection/RecordPictures.h"
#include "inspection/RegionClip.h"
#include "inspection/RegionLabel.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"
#include "widgets/TextFit.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Both marks are 0xAARRGGBB words written straight into the scan lines of a Format_RGB32 image, so
// they bypass QColor and must keep the top byte at 0xFF.
constexpr quint32 kCyan = 0xFF00FFFFu;
constexpr quint32 kRed = 0xFFFF0000u;
// The key swatch and the area square in paintRegions share this colour. If they differed, the key
// would no longer explain the mark.
const QColor kAreaColour(QStringLiteral("#E9967A"));

// The size is in pixels, not points, so the text keeps to the fixed coordinates used below
// whatever the screen's DPI. A scale set on the painter still enlarges it.
QFont viewFont(int px)
{
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(px);
    font.setWeight(QFont::Normal);
    return font;
}


// The frame pixel (column or row) each of `count` device pixels from `first`
// on shows, for a frame of `source` pixels spread over the device span
// [start, start + length): pixel centres, 16.16 fixed-point steps, as the
// raster engine samples a non-smooth scaled drawImage.
std::vector<int> sampleIndex(int first, int count, double start, double length, int source)
{
    // A negative count gives an empty vector. The length must not be zero, because the step
    // divides by it; drawFrameScaled returns early on an empty target for that reason.
    std::vector<int> index(size_t(std::max(0, count)));
    const double step = double(source) / length;
    const qint64 fixedStep = qint64(65536.0 * step);
    // The centre of the first device pixel is mapped into the frame, and the -1 lets a centre that
    // falls exactly on a border take the lower pixel. With 4 frame pixels over 8 device pixels the
    // step is 0.5: pos starts at 16383 and grows by 32768, giving 0, 0, 1, 1. At half size the
    // step is 2 and the result is 0, 2, 4.
    qint64 pos = qint64(std::ceil((first + 0.5 - start) * step * 65536.0)) - 1;
    for (int& i : index) {
        // The clamp keeps device pixels beyond either end of the frame on its first or last pixel,
        // so callers can index with the result unchecked. The values never decrease, which
        // samplesWithin needs for its binary search.
        i = int(std::clamp<qint64>(pos >> 16, 0, source - 1));
        pos += fixedStep;
    }
    return index;
}

// One row of frame pixels widened to 32 bits, column x of dst taking frame
// column columns[x] (straight through when the columns are the frame's own).
template <typename Pixel, typename Widen>
void sampleRow(quint32* dst, const Pixel* src, const std::vector<int>& columns, bool oneToOne, Widen widen)
{
    const size_t n = columns.size();
    if (oneToOne) {
        for (size_t x = 0; x < n; ++x)
            dst[x] = widen(src[x]);
    } else {
        for (size_t x = 0; x < n; ++x)
            dst[x] = widen(src[columns[x]]);
    }
}

// The device pixels [begin, end) of index whose frame pixel lies in [from, to).
std::pair<int, int> samplesWithin(const std::vector<int>& index, int from, int to)
{
    // With index 0, 0, 1, 1, 2, 2 and the range [1, 2) this yields [2, 4). When zoomed out, a
    // narrow box can fall between samples: index 0, 2, 4 and [3, 4) yield the empty range [2, 2),
    // and nothing is marked.
    const auto begin = std::lower_bound(index.begin(), index.end(), from);
    const auto end = std::lower_bound(begin, index.end(), to);
    return {int(begin - index.begin()), int(end - index.begin())};
}

// A key label of the template view: smaller or wrapped where the language
// needs more room than its box, never cut.
void drawKeyLabel(QPainter& painter, const QRect& box, const QString& text)
{
    // The 30 pixel font is where the fit starts. The fitted font stays set on the painter
    // afterwards, so a caller that goes on drawing text must set its own again.
    const TextFit::Layout layout = TextFit::fit(viewFont(30), text, box.size());
    painter.setFont(layout.font);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | layout.flags, text);
}

// The state text of the status line and its pen (step by detectState / cyclePhase).
QString stateText(const ViZiDorivoBase& win, QColor& pen, bool withPhases)
{
    // States 2 and 3 decide the text alone. The cycle phase counts only for the other states, and
    // only when the caller asks for phases. The pen is an output that is set on every path, so
    // callers may pass a default QColor.
    switch (win.detectState) {
    case 2:
        pen = Qt::cyan;
        return tr_id(310);
    case 3: {
        pen = Qt::red;
        QString text = tr_id(311);
        if (withPhases && gisTempAlarm)
            text += QStringLiteral("   温度报警");
        return text;
    }
    default:
        break;
    }
    pen = Qt::green;
    if (!withPhases)
        return tr_id(312);
    switch (win.cyclePhase) {
    case 1: return tr_id(312);
    case 2: return tr_id(528);
    case 3: return tr_id(529);
    // An unknown phase leaves the state part of the status line empty, while the camera and
    // detection names are still drawn.
    default: return QString();
    }
}

} // namespace

void CammerWidget::drawFrameScaled(QPainter& painter, const std::vector<uchar>& frame, const QRectF& target,
                                   const std::vector<Overlay>& overlays)
{
    // The size test comes before any row is read, so a frame buffer that is still empty or too
    // short is skipped instead of being read past its end.
    if (pixelCount <= 0 || frame.size() < size_t(frameBytes) || target.isEmpty())
        return;
    // Clipping to the widget bounds the work by the widget's size, however far the view is zoomed
    // in.
    const QRect shown = target.toRect().intersected(rect());
    if (shown.isEmpty())
        return;
    // Sampling uses the unrounded target, so a clipped view still starts at the right frame pixel.
    // For a frame 1000 wide, a target from -500 with width 2000 and a first shown pixel of 0, the
    // position is 500.5 * 0.5 = 250.25, hence column 250.
    const std::vector<int> columns = sampleIndex(shown.left(), shown.width(), target.left(), target.width(), imageWidth);
    const std::vector<int> rows = sampleIndex(shown.top(), shown.height(), target.top(), target.height(), imageHeight);
    // The image is kept between paints and reallocated only when the visible size changes. Its old
    // or uninitialised content does no harm, because the loop below writes every pixel of every
    // row.
    if (shownFrame.size() != shown.size())
        shownFrame = QImage(shown.size(), QImage::Format_RGB32);

    // One byte per pixel means grey. Any other frame is read as 32-bit pixels, so it must hold
    // four bytes for each pixel.
    const bool grey = frameBytes == pixelCount;
    const bool oneToOne = columns.size() == size_t(imageWidth) && columns.back() == imageWidth - 1;
    for (int y = 0; y < shown.height(); ++y) {
        quint32* dst = reinterpret_cast<quint32*>(shownFrame.scanLine(y));
        // This offset counts pixels, not bytes. The colour branch therefore adds it after the cast
        // to quint32, where one step is a whole pixel.
        const size_t row = size_t(rows[size_t(y)]) * size_t(imageWidth);
        // Multiplying by 0x010101 copies the grey value into the three colour bytes, so 0x80
        // becomes 0xFF808080. Colour pixels just get their top byte forced to 0xFF, as the RGB32
        // format expects.
        if (grey)
            sampleRow(dst, frame.data() + row, columns, oneToOne,
                      [](uchar g) { return 0xFF000000u | (quint32(g) * 0x010101u); });
        else
            sampleRow(dst, reinterpret_cast<const quint32*>(frame.data()) + row, columns, oneToOne,
                      [](quint32 c) { return c | 0xFF000000u; });
    }

    // Overlays are applied in list order, so where two cover the same pixel the later one wins.
    // Reusing the columns and rows of the frame puts each mark on exactly the widget pixels that
    // show the marked frame pixel.
    for (const Overlay& o : overlays) {
        const auto [x0, x1] = samplesWithin(columns, o.box.x, o.box.x + o.box.width);
        const auto [y0, y1] = samplesWithin(rows, o.box.y, o.box.y + o.box.height);
        for (int y = y0; y < y1; ++y) {
            // A mask has one byte per frame pixel and the full frame width as its stride, even
            // though only the part inside the box is read.
            const uchar* m = o.mask + size_t(rows[size_t(y)]) * size_t(imageWidth);
            quint32* dst = reinterpret_cast<quint32*>(shownFrame.scanLine(y));
            for (int x = x0; x < x1; ++x)
                if (m[columns[size_t(x)]])
                    dst[x] = o.value;
        }
    }
    // The image is already at device size and position, so the painter must carry no pan or zoom
    // here. Callers draw the frame before they call beginPanZoom.
    painter.drawImage(shown.topLeft(), shownFrame);
}

// The result is where beginPanZoom would map the whole widget. With a width of 800, zoom 2 and
// panX -400 the frame spans -400 to 1200. The two methods must change together, or regions and
// frame drift apart.
QRectF CammerWidget::frameTarget(const ViZiDorivoBase& win, bool panned) const
{
    if (!panned)
        return QRectF(rect());
    return QRectF(win.panX, win.panY, width() * win.zoom, height() * win.zoom);
}

// The painter is saved here but not restored, so each caller must call restore() when it is done.
// Translating before scaling keeps the pan in device pixels: with panX 50 and zoom 2, x = 100
// lands at 250.
void CammerWidget::beginPanZoom(QPainter& painter, const ViZiDorivoBase& win)
{
    painter.save();
    painter.translate(win.panX, win.panY);
    painter.scale(win.zoom, win.zoom);
}

// The whole image is stretched over the whole widget without keeping its aspect ratio. Pan and
// zoom come from the painter's transform, which the caller sets up first.
void CammerWidget::drawFrame(QPainter& painter, const QImage& image)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(0, 0, width(), height()), image, QRectF(image.rect()));
}

void CammerWidget::paintEvent(QPaintEvent*)
{
    // Without the base object there is no state to paint from, so the widget stays as its
    // background left it.
    ViZiDorivoBase* win = ViZiDorivoBase::instance();
    if (!win)
        return;
    QPainter painter(this);
    // The source picks one of three painters. The camera number is checked only for the camera
    // view; a source outside the listed values paints nothing.
    if (gSource == 3 || gSource == 4)
        paintRecordPictures(painter, *win);
    else if (gSource == 2)
        paintNgFrames(painter, *win);
    else if ((gSource == -1 || gSource == 0 || gSource == 1) && cameraNo < numCamera)
        paintCameraView(painter, *win);
}

// ---- saved OK / NG pictures ----------------------------------------------------

void CammerWidget::paintRecordPictures(QPainter& painter, ViZiDorivoBase& win)
{
    const RecordPictures& rec = recordPictures();
    const QString title = tr_id(gSource == 3 ? 216 : 217);
    painter.setFont(viewFont(45));
    painter.setPen(Qt::green);
    // With no picture loaded only the caption is drawn. The restore comes before it, so the text
    // keeps its size and place while the picture is zoomed.
    if (rec.pictureCount > 0 && !rec.picture.isNull()) {
        beginPanZoom(painter, win);
        drawFrame(painter, rec.picture);
        painter.restore();
    }
    const bool japanese = gLan == 3;
    // The multi-argument arg() fills all places in one pass, so a picture name that itself
    // contains something like %1 is not expanded again. For language 3 the name is left out here
    // and drawn on a line of its own below. Camera and picture numbers are stored from 0 and shown
    // from 1.
    const QString caption = tr_id(218).arg(QString::number(rec.pictureCamera + 1),
                                           RegionLabel::detectionName(win.editDetection), title,
                                           QString::number(rec.pictureCount), QString::number(rec.pictureIndex + 1),
                                           japanese ? QString() : rec.pictureName);
    painter.drawText(QPoint(5, 40), caption);
    if (japanese)
        painter.drawText(QPoint(655, 85), QStringLiteral("%1").arg(rec.pictureName));
}

// ---- stored NG frames ----------------------------------------------------------

void CammerWidget::paintNgFrames(QPainter& painter, ViZiDorivoBase& win)
{
    if (!cameraOpened)
        return;
    drawFrameScaled(painter, shownPixels(), frameTarget(win, true), {});

    QColor pen;
    const QString state = stateText(win, pen, false);
    // The clamp is needed because d indexes ngFrameNext below, and the edited detection may lie
    // outside the array.
    const int d = std::clamp(win.editDetection, 0, int(kDetections) - 1);
    const QString name = RegionLabel::detectionName(d);
    painter.setFont(viewFont(45));
    painter.setPen(pen);
    painter.drawText(QPoint(5, 40), tr_id(313).arg(QString::number(cameraNo + 1), name, state));
    painter.setPen(Qt::green);
    // The total is capped at kNgFrames, so a larger ngFrameNext never announces more frames than
    // that limit.
    painter.drawText(QPoint(600, 40), tr_id(314).arg(name, QString::number(ngFrameShown + 1),
                                                     QString::number(std::min(ngFrameNext[d], int(kNgFrames)))));
}

// ---- inspection, template and live views ---------------------------------------

void CammerWidget::paintCameraView(QPainter& painter, ViZiDorivoBase& win)
{
    if (!cameraOpened || !regionStore || !regionEdit)
        return;
    // The template view reads the edit copy and the edited detection, so unsaved changes show at
    // once. The other sources read the region store and the detection currently running. Both
    // choices hang on the same flag, so regions and detection always belong together.
    const bool templateView = gSource == 0;
    const int d = std::clamp(templateView ? win.editDetection : win.currentDetect, 0, int(kDetections) - 1);
    CammerSingleton& regions = templateView ? *regionEdit : *regionStore;

    const bool shown = win.shownCamera == cameraNo;
    // frameTarget already contains pan and zoom, so the frame must be drawn before the painter
    // takes the same transform; the other way round it would be zoomed twice. Only the camera
    // being shown is panned.
    drawFrameScaled(painter, shownPixels(), frameTarget(win, shown), overlays(win, d, regions));
    if (shown)
        beginPanZoom(painter, win);

    // The template view always shows its regions, and so does show state 1. State 2 needs source
    // 1, and state 0 needs parameter 156.
    const bool regionBlock = win.showState == 1 || templateView || (gSource == 1 && win.showState == 2)
        || (win.showState == 0 && param(156) != 0);
    // paintRegions fills this and paintStatusLines prints it, so the regions must be painted
    // first. It stays empty when no region is selected.
    QString selectedLabel;
    if (regionBlock)
        paintRegions(painter, win, d, regions, selectedLabel);
    if (shown)
        painter.restore();

    // The pan and zoom have been undone by now, which keeps the status lines in place. The shape
    // being drawn sets up its own transform again.
    paintStatusLines(painter, win, d, selectedLabel);
    paintShapeInProgress(painter, win);
}

std::vector<CammerWidget::Overlay> CammerWidget::overlays(const ViZiDorivoBase& win, int d,
                                                         const CammerSingleton& regions) const
{
    // The entries hold bare pointers into the masks, not copies, so the list must be drawn before
    // a mask is resized or replaced.
    std::vector<Overlay> marks;
    const int count = std::clamp(regions.roiCount[d], 0, int(kRegions));
    // Defect marks need source 1 and ignore marks source 0, so the two never appear together. The
    // size tests keep a mask that has not been filled yet from being read.
    const bool defects = win.showState == 2 && gSource == 1 && alarmBlink == 1
        && testMask.size() >= size_t(pixelCount);
    const bool ignored = gSource == 0 && ignoreMask[d].size() >= size_t(pixelCount);
    for (int r = 0; r < count && (defects || ignored); ++r) {
        const cv::Rect box = ClipToImage(regions.imageRectOf(d, r), imageWidth, imageHeight);
        if (box.empty())
            continue;
        if (defects && roiOK[d][r] == 0)
            marks.push_back({box, testMask.data(), kRed});
        if (ignored)
            marks.push_back({box, ignoreMask[d].data(), kCyan});
    }
    // The preview of the selected region is added last, so its cyan covers a red mark of the same
    // pixels.
    if (testShown && selectedRoi >= 0 && selectedRoi < count && testMask.size() >= size_t(pixelCount)) {
        const cv::Rect box = ClipToImage(regions.imageRectOf(d, selectedRoi), imageWidth, imageHeight);
        if (!box.empty())
            marks.push_back({box, testMask.data(), kCyan});
    }
    return marks;
}

void CammerWidget::paintRegions(QPainter& painter, ViZiDorivoBase& win, int d, CammerSingleton& regions,
                                QString& selectedLabel)
{
    const bool templateView = gSource == 0;
    const int H = height() - 1;

    painter.setFont(viewFont(45));
    if (win.showState == 1 || gSource == 1) {
        // A cycle that was not inspected hides the result, so an old OK or NG is not shown as a
        // fresh one. The average below is drawn with whichever pen was set here.
        if (notInspected) {
            painter.setPen(Qt::yellow);
            painter.drawText(QPoint(5, 85), tr_id(kTextNotInspected));
        } else {
            painter.setPen(resultOK == 0 ? Qt::red : Qt::green);
            painter.drawText(QPoint(5, 85), resultOK == 0 ? QStringLiteral("NG") : QStringLiteral("OK"));
        }
        painter.drawText(QPoint(1450, 40), tr_id(367).arg(averageValue));
    }

    painter.setFont(viewFont(30));
    if (templateView) {
        painter.setPen(Qt::blue);
        drawKeyLabel(painter, QRect(10, H - 79, 150, 25), QStringLiteral("%1 :").arg(tr_id(22)));
        painter.fillRect(QRect(160, H - 79, 25, 25), Qt::blue);
        painter.setPen(kAreaColour);
        drawKeyLabel(painter, QRect(10, H - 39, 150, 25), QStringLiteral("%1 :").arg(tr_id(24)));
        painter.fillRect(QRect(160, H - 39, 25, 25), kAreaColour);
        // drawKeyLabel may have left a smaller font on the painter, and the region labels need the
        // 30 pixel one.
        painter.setFont(viewFont(30));
    }

    const int count = std::clamp(regions.roiCount[d], 0, int(kRegions));
    const bool anySelected = selectedRoi >= 0 && selectedRoi < count;
    // The anchor is where a label goes. It lives outside the loop, so a shape that sets none, such
    // as a polygon without points, takes the place of the region before it, or this start value.
    QPoint anchor = templateView ? QPoint(10, H - 39) : QPoint(5, 85);
    for (int r = 0; r < count; ++r) {
        const int s = CammerSingleton::slot(d, r);
        const int function = regions.function[s];
        const bool selected = r == selectedRoi;
        if (templateView) {
            // Once a region is selected the others are hidden, so that it can be edited
            // undisturbed; moveAll 2 brings them back.
            if (anySelected && !selected && moveAll != 2)
                continue;
        } else if (function == CammerRecong::FuncPosition) {
            continue;
        }

        // Filter-size and area marks of the template view.
        if (templateView && (selected || !anySelected) && function == CammerRecong::FuncGrayTemplate) {
            const QRect box = regions.imageRectOf(d, r);
            const int left = box.left(), top = box.top(), right = box.right(), bottom = box.bottom();
            const int cx = (left + right) / 2;
            const int cy = (top + bottom) / 2;
            // The two marks sit a quarter of the width either side of the centre, so they do not
            // share one middle point. For a box from 100 to 500 the centre is 300 and q is 100,
            // giving 200 and 400 before scaling.
            const int q = (right - left) / 4;
            const bool ownWords = param(149) != 0;
            const int a = ownWords ? regions.minWH[s] : param(131);
            const int areaLimit = ownWords ? regions.area[s] : param(132);
            // The area limit is shown as a square of equal area: a limit of 400 gives a side of
            // 20. The max() keeps a negative value away from sqrt, which would return NaN.
            const int side = int(std::sqrt(double(std::max(0, areaLimit))));
            painter.setBrush(Qt::NoBrush);
            painter.setPen(Qt::blue);
            painter.drawRect(int((cx - q) * screenScaleX) - a / 2, int(cy * screenScaleY) - a / 2, a, a);
            painter.setPen(kAreaColour);
            painter.drawRect(int((cx + q) * screenScaleX) - side / 2, int(cy * screenScaleY) - side / 2, side, side);
        }

        painter.save();
        painter.scale(showScaleX, showScaleY);
        if (resultOK == 0 && roiOK[d][r] == 0 && win.showState == 2 && gSource == 1) {
            QPen boxPen(Qt::red);
            boxPen.setWidth(1);
            boxPen.setCosmetic(true);
            painter.setPen(boxPen);
            // Entry 0 holds the number of boxes and the boxes follow from entry 1, each as left,
            // top, right and bottom. The clamp keeps a bad count inside the array.
            const int boxes = std::clamp(roiBlobs[d][r][0][0], 0, int(kMaxBoxes));
            for (int b = 1; b <= boxes; ++b) {
                const int* box = roiBlobs[d][r][b];
                painter.drawRect(box[0], box[1], box[2] - box[0], box[3] - box[1]);
            }
        }

        // Scales on a painter multiply, so dividing by the show scale cancels it and leaves the
        // window scale alone. With 0.5 set and 0.75 wanted the factor is 1.5. The show scale must
        // not be zero.
        painter.scale(winScaleX / showScaleX, winScaleY / showScaleY);
        QColor colour = Qt::green;
        // State 0 is tested first, so a result left over from an earlier cycle does not colour the
        // regions red there.
        if (win.showState == 0)
            colour = Qt::darkBlue;
        else if (resultOK == 0 && roiOK[d][r] == 0)
            colour = Qt::red;
        painter.setPen(colour);
        painter.setBrush(Qt::NoBrush);
        switch (regions.shapeKind[s]) {
        case CammerSingleton::KindRect:
            regions.rects[s].Draw(painter);
            anchor = regions.rects[s].rect.topLeft();
            break;
        case CammerSingleton::KindRing:
            regions.circles[s].Draw(painter);
            anchor = regions.circles[s].rect.topLeft();
            break;
        case CammerSingleton::KindPolygon: {
            RePolygon& polygon = regions.polygons[s];
            polygon.Draw(painter);
            if (polygon.count > 0)
                anchor = polygon.points[0];
            // The vertex that the move buttons act on gets a cyan ring. paraObject is checked
            // against the point count because it is also used for other shape kinds.
            if (templateView && selected && paraObject >= 0 && paraObject < polygon.count) {
                QPen ring(Qt::cyan);
                ring.setWidth(2);
                painter.setPen(ring);
                const QPoint v = polygon.points[paraObject];
                painter.drawEllipse(QRect(v.x() - 5, v.y() - 5, 10, 10));
            }
            break;
        }
        default:
            break;
        }

        const QString label = RegionLabel::label(regions, d, r, roiValue[d][r], false);
        if (templateView && selected) {
            selectedLabel = label;
        } else {
            // The pen is set again because the vertex ring or a shape's Draw may have changed it.
            // The label box ends just above the anchor: for y = 100 it starts at 73 and is 25
            // high.
            painter.setPen(colour);
            painter.drawText(QRect(anchor.x(), anchor.y() - 2 - 25, 400, 25), Qt::AlignLeft | Qt::AlignVCenter,
                             label);
        }
        // Without this restore the scales of one region would multiply into the next.
        painter.restore();
    }
}

void CammerWidget::paintStatusLines(QPainter& painter, ViZiDorivoBase& win, int d, const QString& selectedLabel)
{
    painter.save();
    painter.scale(winScaleX, winScaleY);
    QColor pen;
    const QString state = stateText(win, pen, true);
    painter.setFont(viewFont(45));
    painter.setPen(pen);
    painter.drawText(QPoint(5, 40), tr_id(313).arg(QString::number(cameraNo + 1), RegionLabel::detectionName(d), state));

    // The first running timer decides: its value is drawn unless it has dropped to 0.02 or less,
    // and the loop ends either way, so two countdowns never overprint each other.
    for (int k = 0; k < 8; ++k) {
        if (!win.countdownTimers[k] || !win.countdownTimers[k]->isActive())
            continue;
        if (win.countdown[k] > 0.02f)
            painter.drawText(QPoint(525, 40), QString::number(double(win.countdown[k]), 'g', 3));
        break;
    }

    painter.setFont(viewFont(40));
    painter.setPen(Qt::green);
    if (gSource == 0) {
        painter.drawText(QPoint(850, 40), tr_id(315).arg(QString::number(templateShown + 1),
                                                         QString::number(templateCount[d]), selectedLabel));
        painter.drawText(QPoint(5, 85), gTempTime);
    } else {
        // The clamp keeps the index inside the per-camera counters, whatever camera number the
        // widget has.
        const int c = std::clamp(cameraNo, 0, kFailCameras - 1);
        painter.drawText(QPoint(750, 40), tr_id(316).arg(QString::number(gFailNum[c]), QString::number(gAllNum[c]),
                                                         QString::number(fps)));
    }
    painter.restore();
}

void CammerWidget::paintShapeInProgress(QPainter& painter, ViZiDorivoBase& win)
{
    if (mouseMode != 1)
        return;
    const bool shown = win.shownCamera == cameraNo;
    if (shown)
        beginPanZoom(painter, win);
    painter.setBrush(Qt::NoBrush);
    QPen pen(Qt::green);
    switch (win.drawMode) {
    case 2: {
        pen.setWidth(2);
        painter.setPen(pen);
        const int n = std::clamp(polyCount, 0, int(kPolyPoints));
        // An unfinished polygon is drawn open: three points give two lines, and one point gives
        // none. The ring below marks the first point, so even a single click is visible.
        for (int i = 0; i + 1 < n; ++i)
            painter.drawLine(polyPoints[i], polyPoints[i + 1]);
        if (n > 0) {
            QPen ring(Qt::cyan);
            ring.setWidth(2);
            painter.setPen(ring);
            painter.drawEllipse(QRect(polyPoints[0].x() - 5, polyPoints[0].y() - 5, 10, 10));
        }
        break;
    }
    case 4:
        painter.setPen(pen);
        tempCircle.Draw(painter);
        break;
    case 1:
        painter.setPen(pen);
        tempRect.Draw(painter);
        break;
    default:
        break;
    }
    if (shown)
        painter.restore();
}
