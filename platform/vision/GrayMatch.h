#pragma once
// Grey template defect matcher of one region. Trained from one or more
// template crops of the region; a live crop is compared against the band the
// templates span, widened by one pixel in every direction (a small residual
// misalignment after positioning) and by a grey tolerance that grows as the
// sensitivity falls. Pixels outside the band are defects.

#include <opencv2/core.hpp>

#include <vector>

class GrayMatch {
public:
    // (region width, height, width x height mask with 255 = inspect, unused)
    void Create(int width, int height, const cv::Mat& mask, int reserved);
    // One width x height crop of a stored template.
    void AddTemp(const cv::Mat& crop);
    // (sensitivity 0..255, higher finds smaller differences; amplify 0..4,
    //  multiplies the difference; the last two are reserved)
    void Train(int sensitivity, int amplify, int reserved1, int reserved2);
    // True once trained with at least one template.
    bool IsValid() const { return valid_; }
    // Writes an 8-bit width x height image into `defects`: 255 where the live
    // crop leaves the trained band inside the mask, 0 elsewhere.
    void Match(const cv::Mat& live, cv::Mat& defects) const;
    void Clear();

    // The grey tolerance used for a sensitivity and an amplification.
    static int tolerance(int sensitivity, int amplify);

private:
    int width_ = 0;
    int height_ = 0;
    cv::Mat mask_;
    std::vector<cv::Mat> templates_;
    cv::Mat low_;   // lowest accepted grey per pixel
    cv::Mat high_;  // highest accepted grey per pixel
    bool valid_ = false;
};
