#include "tools/DemoRegions.h"

#include "tools/SceneSet.h"

namespace DemoRegions {

namespace {
// Words of the cavity floors (grey template defects): opening size 2 keeps
// sheet edges two pixels wide, the editor's default sensitivity (the
// tolerance follows the noise of each frame), and an area limit far below a
// part of one per cent of the region (about 870 pixels) but above what the
// noise of a worn sensor leaves after the opening.
constexpr int kFloorSize = 2;
constexpr int kFloorSensitivity = 45;
constexpr int kFloorArea = 60;
// Similarity of the core inserts: the editor's default score.
constexpr int kInsertScore = 80;
} // namespace

std::vector<Region> regions()
{
    std::vector<Region> out;
    out.push_back({"sprue", cv::Rect(800, 440, 320, 200), 3, 10, 10, 10});
    for (int c = 0; c < sceneset::SceneSet::kCavities; ++c)
        out.push_back({"cavity floor", sceneset::SceneSet::cavityRegion(c), 0, kFloorSize, kFloorSensitivity, kFloorArea});
    for (int c = 0; c < sceneset::SceneSet::kCavities; ++c)
        out.push_back({"core insert", sceneset::SceneSet::insertRegion(c), 6, 0, kInsertScore, 0});
    return out;
}

std::vector<std::pair<int, int>> parameters()
{
    return {
        {112, 0},   // positioning on
        {180, 2},   // it may turn the frame by up to 2 degrees
        {154, 12},  // search offset in pixels
        {149, 1},   // every region uses its own words
        {123, 0},   // no amplification
        {159, 0},   // no brightness matching
        {160, 0},   // no homography
    };
}

} // namespace DemoRegions
