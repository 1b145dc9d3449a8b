#pragma once
// Grey template defect matcher of one region. Trained from one or more
// template crops of the region; a live crop is compared against the band the
// templates span, widened by one pixel in every direction (a small residual
// misalignment after positioning) and by a tolerance that follows the noise
// of the live crop. Before comparing, the live crop is brought to the
// templates' brightness (the light of a press drifts), so a faint part is
// told from a change of light. Pixels outside the band are defects.

#include "platform/vision/VisionImage.h"

#include <opencv2/core.hpp>

#include <vector>

class GrayMatch {
public:
    // (region width, height, width x height mask with 255 = inspect, unused)
    void Create(int width, int height, const cv::Mat& mask, int reserved);
    // One width x height crop of a stored template.
    void AddTemp(const cv::Mat& crop);
    // (sensitivity 0..255, higher finds smaller differences; amplify 0..4,
    //  narrows the tolerance further; the last two are reserved)
    void Train(int sensitivity, int amplify, int reserved1, int reserved2);
    // True once trained with at least one template.
    bool IsValid() const { return valid_; }
    // How many template crops the last training learnt (0 untrained).
    int TemplateCount() const { return valid_ ? trainedCount_ : 0; }
    // Writes an 8-bit width x height image into `defects`: 255 where the live
    // crop leaves the trained band inside the mask, 0 elsewhere.
    void Match(const cv::Mat& live, cv::Mat& defects);
    void Clear();

    // How many noise deviations a grey level may stray from the band, for a
    // sensitivity and an amplification.
    static double noiseFactor(int sensitivity, int amplify);
    // The least tolerance in grey levels, whatever the noise.
    static constexpr double kMinTolerance = 3.0;

    // The tolerance in grey levels the last Match applied.
    double lastTolerance() const { return tolerance_; }

private:
    int width_ = 0;
    int height_ = 0;
    cv::Mat mask_;
    std::vector<cv::Mat> templates_;
    cv::Mat low_;   // lowest accepted grey per pixel at the trained light
    cv::Mat high_;  // highest accepted grey per pixel at the trained light
    cv::Mat mid_;   // the templates' mean, smoothed
    vision::Samples samples_; // pixels that measure brightness and noise
    double templateNoise_ = 0.0;
    double factor_ = 4.0;
    bool valid_ = false;
    int trainedCount_ = 0;
    double tolerance_ = 0.0;
    cv::Mat filtered_, lowLive_, highLive_, inside_; // work buffers
};
