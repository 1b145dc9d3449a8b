#include "inspection/ImgHomoTrans.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The nearest-neighbour step of the best-of-two-nearest matcher, done exactly:
// every live descriptor against every template descriptor, both directions
// from one distance table. The matcher's own approximate search (a k-d tree
// forest, rebuilt for every frame) finds the same or worse neighbours and
// costs more than the rest of the alignment together; everything else
// (ratio test, union of both directions, homography and inliers) is the
// matcher's.
class ExactNearestPairs : public cv::detail::FeaturesMatcher {
public:
    explicit ExactNearestPairs(float matchConf) : FeaturesMatcher(true), matchConf_(matchConf) {}

protected:
    void match(const cv::detail::ImageFeatures& f1, const cv::detail::ImageFeatures& f2,
               cv::detail::MatchesInfo& info) override
    {
        info.matches.clear();
        const cv::Mat d1 = f1.descriptors.getMat(cv::ACCESS_READ);
        const cv::Mat d2 = f2.descriptors.getMat(cv::ACCESS_READ);
        if (d1.empty() || d2.empty() || d1.cols != d2.cols || d1.type() != CV_32F || d2.type() != CV_32F)
            return;
        cv::Mat dist;
        cv::batchDistance(d1, d2, dist, CV_32F, cv::noArray(), cv::NORM_L2SQR);
        const float ratio = 1.0f - matchConf_;
        const int n1 = dist.rows, n2 = dist.cols;
        constexpr float kFar = std::numeric_limits<float>::max();

        // 1 -> 2, and the two nearest of every column on the way.
        std::vector<int> matchOf(size_t(n1), -1);
        std::vector<float> colBest(size_t(n2), kFar), colSecond(size_t(n2), kFar);
        std::vector<int> colBestRow(size_t(n2), -1);
        for (int i = 0; i < n1; ++i) {
            const float* row = dist.ptr<float>(i);
            float best = kFar, second = kFar;
            int bestCol = -1;
            for (int j = 0; j < n2; ++j) {
                const float v = row[j];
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
            if (n2 >= 2 && std::sqrt(best) < ratio * std::sqrt(second)) {
                info.matches.push_back(cv::DMatch(i, bestCol, std::sqrt(best)));
                matchOf[size_t(i)] = bestCol;
            }
        }
        // 2 -> 1, where not found already.
        if (n1 < 2)
            return;
        for (int j = 0; j < n2; ++j) {
            const int i = colBestRow[size_t(j)];
            if (std::sqrt(colBest[size_t(j)]) < ratio * std::sqrt(colSecond[size_t(j)]) && matchOf[size_t(i)] != j)
                info.matches.push_back(cv::DMatch(i, j, std::sqrt(colBest[size_t(j)])));
        }
    }

private:
    float matchConf_;
};

// The best-of-two-nearest matcher with the exact nearest-neighbour step.
class BestOf2NearestExact : public cv::detail::BestOf2NearestMatcher {
public:
    BestOf2NearestExact(bool tryGpu, float matchConf, int thresh1, int thresh2)
        : BestOf2NearestMatcher(tryGpu, matchConf, thresh1, thresh2)
    {
        impl_ = cv::makePtr<ExactNearestPairs>(matchConf);
    }
};

} // namespace

ImgHomoTrans::ImgHomoTrans() : features(2)
{
    features[0].img_idx = 0;
    features[1].img_idx = 1;
}

bool ImgHomoTrans::setTemplate(const cv::Mat& image, const cv::Mat& m, int minFeatures)
{
    if (features.size() != 2) {
        features.clear();
        features.resize(2);
    }
    const float area = float(image.rows) * float(image.cols);
    if (area == 0.0f)
        return false;
    workScale = float(std::min(1.0, std::sqrt(kWorkPixels / double(area))));
    if (!m.empty()) {
        if (m.type() != CV_8UC1 || m.size() != image.size())
            return false;
        cv::resize(m, mask, cv::Size(), workScale, workScale, cv::INTER_LINEAR_EXACT);
    } else {
        mask.release();
    }
    findFeature(image, features[1], 1);
    return int(features[1].keypoints.size()) >= minFeatures;
}

void ImgHomoTrans::findFeature(const cv::Mat& image, cv::detail::ImageFeatures& out, int index)
{
    if (image.empty())
        return;
    if (!detector_)
        detector_ = cv::SIFT::create(0, 3, 0.04, 10.0, 1.6);
    const cv::Mat* src = &image;
    if (image.channels() == 3) {
        cv::cvtColor(image, grey_, cv::COLOR_BGR2GRAY);
        src = &grey_;
    }
    cv::resize(*src, scaled_, cv::Size(), workScale, workScale, cv::INTER_LINEAR_EXACT);
    if (!mask.empty() && mask.type() == CV_8UC1 && mask.size() == scaled_.size())
        cv::detail::computeImageFeatures(detector_, scaled_, out, mask);
    else
        cv::detail::computeImageFeatures(detector_, scaled_, out, cv::noArray());
    out.img_idx = index;
}

bool ImgHomoTrans::transImageHomo(cv::Mat image, cv::Mat& out, float matchConf)
{
    if (image.empty())
        return false;
    findFeature(image, features[0], 0);

    // This OpenCV's matcher takes four arguments; its confidence limit for
    // image pairs is the fixed 3.0 the alignment asks for.
    BestOf2NearestExact matcher(false, matchConf, 6, 6);
    std::vector<cv::detail::MatchesInfo> pairwise;
    matcher(features, pairwise, cv::UMat());
    matcher.collectGarbage();
    if (pairwise.size() < 2)
        return false;

    const cv::detail::MatchesInfo& info = pairwise[1];
    std::vector<cv::Point2f> src;
    std::vector<cv::Point2f> dst;
    src.reserve(info.matches.size());
    dst.reserve(info.matches.size());
    const auto& live = features[0].keypoints;
    const auto& tmpl = features[1].keypoints;
    for (const cv::DMatch& m : info.matches) {
        if (m.queryIdx < 0 || m.queryIdx >= int(live.size()) || m.trainIdx < 0 || m.trainIdx >= int(tmpl.size()))
            continue;
        src.push_back(live[size_t(m.queryIdx)].pt / workScale);
        dst.push_back(tmpl[size_t(m.trainIdx)].pt / workScale);
    }
    if (src.size() <= 3)
        return false;
    const cv::Mat h = cv::findHomography(src, dst, cv::RANSAC, 3.0, cv::noArray(), 2000, 0.995);
    if (h.empty())
        return false;
    homography_ = h;
    cv::warpPerspective(image, out, h, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return true;
}
