/*
 * Cuts a region's image box, and its mask with it, to the part that lies inside the frame.
 */
#include "inspection/RegionClip.h"

#include <QtGlobal>

#include <algorithm>

cv::Rect ClipToImage(const QRect& imageRect, int imageWidth, int imageHeight)
{
    if (imageRect.width() <= 0 || imageRect.height() <= 0 || imageWidth <= 0 || imageHeight <= 0)
        return cv::Rect();
    // The sums run in 64 bits so that left + width cannot overflow. With left -5, width 20 and a
    // 100 px frame, x1 is 0 and x2 is 15, so the cut is 15 wide.
    const qint64 x1 = std::max<qint64>(imageRect.left(), 0);
    const qint64 y1 = std::max<qint64>(imageRect.top(), 0);
    const qint64 x2 = std::min<qint64>(qint64(imageRect.left()) + imageRect.width(), imageWidth);
    const qint64 y2 = std::min<qint64>(qint64(imageRect.top()) + imageRect.height(), imageHeight);
    if (x2 <= x1 || y2 <= y1)
        return cv::Rect();
    return cv::Rect(int(x1), int(y1), int(x2 - x1), int(y2 - y1));
}

bool ClipRegion(const QRect& imageRect, const cv::Mat& mask, int imageWidth, int imageHeight, cv::Rect& roi,
                cv::Mat& roiMask)
{
    roi = cv::Rect();
    roiMask = cv::Mat();
    if (!mask.empty() && (mask.rows != imageRect.height() || mask.cols != imageRect.width()))
        return false;
    const cv::Rect inside = ClipToImage(imageRect, imageWidth, imageHeight);
    if (inside.empty())
        return false;
    roi = inside;
    // The mask is indexed from the corner of the box, not of the frame: with left -5 the view
    // starts at mask column 5.
    if (!mask.empty())
        roiMask = mask(cv::Rect(inside.x - imageRect.left(), inside.y - imageRect.top(), inside.width, inside.height));
    return true;
}
