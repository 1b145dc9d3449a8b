#pragma once
// Similarity matcher of one region: how closely a live crop resembles the
// trained templates, on a scale of 0 (unrelated) to 100 (identical).
// The comparison runs on half-resolution copies, where the sensor's pixel
// noise has fallen to a quarter while the region's features stay. Textured
// regions are compared cell by cell (cells of about 64 x 64 pixels) by
// normalised correlation r, allowing the crop to sit up to two pixels off;
// r is corrected for the part of each side's variance that the measured
// noise explains, and the score is 100 r^2 of the least similar cell, so a
// single missing feature counts even in a large region. Flat regions are
// compared by their grey level, allowing for the drift of the light. The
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
    static constexpr int kCell = 64;          // side of a cell, full-resolution pixels

private:
    // Sums of one cell of a template, at half resolution.
    struct Cell {
        double sum = 0, sumSq = 0, count = 0;
    };
    struct Template {
        cv::Mat image;             // full resolution
        double mean = 0;           // full resolution, inside the mask
        double noiseVar = 0;       // pixel noise variance at half resolution
        vision::NccTemplate inner; // half resolution, without a border of one pixel
        cv::Mat innerF;            // the same pixels as floats
        std::vector<Cell> cells;
        double signal = 0;         // variance at half resolution beyond the noise
    };
    float flatScore(double liveMean, double liveSignal, const Template& t) const;
    float scoreAgainst(const Template& t, double liveNoiseVar, double liveMean) const;
    // Score 0..100 of cell c of t with the template placed at `at` in the
    // live half-resolution crop; -1 for a cell without features.
    double cellScore(const Template& t, size_t c, cv::Point at, double liveNoiseVar) const;

    int width_ = 0;
    int height_ = 0;
    cv::Mat mask_;
    bool fullMask_ = true;
    cv::Mat innerMask_;  // half resolution, inner window, 0/1 (empty: full)
    std::vector<cv::Rect> cells_; // in the inner half-resolution window
    int cellCount_ = 0;
    vision::Samples samples_;
    std::vector<Template> templates_;
    bool valid_ = false;
    cv::Mat half_;   // work buffers
    cv::Mat liveF_;
    cv::Mat scaled_;
};
