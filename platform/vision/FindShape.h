#pragma once
// Positioning shape of one detection: finds where a template crop lies in a
// search image, allowing a turn of up to +-angle degrees. The search runs on
// a coarse copy first and is refined level by level down to full resolution;
// when turns are allowed, the pose is finally refined to a fraction of a
// pixel and a few hundredths of a degree by aligning the template's
// gradients with the image (inverse-compositional Gauss-Newton).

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
    // the found template in `search`'s coordinates (its centre minus half the
    // template's size, rounded), `score` = its match (0..1), `angle` = how far
    // the found part is turned against the template, in degrees,
    // counter-clockwise on the screen positive.
    bool Find(const cv::Mat& search, int reserved, int* x, int* y, double* score, double* angle);

    double minScore() const { return minScore_; }

private:
    struct Level {
        int factor = 1;               // full-resolution pixels per pixel
        cv::Mat templ;                // the template at this scale
        cv::Mat mask;                 // its mask (binary; empty: full)
        std::vector<cv::Mat> rotated; // coarse level only: turned by each angle
        std::vector<cv::Mat> masks;   // their masks (empty: none needed)
        cv::Point offset;             // of the turned crops in the template
    };
    // Gauss-Newton refinement of a turned pose, prepared once per shape.
    struct Refiner {
        bool ready = false;
        int factor = 1;             // works on the template shrunk by this
        cv::Point2d centre;         // turning point of the updates (refiner pixels)
        cv::Mat zeroMean;           // blurred template minus its mean (float, 0 outside the mask)
        cv::Mat sdAngle, sdX, sdY;  // steepest-descent images (float, 0 outside the mask)
        cv::Mat mask;               // 8-bit mask of the pixels used
        cv::Matx33d inverseHessian;
        double spread = 0.0;        // standard deviation of the template in the mask
    };
    void buildLevels();
    void buildRefiner();
    bool matchAt(const cv::Mat& image, const cv::Mat& templ, const cv::Mat& mask, cv::Point& at,
                 double& score);
    // Steps down the levels after `first` whose factor is at least
    // `lowestFactor`, each in a small window around the estimate, refining the
    // angle by half a step each time. False when a level finds nothing.
    bool descend(const cv::Mat& image, size_t first, int lowestFactor, cv::Point& at, double& angle,
                 double& step, double& score, size_t& reached);
    // Refines a pose (2x3 template -> search map); false when it does not
    // converge close to the start.
    bool refine(const cv::Mat& image, cv::Matx23d& pose);

    cv::Mat templ_;
    cv::Mat mask_;
    bool fullMask_ = true;
    std::vector<double> angles_;  // candidate angles, coarse search
    std::vector<Level> levels_;   // coarse first, full resolution last
    double angleStep_ = 0;
    int centreX_ = 0;
    int centreY_ = 0;
    double minScore_ = 0.5;
    bool valid_ = false;
    bool flat_ = false;   // a template without texture cannot be positioned
    Refiner refiner_;
    cv::Mat scores_;      // work buffers
    cv::Mat blurred_;
    cv::Mat warped_;
};
