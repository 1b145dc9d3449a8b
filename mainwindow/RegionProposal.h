#pragma once
// An inspection region proposed from two pictures of one camera: the outline
// of what differs between them, and a sensitivity derived from how strongly
// it differs. Plain OpenCV, no widgets.

#include <opencv2/core.hpp>

#include <vector>

struct RegionProposal {
    std::vector<cv::Point> outline; // image pixels; empty when nothing differs
    int sensitivity = 0;            // 0.2 x the mean difference over the outline's box

    bool empty() const { return outline.empty(); }

    // a and b: 8-bit single-channel pictures of one size. The difference is
    // capped at 50, cleaned of specks, closed and widened; the convex hull of
    // what remains, simplified to within 10 pixels, is the outline.
    static RegionProposal fromDifference(const cv::Mat& a, const cv::Mat& b);
};
