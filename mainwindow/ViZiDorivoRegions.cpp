// A region proposed from the references of the shown camera, and the file
// lists of the picture folders.

#include "mainwindow/ViZiDorivo.h"

#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/RegionProposal.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// Gives the stored reference of check d in one channel, so that both checks can be compared. An
// empty or already grey image goes back as it is, and the caller has to test for empty.
cv::Mat greyTemplate(CammerWidget& view, int d)
{
    const cv::Mat t = view.templateImage(d, 0);
    if (t.empty() || t.type() == CV_8UC1)
        return t;
    cv::Mat grey;
    cv::cvtColor(t, grey, cv::COLOR_BGRA2GRAY);
    return grey;
}

} // namespace

// Adds one polygon region to detection d of the shown camera, outlined where the product and mould
// references differ. Every refusal returns before the store is changed.
bool ViZiDorivo::AutogenerationRegion(int d)
{
    // The index is tested before it is used on cameraViews. With four cameras shown together
    // shownCamera is 4, equal to numCamera, so it is refused here.
    if (shownCamera < 0 || shownCamera >= numCamera || !cameraViews[shownCamera] || d < 0
        || d >= CammerSingleton::kDetections) {
        qWarning() << "region proposal: no camera shown alone, or no detection" << d;
        return false;
    }
    CammerWidget& view = *cameraViews[shownCamera];
    CammerSingleton* store = view.regionStore;
    if (!store)
        return false;
    // The count doubles as the index of the next free region.
    const int index = store->roiCount[d];
    if (index < 0 || index >= CammerSingleton::kRegions) {
        qWarning() << "region proposal: detection" << d + 1 << "holds" << index << "regions already";
        return false;
    }
    const cv::Mat product = greyTemplate(view, 0);
    const cv::Mat mould = greyTemplate(view, 1);
    if (product.empty() || mould.empty()) {
        qWarning() << "region proposal: camera" << shownCamera + 1 << "has no reference of both checks";
        return false;
    }
    const RegionProposal proposal = RegionProposal::fromDifference(product, mould);
    if (proposal.empty()) {
        qInfo() << "region proposal: the references do not differ";
        return false;
    }

    // The region keeps its corners in screen coordinates.
    QVector<QPoint> corners;
    // Outline points are in reference pixels: x = 200 at a screenScaleX of 0.5 becomes 100.
    for (const cv::Point& p : proposal.outline)
        corners.append(QPoint(qRound(p.x * view.screenScaleX), qRound(p.y * view.screenScaleY)));
    // One flat index addresses this region in all the store's parallel arrays.
    const int s = CammerSingleton::slot(d, index);
    // Corners beyond kMaxPoints are dropped.
    store->polygons[s] = RePolygon(std::min(int(corners.size()), RePolygon::kMaxPoints), corners.data());
    store->shapeKind[s] = CammerSingleton::KindPolygon;
    store->function[s] = 2;
    store->minWH[s] = gpWPara->p(131);
    store->sensitivity[s] = proposal.sensitivity;
    store->area[s] = gpWPara->p(132);
    // Rebuilt only after the polygon and its kind are stored, with the same scales that placed the
    // corners.
    view.roiMasks[d][index] = store->rebuildShape(d, index, view.screenScaleX, view.screenScaleY);
    store->polygons[s].SetSelected(true);
    // The regions already there stay.
    store->roiCount[d] = index + 1;
    view.selectedRoi = -1;
    view.update();
    update();
    return true;
}

// Appends to the list without clearing it, descending into subfolders; the entries come unsorted.
void ViZiDorivo::FoundAllFile(QList<QFileInfo>& list, QString path)
{
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            // A link to a folder could lead back up the tree.
            if (!entry.isSymLink())
                FoundAllFile(list, entry.filePath());
        } else {
            list.append(entry);
        }
    }
}

void ViZiDorivo::SortFileByTime(QList<QFileInfo>& list)
{
    // Oldest first; files with equal times keep their order.
    std::stable_sort(list.begin(), list.end(),
                     [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
}
