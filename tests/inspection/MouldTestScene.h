#pragma once
// Synthetic pictures of an opened mould for the engine's tests and
// benchmarks: a brushed metal plate with machining marks, two cavities,
// guide pins, ejector holes and bolt heads. The same scene can be drawn with
// faults (a part left in a cavity, a missing pin, a spot) and then moved and
// turned as a camera would see it. Everything is deterministic.

#include <opencv2/core.hpp>

#include <vector>

class MouldTestScene {
public:
    MouldTestScene(int width, int height);

    struct Faults {
        int leftOverInCavity = -1; // cavity index holding a left-over part
        int missingPin = -1;       // pin index that is missing
        cv::Point spot{-1, -1};    // centre of a spot
        int spotRadius = 7;
        int spotGrey = kSpotGrey;  // dark by default
    };

    // The scene with the given faults and sensor noise of the given seed
    // (0 = no noise).
    cv::Mat render(const Faults& faults, int noiseSeed) const;
    cv::Mat render(int noiseSeed = 0) const { return render(Faults(), noiseSeed); }

    // The camera's view of `picture` when the mould moved: turned by `angle`
    // degrees (counter-clockwise on the screen) about `centre`, then shifted
    // by `shift`. Uncovered pixels repeat the border.
    static cv::Mat moved(const cv::Mat& picture, cv::Point2f centre, double angle, cv::Point2f shift);
    // The 2x3 matrix of that motion (template pixel -> live pixel).
    static cv::Mat motion(cv::Point2f centre, double angle, cv::Point2f shift);

    int width() const { return w_; }
    int height() const { return h_; }
    const std::vector<cv::Rect>& cavities() const { return cavities_; }
    const std::vector<cv::Point>& pins() const { return pins_; }
    int pinRadius() const { return pinRadius_; }
    const std::vector<cv::Point>& ejectors() const { return ejectors_; }
    int ejectorRadius() const { return ejectorRadius_; }
    // A textured stretch of bare plate, free of cavities, pins and holes.
    cv::Rect plainPlate() const { return plain_; }
    // A box around the bolt heads and marks in the top left: a good
    // positioning template.
    cv::Rect landmark() const { return landmark_; }

    static constexpr int kSpotGrey = 25;
    static constexpr int kPlateGrey = 150;
    static constexpr int kCavityGrey = 62;
    static constexpr int kPinGrey = 222;
    static constexpr int kPartGrey = 196;

private:
    int w_;
    int h_;
    double u_; // pixels per layout unit (the short side is 100 units)
    cv::Mat plate_; // bare plate with marks, cavities, holes and bolts; no pins
    std::vector<cv::Rect> cavities_;
    std::vector<cv::Point> pins_;
    int pinRadius_ = 0;
    std::vector<cv::Point> ejectors_;
    int ejectorRadius_ = 0;
    cv::Rect plain_;
    cv::Rect landmark_;
};
