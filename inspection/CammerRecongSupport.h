#pragma once
// Pieces shared by the engine's training, positioning and inspection files.

#include "startup/WizardPara.h"

#include <opencv2/core.hpp>

namespace recong {

// Parameters the engine reads.
enum : int {
    kDetectionEnabled = 102, // + d
    kMotionCorrect = 112,    // -1: positioning off; otherwise its angle argument
    kAmplify = 123,
    kFilterSize = 131,
    kAreaLimit = 132,
    kOffset = 154,
    kInvertRule = 155,
    kMatchBrightness = 159,
    kAngleCorrection = 160,
    kMinSpot = 165,
    kShowAllParams = 149,
    kAngle = 180,
};

// A W x H header over scratch memory that only grows (no allocation once
// the largest region was seen), set to zeros unless `zeroed` is false (for a
// caller that writes every pixel).
cv::Mat scratchImage(cv::Mat& pool, cv::Size size, bool zeroed = true);

} // namespace recong
