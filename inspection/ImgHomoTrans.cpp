/*
 * Aligns live images to a template by matching SIFT features. setTemplate() fixes the work scale,
 * the mask and the template features in features[1]; transImageHomo() reuses all three, puts the
 * live features in features[0] and warps the image with the homography found. The template must
 * therefore be set before an image is aligned. Detector and work buffers are kept between calls,
 * so one object cannot serve two threads at once.
 */
#include "inspection/ImgHomoTrans.h"

#include "inspection/BestOf2NearestExact.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>


ImgHomoTrans::ImgHomoTrans() : features(2)
{
    features[0].img_idx = 0;
    features[1].img_idx = 1;
}

ImgHomoTrans ImgHomoTrans::detachedCopy() const
{
    ImgHomoTrans copy;
    copy.mask = mask.clone();
    copy.features = features;
    // Copying the features shares their descriptor data, so it is cloned here; the detector stays
    // unset and findFeature() builds a new one for the copy.
    for (cv::detail::ImageFeatures& f : copy.features)
        f.descriptors = f.descriptors.clone();
    copy.workScale = workScale;
    return copy;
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
    // A 2000 x 1000 image gives sqrt(500000 / 2000000) = 0.5, so 1000 x 500; smaller images are
    // never enlarged.
    workScale = float(std::min(1.0, std::sqrt(kWorkPixels / double(area))));
    if (!m.empty()) {
        if (m.type() != CV_8UC1 || m.size() != image.size())
            return false;
        cv::resize(m, mask, cv::Size(), workScale, workScale, cv::INTER_LINEAR_EXACT);
    } else {
        mask.release();
    }
    // Runs after the scale and the mask are set, since findFeature() reads both.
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
    // The template's mask also limits the live features, but only when the scaled image has the
    // mask's size.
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

    // Of the 2 x 2 image pairs, entry 1 is live to template, so queryIdx refers to live keypoints
    // and trainIdx to template ones.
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
        // Back to full resolution, so the homography fits the unscaled image: at scale 0.5, (100,
        // 50) becomes (200, 100).
        src.push_back(live[size_t(m.queryIdx)].pt / workScale);
        dst.push_back(tmpl[size_t(m.trainIdx)].pt / workScale);
    }
    // A homography needs at least four point pairs.
    if (src.size() <= 3)
        return false;
    const cv::Mat h = cv::findHomography(src, dst, cv::RANSAC, 3.0, cv::noArray(), 2000, 0.995);
    if (h.empty())
        return false;
    homography_ = h;
    cv::warpPerspective(image, out, h, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return true;
}
