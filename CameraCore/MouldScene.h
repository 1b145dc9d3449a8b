#pragma once
// Synthetic pictures of an opened injection mould, as a camera above the
// parting line would see it: a brushed steel plate with four cavities,
// ejector pin holes, runners from a central sprue, guide pillars, screws and
// cooling connectors. The occupied variant has a moulded part left behind in
// one cavity. Deterministic: the same picture on every call and machine.

#include <opencv2/core.hpp>

class MouldScene {
public:
    enum Kind { Empty = 0, Occupied = 1 };

    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;

    // 1920 x 1080, 3 bytes per pixel (blue, green, red). Rendered once per
    // kind and shared; the returned image must not be written to.
    static cv::Mat render(Kind kind);
    // The same picture before the sensor adds its noise: the light falls on
    // the mould as in render(), but no grain is added. Shared like render().
    static cv::Mat renderNoiseFree(Kind kind);

    // The cavity that holds the left-over part in the occupied picture, in
    // image pixels (a box around the part, for tests and demo regions).
    static cv::Rect leftOverPartBox();
    // Boxes of the four cavities (row by row).
    static cv::Rect cavityBox(int cavity);

private:
    static cv::Mat draw(Kind kind, bool noise);
    static cv::Mat cached(Kind kind, bool noise);
};
