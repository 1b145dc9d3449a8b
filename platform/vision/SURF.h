#pragma once
// Similarity matcher of one region: how closely a live crop resembles the
// trained templates, on a scale of 0 (unrelated) to 100 (identical).
// Textured regions are compared by normalised correlation r (the score is
// 100 r^2), allowing the crop to sit up to two pixels off; flat regions by their grey level. The
// difference image marks the pixels that differ strongly from the closest
// template.

#include "platform/vision/VisionImage.h"

#include <opencv2/core.hpp>

#include <vector>

class SURF {
public:
    void Create(int width, int height, const cv::Mat& mask);
    // (crop, reserved, reserved, minimum score of the region)
    void AddTemp(const cv::Mat& crop, int reserved1, int reserved2, int minScore);
    void Train(int reserved1, int reserved2, int reserved3, int reserved4);
    bool IsValid() const { return valid_; }
    // Score 0..100; `diff` becomes an 8-bit width x height image, 255 where
    // the live crop differs strongly from the closest template.
    float Match(const cv::Mat& live, cv::Mat& diff);
    void Clear();

    static constexpr int kShift = 2;          // pixels of play in each direction
    static constexpr int kDiffThreshold = 48; // grey difference marked in `diff`

private:
    struct Template {
        cv::Mat image;
        double mean = 0;
        double stddev = 0;
        vision::NccTemplate inner; // without a border of kShift pixels
    };
    float flatScore(const cv::Mat& live, const Template& t) const;
    float scoreAgainst(const cv::Mat& in, const cv::Mat& inF, const Template& t) const;

    int width_ = 0;
    int height_ = 0;
    cv::Mat mask_;
    bool fullMask_ = true;
    std::vector<Template> templates_;
    bool valid_ = false;
    cv::Mat liveF_;   // work buffer: the live crop as floats
};
