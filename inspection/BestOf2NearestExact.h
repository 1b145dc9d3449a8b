#pragma once
// OpenCV's best-of-two-nearest feature matcher with an exact nearest-
// neighbour step: every descriptor of one image against every descriptor of
// the other, both directions from one distance table. The stock matcher
// searches approximately (a k-d tree forest, rebuilt for every pair), which
// finds the same or worse neighbours and costs more than the rest of an
// alignment together. Everything after the search is the stock matcher's:
// the ratio test with the match confidence, the union of both directions,
// the pair homography, inliers and confidence.

#include <opencv2/stitching/detail/matchers.hpp>

class BestOf2NearestExact : public cv::detail::BestOf2NearestMatcher {
public:
    BestOf2NearestExact(bool tryGpu, float matchConf, int thresh1, int thresh2);
};

// The nearest-neighbour step alone (the stock matcher's inner matcher).
class ExactNearestPairs : public cv::detail::FeaturesMatcher {
public:
    explicit ExactNearestPairs(float matchConf);

protected:
    void match(const cv::detail::ImageFeatures& f1, const cv::detail::ImageFeatures& f2,
               cv::detail::MatchesInfo& info) override;

private:
    float matchConf_;
};
