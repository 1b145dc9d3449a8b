#pragma once
// A reproducible set of camera frames of the demo mould, varied as real
// presses vary them: sensor noise (Gaussian, with some salt and pepper
// pixels), lighting drift, vignetting, vibration (shift and turn), and the
// blur of JPEG compression. Besides good frames the set holds frames with one
// defect each: left-over parts of several sizes and contrasts, sheet edges,
// flash, short shots (a missing feature) and spots. Every frame comes with
// its truth: the defect's kind, size, contrast and box in the template's
// pixels. The same seed gives the same set, picture for picture, on every
// machine.

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace sceneset {

enum class Defect { None = 0, LeftOver, Sheet, Flash, ShortShot, Spot };
const char* defectName(Defect d);

// How one frame differs from the trained mould.
struct Variation {
    double noiseSigma = 0.0; // Gaussian sensor noise, grey levels
    double saltRate = 0.0;   // share of pixels stuck at black or white
    double gain = 1.0;       // lighting drift
    double vignette = 0.0;   // darkening in the corners (0.1 = 10 %)
    cv::Point2f shift;       // vibration, pixels
    double angle = 0.0;      // vibration, degrees counter-clockwise about the frame centre
    int jpegQuality = 0;     // 0: no compression
};

// The defect of one frame, in the template's pixels.
struct Truth {
    Defect kind = Defect::None;
    int cavity = -1;      // the cavity it lies in (-1: none)
    cv::Rect box;         // bounding box
    int contrast = 0;     // grey levels against its surroundings (signed)
    int width = 0;        // sheet and flash: line width in pixels; spot: radius
    int length = 0;       // sheet and flash: length in pixels
    double areaShare = 0; // left-over part: share of the cavity region's area
    double angle = 0;     // left-over part: its turn in degrees; sheets and flash lie level
    std::string note;     // which feature is missing, for short shots
};

struct Frame {
    int index = 0;
    std::string name; // e.g. "good-017", "leftover-03"
    Variation variation;
    Truth truth;
};

// How many frames of each kind a set holds.
struct Counts {
    int good = 250;
    int leftOver = 60;
    int sheet = 36;
    int flash = 12;
    int shortShot = 12;
    int spot = 24;
    int strongestGood = 8; // good frames at the strongest noise, drift, vignetting and vibration
};

class SceneSet {
public:
    explicit SceneSet(std::uint64_t seed = 20261212, const Counts& counts = {});

    const std::vector<Frame>& frames() const { return frames_; }
    // The 1920 x 1080 grey camera frame of frames()[i].
    cv::Mat render(int i) const;
    // The frame of any variation and truth (a test can build its own cases).
    static cv::Mat render(const Variation& v, const Truth& t, std::uint64_t noiseSeed);
    // Template t (0, 1, ...) as the editor captures it: the empty mould,
    // unmoved, under the trained light, with the camera's own noise.
    static cv::Mat templateFrame(int t);

    // Writes every frame as a PNG and one line of truth per frame into
    // truth.csv in `dir`. False when a file cannot be written.
    bool write(const std::string& dir, std::string* error = nullptr) const;
    static std::string truthHeader();
    static std::string truthLine(const Frame& f);

    // The region of each cavity that the demo inspects for left-over parts
    // (the cavity floor), and the core insert in it.
    static cv::Rect cavityRegion(int cavity);
    static cv::Rect insertRegion(int cavity);
    static constexpr int kCavities = 4;

private:
    Truth randomDefect(Defect kind, int serial, cv::RNG& rng) const;
    std::vector<Frame> frames_;
    std::uint64_t seed_;
};

} // namespace sceneset
