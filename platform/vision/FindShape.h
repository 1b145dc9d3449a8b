#pragma once
// Positioning shape of one detection: finds where a template crop lies in a
// search image, allowing a turn of up to +-angle degrees. The search runs on a
// coarse copy first and is refined level by level down to full resolution.

#include <opencv2/core.hpp>

#include <vector>

class FindShape {
public:
    // (template crop, reserved, reserved, angle range in degrees (<= 0: shift
    //  only), template centre x, y in full-image pixels, reserved, reserved,
    //  mask of the crop's size (255 = part of the shape), mode 1..100: the least
    //  match in percent (at least 50), reserved)
    void CreateShape(const cv::Mat& templ, double reserved1, int reserved2, int angle, int centreX,
                     int centreY, bool reserved3, int reserved4, cv::Mat mask, int mode, int reserved5);
    bool IsValid() const { return valid_; }

    // Looks for the shape in `search`. On success: (x, y) = top-left corner of
    // the found template in `search`'s coordinates, `score` = its match
    // (0..1), `angle` = how far the found part is turned against the template,
    // in degrees, counter-clockwise on the screen positive.
    bool Find(cv::Mat& search, int reserved, int* x, int* y, double* score, double* angle);

    double minScore() const { return minScore_; }

private:
    struct Level {
        int factor = 1;                 // full-resolution pixels per pixel
        std::vector<cv::Mat> rotated;   // the template turned by each angle
        std::vector<cv::Mat> masks;     // its mask turned alike (empty: full)
    };
    void buildLevel(Level& level, int factor);
    bool matchAt(const cv::Mat& image, const cv::Mat& templ, const cv::Mat& mask, cv::Point& at,
                 double& score);

    cv::Mat templ_;
    cv::Mat mask_;
    bool fullMask_ = true;
    std::vector<double> angles_;        // candidate angles, coarse search
    int coarseFactor_ = 1;
    Level coarse_;
    double angleStep_ = 0;
    int centreX_ = 0;
    int centreY_ = 0;
    double minScore_ = 0.5;
    bool valid_ = false;
    bool flat_ = false;   // a template without texture cannot be positioned
    cv::Mat scores_;      // work buffer
};
