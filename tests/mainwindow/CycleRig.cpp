/*
 * Builds the stored data an inspection cycle starts from and hands it to DemoTraining, which does
 * the writing. Parameters come from a fixed map, templates from the empty scene, and regions from
 * one computed layout that is repeated for each camera and detection. The region over the
 * left-over part is found by geometry, so its output can differ from the rest. The writers stop at
 * the first failure and return false; what was stored before that stays.
 */
#include "tests/mainwindow/CycleRig.h"

#include "inspection/CammerSingleton.h"
#include "tools/DemoTraining.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <vector>

namespace CycleRig {

namespace {

using Region = DemoTraining::Region;

// The regions in image pixels, cavities first.
std::vector<Region> layout(int count)
{
    std::vector<Region> regions;
    // Cavities go first and in order, so a region's index equals its cavity number; partRegion()
    // relies on this. A count of 3 yields three cavities and no grid.
    for (int c = 0; c < 4 && int(regions.size()) < count; ++c) {
        const cv::Rect cavity = MouldScene::cavityBox(c);
        regions.push_back({cavity, 0, 3, 45, 100});
    }
    const int funcs[] = {0, 6, 4, 5, 1, 7};
    int k = 0;
    // The grid stays inside a 1920 x 1080 picture: the last column spans x 1730 to 1880, the last
    // row y 944 to 1044. If it runs out first, the list is shorter than count.
    for (int row = 0; row < 8 && int(regions.size()) < count; ++row) {
        for (int col = 0; col < 10 && int(regions.size()) < count; ++col) {
            const cv::Rect box(20 + col * 190, 20 + row * 132, 150, 100);
            bool clear = true;
            for (int c = 0; c < 4; ++c) {
                const cv::Rect cavity = MouldScene::cavityBox(c);
                // A box must keep 40 pixels away from each cavity, including those left out by a
                // small count.
                const cv::Rect margin(cavity.x - 40, cavity.y - 40, cavity.width + 80, cavity.height + 80);
                clear = clear && (box & margin).area() == 0;
            }
            if (!clear)
                continue;
            // k advances only for boxes that are kept, so skipped ones leave no gap in the
            // sequence: the seventh kept box gets function 0 again.
            switch (funcs[k++ % 6]) {
            case 0: regions.push_back({box, 0, 3, 45, 100}); break;
            case 6: regions.push_back({box, 6, 0, 50, 0}); break;
            case 4: regions.push_back({box, 4, 0, 60, 30000}); break;
            case 5: regions.push_back({box, 5, 0, 230, 30000}); break;
            // Two values packed in one number: 120 in the low byte, 180 in the next, together
            // 46200.
            case 1: regions.push_back({box, 1, 120 | (180 << 8), 0, 30000}); break;
            default: regions.push_back({box, 7, 3, 230, 100}); break;
            }
        }
    }
    return regions;
}

// Screen pixels per image pixel, for instance 1280 / 1920 = 0.667 on a screen 1280 wide.
QSizeF screenScale()
{
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                          : QRect(0, 0, 1920, 1080);
    return QSizeF(double(screen.width()) / MouldScene::kWidth, double(screen.height()) / MouldScene::kHeight);
}

} // namespace

std::map<int, int> baseParameters()
{
    std::map<int, int> p;
    p[170] = 0;
    p[65] = 0;
    p[66] = 2;
    p[56] = 5;
    p[57] = 10;
    // Covers 102 to 109; only 102 and 103 are switched on.
    for (int k = 0; k < 8; ++k)
        p[102 + k] = k < 2 ? 1 : 0;
    p[116] = 1;
    for (int n : {101, 111, 113, 114, 115, 126, 129, 130, 133, 134, 135, 136, 137, 138, 139, 140, 150, 152, 153, 169,
                  172, 173, 274})
        p[n] = 0;
    for (int n = 83; n <= 100; ++n)
        p[n] = 0;
    p[119] = 5;
    p[120] = 5;
    p[127] = 5;
    p[128] = 10;
    p[121] = 0;
    p[124] = 0;
    p[161] = 0;
    p[162] = 0;
    // Inspection: each region's own parameters, no alignment or positioning.
    p[112] = -1;
    p[160] = 0;
    p[149] = 1;
    p[131] = 3;
    p[132] = 100;
    p[165] = 3;
    p[159] = 0;
    p[155] = 0;
    p[118] = 1;
    return p;
}

bool storeParameters(const std::map<int, int>& params, QString* error)
{
    return DemoTraining::storeParameters(params, error);
}

const cv::Mat& sceneGrey(MouldScene::Kind kind)
{
    return DemoTraining::sceneGrey(kind);
}

bool writeTemplates(int cameras, int detections, QString* error)
{
    for (int c = 0; c < cameras; ++c) {
        for (int d = 0; d < detections; ++d) {
            if (!DemoTraining::writeTemplate(c, d, sceneGrey(MouldScene::Empty), error))
                return false;
        }
    }
    return true;
}

int partRegion()
{
    const cv::Rect part = MouldScene::leftOverPartBox();
    for (int c = 0; c < 4; ++c) {
        if ((MouldScene::cavityBox(c) & part).area() > 0)
            return c;
    }
    // No region has index -1, so writeRegions() then gives them all output 0.
    return -1;
}

bool writeRegions(int cameras, int detections, int regions, int partOutput, QString* error)
{
    std::vector<DemoTraining::Region> list = layout(std::min(regions, CammerSingleton::kRegions));
    const int part = partRegion();
    // With too few regions to reach the part's cavity, partOutput is not used.
    for (int i = 0; i < int(list.size()); ++i)
        list[size_t(i)].output = i == part ? partOutput : 0;
    std::map<int, std::vector<DemoTraining::Region>> byDetection;
    for (int d = 0; d < detections; ++d)
        byDetection[d] = list;
    for (int c = 0; c < cameras; ++c) {
        if (!DemoTraining::storeRegions(c, byDetection, screenScale(), error))
            return false;
    }
    return true;
}

} // namespace CycleRig
