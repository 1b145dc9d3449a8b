/*
 * Derives one region from two grey pictures of equal size: their difference is cleaned into blobs,
 * all blobs are wrapped in a single outline, and the difference inside its bounding box sets the
 * sensitivity. Unsuitable input or no remaining blob returns the proposal as constructed.
 */
#include "mainwindow/RegionProposal.h"

#include <opencv2/imgproc.hpp>

RegionProposal RegionProposal::fromDifference(const cv::Mat& a, const cv::Mat& b)
{
    RegionProposal proposal;
    if (a.empty() || a.size() != b.size() || a.type() != CV_8UC1 || b.type() != CV_8UC1)
        return proposal;
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    // Differences above 50 count as 50, which limits the weight of a few strong pixels.
    cv::threshold(diff, diff, 50, 0, cv::THRESH_TRUNC);

    cv::Mat shape;
    const cv::Mat small = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    const cv::Mat blob = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(30, 30));
    const cv::Mat grow = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(50, 50));
    // Opening removes specks, closing joins neighbours, the second opening drops what cannot hold
    // the 30-pixel ellipse, and the dilation adds a margin.
    cv::morphologyEx(diff, shape, cv::MORPH_OPEN, small);
    cv::morphologyEx(shape, shape, cv::MORPH_CLOSE, blob);
    cv::morphologyEx(shape, shape, cv::MORPH_OPEN, blob);
    cv::dilate(shape, shape, grow);

    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(shape, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    std::vector<cv::Point> points;
    for (const auto& contour : contours)
        points.insert(points.end(), contour.begin(), contour.end());
    if (points.empty())
        return proposal;
    std::vector<cv::Point> hull;
    cv::convexHull(points, hull);
    cv::approxPolyDP(hull, proposal.outline, 10, true);

    const cv::Rect box = cv::boundingRect(proposal.outline) & cv::Rect(0, 0, diff.cols, diff.rows);
    const cv::Mat cut = diff(box);
    const int n = cv::countNonZero(cut);
    if (n > 0) {
        // The box mean times area / n is about the mean of the differing pixels alone: a 100 x 100
        // box with 2000 pixels at 50 has mean 10, which gives 50 and a sensitivity of 10, the
        // highest possible.
        const int mean = int(cv::mean(cut)[0]);
        const long long area = static_cast<long long>(box.width) * box.height;
        proposal.sensitivity = int(0.2 * double(mean * area / n));
    }
    return proposal;
}
