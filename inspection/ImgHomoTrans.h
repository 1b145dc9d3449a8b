#pragma once
// Aligns a live camera image onto a trained template: SIFT features of both at
// a work scale of about 500,000 pixels, matched best-of-two-nearest, a RANSAC
// homography at full resolution and a perspective warp of the live image.

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/stitching/detail/matchers.hpp>

#include <vector>

class ImgHomoTrans {
public:
    ImgHomoTrans();

    // Learns the template (8-bit grey or BGR) with an optional feature mask of
    // the same size (255 = features may be taken). True when at least
    // minFeatures keypoints were found.
    bool setTemplate(const cv::Mat& image, const cv::Mat& mask, int minFeatures);
    // SIFT features of one image at the work scale into `out`, tagged `index`.
    void findFeature(const cv::Mat& image, cv::detail::ImageFeatures& out, int index);
    // Warps `image` onto the template into `out` (same size as `image`); false
    // (out untouched) when too few features match or no homography is found.
    bool transImageHomo(cv::Mat image, cv::Mat& out, float matchConf);

    // A template with features has been learnt.
    bool trained() const { return features.size() == 2 && !features[1].keypoints.empty(); }
    // A copy that owns all it reads (the template's features and mask) and
    // has its own detector and buffers: aligning with it changes nothing of
    // this aligner, also while this one is trained again on another thread.
    ImgHomoTrans detachedCopy() const;

    float scale() const { return workScale; }
    // The homography of the last successful alignment (live onto template).
    const cv::Mat& lastHomography() const { return homography_; }
    const cv::detail::ImageFeatures& templateFeatures() const { return features[1]; }
    const cv::detail::ImageFeatures& liveFeatures() const { return features[0]; }

    static constexpr double kWorkPixels = 500000.0;

private:
    cv::Mat mask;
    std::vector<cv::detail::ImageFeatures> features;
    float workScale = 1.0f;
    cv::Ptr<cv::SIFT> detector_;  // built once: same parameters, same result
    cv::Mat grey_;                // work buffers, reused frame after frame
    cv::Mat scaled_;
    cv::Mat homography_;
};
