#pragma once
// The regions the demo trains on its camera (the demo mould of the simulated
// camera, 1920 x 1080), with the words and parameters it ships with: a
// positioning template over the sprue and runners, a grey-template check of
// each cavity floor for left-over parts, sheets and spots, and a similarity
// check of each core insert for short shots.

#include <opencv2/core.hpp>

#include <utility>
#include <vector>

namespace DemoRegions {

struct Region {
    const char* name;
    cv::Rect box; // image pixels
    int func;
    int a, b, c;  // words A, B, C
};

std::vector<Region> regions();
// (parameter number, value) pairs the regions rely on.
std::vector<std::pair<int, int>> parameters();

} // namespace DemoRegions
