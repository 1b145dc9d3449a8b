/*
 * Replaces the approximate neighbour search inside OpenCV's pairwise matcher with a full
 * comparison of descriptors. The matcher's constructor installs ExactNearestPairs, whose match()
 * the base class calls for an image pair before it estimates the homography. match() fills one
 * table of squared distances, accepts matches by row, then adds those that only the columns yield,
 * so no pair is listed twice.
 */
#include "inspection/BestOf2NearestExact.h"

#include "inspection/DescriptorDistance.h"

#include <cmath>
#include <limits>
#include <vector>

BestOf2NearestExact::BestOf2NearestExact(bool tryGpu, float matchConf, int thresh1, int thresh2)
    : BestOf2NearestMatcher(tryGpu, matchConf, thresh1, thresh2)
{
    impl_ = cv::makePtr<ExactNearestPairs>(matchConf);
}

ExactNearestPairs::ExactNearestPairs(float matchConf) : FeaturesMatcher(true), matchConf_(matchConf) {}

void ExactNearestPairs::match(const cv::detail::ImageFeatures& f1, const cv::detail::ImageFeatures& f2,
                              cv::detail::MatchesInfo& info)
{
    info.matches.clear();
    const cv::Mat d1 = f1.descriptors.getMat(cv::ACCESS_READ);
    const cv::Mat d2 = f2.descriptors.getMat(cv::ACCESS_READ);
    if (d1.empty() || d2.empty() || d1.cols != d2.cols || d1.type() != CV_32F || d2.type() != CV_32F)
        return;
    cv::Mat dist;
    squaredDistances(d1, d2, dist);
    const float ratio = 1.0f - matchConf_;
    const int n1 = dist.rows, n2 = dist.cols;
    constexpr float kFar = std::numeric_limits<float>::max();

    // 1 -> 2: the two nearest of every row; the two nearest of every column
    // are collected on the way.
    std::vector<int> matchOf(size_t(n1), -1);
    std::vector<float> colBest(size_t(n2), kFar), colSecond(size_t(n2), kFar);
    std::vector<int> colBestRow(size_t(n2), -1);
    for (int i = 0; i < n1; ++i) {
        const float* row = dist.ptr<float>(i);
        float best = kFar, second = kFar;
        int bestCol = -1;
        for (int j = 0; j < n2; ++j) {
            const float v = row[j];
            // A value equal to best goes to second, so two equally near descriptors fail the ratio
            // test.
            if (v < best) {
                second = best;
                best = v;
                bestCol = j;
            } else if (v < second) {
                second = v;
            }
            if (v < colBest[size_t(j)]) {
                colSecond[size_t(j)] = colBest[size_t(j)];
                colBest[size_t(j)] = v;
                colBestRow[size_t(j)] = i;
            } else if (v < colSecond[size_t(j)]) {
                colSecond[size_t(j)] = v;
            }
        }
        // The table holds squares, so roots are taken before the ratio applies: with matchConf
        // 0.25, squares 9 and 25 pass (3 < 3.75), 9 and 16 do not (3 < 3). A single column would
        // leave second at kFar and let nearly anything through.
        if (n2 >= 2 && std::sqrt(best) < ratio * std::sqrt(second)) {
            info.matches.push_back(cv::DMatch(i, bestCol, std::sqrt(best)));
            matchOf[size_t(i)] = bestCol;
        }
    }
    // 2 -> 1, where the pair was not found already.
    if (n1 < 2)
        return;
    for (int j = 0; j < n2; ++j) {
        const int i = colBestRow[size_t(j)];
        // Still stored as (row, column), so the query index refers to f1 in both passes; a row may
        // gain further matches here, with other columns.
        if (std::sqrt(colBest[size_t(j)]) < ratio * std::sqrt(colSecond[size_t(j)]) && matchOf[size_t(i)] != j)
            info.matches.push_back(cv::DMatch(i, j, std::sqrt(colBest[size_t(j)])));
    }
}
