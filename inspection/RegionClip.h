#pragma once
// Region rectangles in image pixels can reach past the camera frame: a ring's
// box is its centre +/- radius, and rounding can push a rectangle one pixel
// out. Every user that crops a frame or paints over it with a region's box
// cuts the box (and the mask along with it) to the frame first: the
// inspection engine through ClipRegion for every crop it takes, the view's
// overlays through ClipToImage.

#include <QRect>

#include <opencv2/core.hpp>

// The part of imageRect inside a imageWidth x imageHeight frame; empty when
// nothing of it lies inside (or the rectangle is empty).
cv::Rect ClipToImage(const QRect& imageRect, int imageWidth, int imageHeight);

// The region cut to the frame: roi as ClipToImage, roiMask the matching part
// of mask (a view into it, no copy; empty when mask is empty, for a region
// without a mask of its own). False, with both left empty, when nothing of
// the region lies inside the frame or when a mask does not have the size of
// imageRect: a region is never silently cut to a smaller mask.
bool ClipRegion(const QRect& imageRect, const cv::Mat& mask, int imageWidth, int imageHeight, cv::Rect& roi,
                cv::Mat& roiMask);
