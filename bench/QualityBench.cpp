// Inspection quality on the scene set: every frame of the set is positioned
// once (as the demo trains it) and then judged by region sets of each
// function code over the four cavity floors, and by the demo's own regions.
// Prints one table: the false alarms on good frames, the detection rate per
// defect kind and size, and the time per region.
//
//   ./build/bench/bench_quality [--seed N] [--quick]

#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "inspection/CammerViewData.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tools/DemoRegions.h"
#include "tools/SceneSet.h"

#include <QtGlobal>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using sceneset::Defect;
using sceneset::SceneSet;

namespace {

// Positions every frame of the scene set once and lets all the stations judge that same picture.
// The first station loads the raw pixels and runs the positioning; its work image is then copied
// to each of the others, so it has to stay at index 0. Each Run leaves one verdict per region in
// the station's view, which main compares with the frame's known defect and adds to tallies for
// the table. The engines share one parameter object and a few globals, which main fills before it
// builds a station.
constexpr int kW = 1920;
constexpr int kH = 1080;

using Region = DemoRegions::Region;

// Created on the first call and kept until the program ends, so the pointer in gpWPara outlives
// the stations, which are locals of main.
WizardPara& params()
{
    static WizardPara para;
    return para;
}

void applySettings()
{
    WizardPara& p = params();
    gpWPara = &p;
    // Writes 1 to parameter 102 and 0 to parameters 103 to 109.
    for (int d = 0; d < 8; ++d)
        p.p(102 + d) = d == 0 ? 1 : 0;
    p.p(131) = 3;
    p.p(132) = 100;
    p.p(165) = 1;
    // The demo's values go in last, so they win over a value set above under the same number.
    for (const auto& [n, v] : DemoRegions::parameters())
        p.p(n) = v;
    gShowW = kW;
    gShowH = kH;
    // Has to agree with the two templates that each Station allocates and fills.
    gTempNum = 2;
    gisColor = 0;
}

// Both frames are rendered on the first call and then reused, so the limits measured by
// TemplateMeasure come from the very picture the stations are given as template 0. t must be 0 or
// 1.
const cv::Mat& templateFrame(int t)
{
    static const cv::Mat frames[2] = {SceneSet::templateFrame(0), SceneSet::templateFrame(1)};
    return frames[t];
}

// One camera with its regions and a trained engine.
struct Station {
    std::string name;
    std::string words;
    std::unique_ptr<CammerViewData> view;
    std::unique_ptr<CammerSingleton> store;
    // Declared after the store and the view because it is given raw pointers to both: members are
    // destroyed in reverse order, so the engine goes first.
    std::unique_ptr<CammerRecong> engine;
    // Sums the time of Run alone; the positioning that the stations share is timed in main.
    double seconds = 0.0;
    long runs = 0;

    Station(std::string label, const std::vector<Region>& regions, std::string wordText)
        : name(std::move(label)), words(std::move(wordText))
    {
        view = std::make_unique<CammerViewData>(0);
        view->allocateBuffers(kW, kH, false, 1, 2);
        for (int t = 0; t < 2; ++t) {
            // Copies the pixels, so the view does not share memory with the static frames.
            templateFrame(t).copyTo(view->templateImage(0, t));
            view->templateValid[0][size_t(t)] = 1;
        }
        view->templateCount[0] = 2;
        store = std::make_unique<CammerSingleton>(0);
        view->regionStore = store.get();
        for (const Region& r : regions) {
            // Takes the old count as the index and raises the count in one step: the first region
            // gets index 0, and the count already includes it when its shape is rebuilt below.
            const int i = store->roiCount[0]++;
            const int s = CammerSingleton::slot(0, i);
            store->shapeKind[s] = CammerSingleton::KindRect;
            store->rects[s].rect = QRect(r.box.x, r.box.y, r.box.width, r.box.height);
            store->function[s] = r.func;
            // The three words A, B and C of the table. Their meaning depends on the function code;
            // function 1, for one, packs two grey bounds into A.
            store->minWH[s] = r.a;
            store->sensitivity[s] = r.b;
            store->area[s] = r.c;
            // Has to follow the shape kind and the rectangle: the call gets only the indices, so
            // it can find the shape only in the store.
            view->roiMasks[0][i] = store->rebuildShape(0, i, 1.0f, 1.0f);
        }
        engine = std::make_unique<CammerRecong>(store.get(), view.get());
    }

    // Divisor for the time per region. It leaves out the same codes as the verdict loop in main,
    // so the two lists must change together: positioning plus four floors gives 4.
    int inspected() const
    {
        int n = 0;
        for (int i = 0; i < store->roiCount[0]; ++i) {
            const int f = store->function[CammerSingleton::slot(0, i)];
            n += (f == 2 || f == 3 || f == 10) ? 0 : 1;
        }
        return n;
    }

    // Expects the positioned frame in the view's work image already.
    void run()
    {
        const auto start = std::chrono::steady_clock::now();
        engine->Run(0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
};

// A value of the template inside box, as an operator reads it off the
// panel before setting a limit: the area (or count) a threshold function
// measures on the empty mould.
struct TemplateMeasure {
    // Both bounds are inclusive, so 75 to 135 counts pixels of 75 and of 135. The box must lie
    // inside the frame.
    static int area(const cv::Rect& box, int low, int high)
    {
        cv::Mat in;
        cv::inRange(templateFrame(0)(box), cv::Scalar(low), cv::Scalar(high), in);
        return cv::countNonZero(in);
    }
    // Closing first joins pieces split by small gaps, then opening drops specks smaller than the
    // element; swapped, the pieces could vanish before they are joined. Only outer contours count,
    // so a blob with a hole is one.
    static int count(const cv::Rect& box, int low, int size)
    {
        cv::Mat in;
        cv::inRange(templateFrame(0)(box), cv::Scalar(low), cv::Scalar(255), in);
        const cv::Mat k = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(size, size));
        cv::morphologyEx(in, in, cv::MORPH_CLOSE, k);
        cv::morphologyEx(in, in, cv::MORPH_OPEN, k);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(in, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        return int(contours.size());
    }
};

// Takes the first positioning region of the demo, or a fixed box if there is none. The sets built
// here put it at index 0, so their inspected regions start at r1 in the list of false alarms.
Region positioning()
{
    for (const Region& r : DemoRegions::regions())
        if (r.func == 3)
            return r;
    return Region{"sprue", cv::Rect(800, 440, 320, 200), 3, 10, 10, 10};
}

// The order matters to main: index 0 positions for all, and missed defects are listed by name only
// for indices 0 to 2.
std::vector<std::unique_ptr<Station>> stations()
{
    std::vector<std::unique_ptr<Station>> out;
    // words receives each region with its box and function set and A, B and C at 0, so it can
    // measure the template inside the box before it chooses the limits.
    auto floors = [](int func, auto words) {
        std::vector<Region> r{positioning()};
        for (int c = 0; c < SceneSet::kCavities; ++c) {
            Region reg{"cavity floor", SceneSet::cavityRegion(c), func, 0, 0, 0};
            words(reg);
            r.push_back(reg);
        }
        return r;
    };
    // The demo's own regions first: its positioned frame feeds the others.
    out.push_back(std::make_unique<Station>("demo regions", DemoRegions::regions(), "as shipped"));
    out.push_back(std::make_unique<Station>("0 editor words", floors(0, [](Region& r) { r.a = 3, r.b = 45, r.c = 100; }),
                                            "A 3 B 45 C 100"));
    // The loop does not stop at a match, so the last function 0 region of the demo gives the
    // words.
    Region floor0;
    for (const Region& r : DemoRegions::regions())
        if (r.func == 0)
            floor0 = r;
    out.push_back(std::make_unique<Station>(
        "0 demo words", floors(0, [&](Region& r) { r.a = floor0.a, r.b = floor0.b, r.c = floor0.c; }),
        "A " + std::to_string(floor0.a) + " B " + std::to_string(floor0.b) + " C " + std::to_string(floor0.c)));
    // The floor must stay present: grey 75..135 over all but 2 % of its
    // trained area.
    out.push_back(std::make_unique<Station>("1 grey range", floors(1, [](Region& r) {
        // Low bound in the lowest byte, high bound in the next: 75 + 135 * 256 = 34635.
        r.a = 75 | (135 << 8);
        // The margin is a fiftieth of the whole box, not of the measured area: 9000 pixels in
        // range in a box of 10000 give 9000 - 200 = 8800.
        r.b = TemplateMeasure::area(r.box, 75, 135) - r.box.area() / 50;
        r.c = 99999;
    }), "75..135, B = trained - 2 %"));
    out.push_back(std::make_unique<Station>("4 dark area", floors(4, [](Region& r) {
        r.b = 45;
        // Multiplies before dividing, since 13 / 10 alone would be 1 in integers. 1000 dark pixels
        // in a box of 20000 give 1300 + 200 = 1500; the added 1 % keeps the limit above zero where
        // the template has no dark pixel.
        r.c = TemplateMeasure::area(r.box, 0, 45) * 13 / 10 + r.box.area() / 100;
    }), "B 45, C = trained x1.3 + 1 %"));
    out.push_back(std::make_unique<Station>("5 bright area", floors(5, [](Region& r) {
        r.b = 235;
        r.c = TemplateMeasure::area(r.box, 235, 255) * 13 / 10 + r.box.area() / 100;
    }), "B 235, C = trained x1.3 + 1 %"));
    out.push_back(std::make_unique<Station>("6 similarity", floors(6, [](Region& r) { r.b = 80; }), "B 80"));
    std::vector<Region> inserts{positioning()};
    for (int c = 0; c < SceneSet::kCavities; ++c)
        inserts.push_back({"core insert", SceneSet::insertRegion(c), 6, 0, 80, 0});
    out.push_back(std::make_unique<Station>("6 sim. inserts", inserts, "B 80"));
    out.push_back(std::make_unique<Station>("7 bright count", floors(7, [](Region& r) {
        r.a = 3;
        r.b = 235;
        // Measured with the same grey level and element size as B and A; change them together.
        r.c = TemplateMeasure::count(r.box, 235, 3);
    }), "A 3 B 235 C = trained"));
    out.push_back(std::make_unique<Station>("8 none", floors(8, [](Region&) {}), "-"));
    return out;
}

// A row of the table: which frames it counts.
struct Row {
    std::string label;
    // Rows are tested independently: a frame may fit none, as good frames do, and then it counts
    // in no defect row.
    std::function<bool(const sceneset::Frame&)> takes;
    // Puts the star in the table and lets main list the missed frames by name.
    bool goal = false; // must be found (or, for good frames, must pass)
};

std::vector<Row> rows()
{
    using sceneset::Frame;
    std::vector<Row> out;
    for (double share : {0.005, 0.01, 0.02, 0.04, 0.10, 0.30}) {
        for (bool faint : {true, false}) {
            char label[64];
            std::snprintf(label, sizeof(label), "left-over %4.1f %% %s", share * 100, faint ? "+12" : ">=+15");
            // The label is copied into a string and the predicate captures by value, as both
            // outlive this loop pass. The goal covers shares from 1 % up at a contrast of 15 or
            // more, so 5 of these 12 rows.
            out.push_back({label,
                           [share, faint](const Frame& f) {
                               // Shares are floating-point numbers, hence a tolerance instead of
                               // ==. A contrast of exactly 15 belongs to the stronger row.
                               return f.truth.kind == Defect::LeftOver && std::abs(f.truth.areaShare - share) < 1e-9 &&
                                      (f.truth.contrast < 15) == faint;
                           },
                           share >= 0.01 && !faint});
        }
    }
    for (int w = 1; w <= 3; ++w) {
        char label[64];
        std::snprintf(label, sizeof(label), "sheet edge %d px", w);
        // Edges of 2 and 3 px are goals; 1 px is only reported.
        out.push_back({label, [w](const Frame& f) { return f.truth.kind == Defect::Sheet && f.truth.width == w; },
                       w >= 2});
    }
    for (int w = 1; w <= 3; ++w) {
        char label[64];
        std::snprintf(label, sizeof(label), "flash %d px", w);
        out.push_back({label, [w](const Frame& f) { return f.truth.kind == Defect::Flash && f.truth.width == w; }});
    }
    // Every short shot whose note is not "rib" is counted here.
    out.push_back({"short shot: pin", [](const Frame& f) {
                       return f.truth.kind == Defect::ShortShot && f.truth.note != "rib";
                   }});
    out.push_back({"short shot: rib", [](const Frame& f) {
                       return f.truth.kind == Defect::ShortShot && f.truth.note == "rib";
                   }});
    // For spots, width is compared as the radius, and the sign of the contrast separates dark from
    // bright. Only the upper limit of 5 is tested, not the 3 of the label.
    out.push_back({"spot r 3-5 dark", [](const Frame& f) {
                       return f.truth.kind == Defect::Spot && f.truth.width <= 5 && f.truth.contrast < 0;
                   }});
    out.push_back({"spot r 3-5 bright", [](const Frame& f) {
                       return f.truth.kind == Defect::Spot && f.truth.width <= 5 && f.truth.contrast > 0;
                   }});
    out.push_back({"spot r 6-8 dark", [](const Frame& f) {
                       return f.truth.kind == Defect::Spot && f.truth.width > 5 && f.truth.contrast < 0;
                   }});
    out.push_back({"spot r 6-8 bright", [](const Frame& f) {
                       return f.truth.kind == Defect::Spot && f.truth.width > 5 && f.truth.contrast > 0;
                   }});
    return out;
}

// hit counts false alarms in the good-frame tallies but detections in the defect rows.
struct Tally {
    int hit = 0;
    int of = 0;
};

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t seed = 20261212;
    sceneset::Counts counts;
    // Unknown arguments are skipped, and so is a --seed without a value after it.
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--seed" && k + 1 < argc)
            seed = std::strtoull(argv[++k], nullptr, 10);
        else if (a == "--quick")
            counts = sceneset::Counts{30, 30, 18, 6, 6, 12, 4};
    }
    // Unset, OpenCV keeps its own thread count. Text that is no number becomes 0, which makes
    // OpenCV run without threads.
    const QByteArray threads = qgetenv("MOULDMON_BENCH_THREADS");
    if (!threads.isEmpty())
        cv::setNumThreads(threads.toInt());

    applySettings();
    const SceneSet set(seed, counts);
    std::vector<std::unique_ptr<Station>> all = stations();
    const std::vector<Row> table = rows();
    const size_t n = all.size();

    // Per station: regions NG on good frames, frames with any NG, and per row
    // the frames whose defect a region over it reported.
    std::vector<Tally> goodRegions(n), goodFrames(n);
    std::vector<std::vector<Tally>> found(n, std::vector<Tally>(table.size()));
    std::vector<std::vector<std::string>> misses(n);
    double positioning = 0.0;

    for (const sceneset::Frame& f : set.frames()) {
        const cv::Mat frame = set.render(f.index);
        Station& lead = *all[0];
        // Copies as many bytes as the view's buffer reports, so the rendered frame must be
        // continuous and at least that large: 1920 * 1080 = 2,073,600 bytes in grey.
        std::memcpy(lead.view->rawFrame.data(), frame.data, lead.view->rawFrame.size());
        const auto start = std::chrono::steady_clock::now();
        // The printed positioning time covers both calls, not ShapeMatch alone.
        lead.engine->HomoTransShape(0);
        lead.engine->ShapeMatch();
        positioning += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (size_t s = 0; s < n; ++s) {
            Station& st = *all[s];
            // The first station has already run by now, so this relies on Run leaving its work
            // image as the positioning made it.
            if (s > 0)
                std::memcpy(st.view->workImage.data(), lead.view->workImage.data(), st.view->workImage.size());
            st.run();
            bool anyNg = false;
            bool defectFound = false;
            int goodNg = 0;
            int goodCount = 0;
            std::string values;
            for (int i = 0; i < st.store->roiCount[0]; ++i) {
                const int func = st.store->function[CammerSingleton::slot(0, i)];
                if (func == 2 || func == 3 || func == 10)
                    continue;
                // Asks the store for the rectangle on each frame, so the overlap is tested with
                // the region's current place.
                const QRect q = st.store->imageRectOf(0, i);
                const cv::Rect box(q.x(), q.y(), q.width(), q.height());
                const bool ng = st.view->roiOK[0][i] == 0;
                anyNg = anyNg || ng;
                // One shared pixel is enough to make the region answerable for the defect.
                const bool over = f.truth.kind != Defect::None && (box & f.truth.box).area() > 0;
                if (over) {
                    defectFound = defectFound || ng;
                } else {
                    // Counted on defective frames too, but added to the tallies only when the
                    // frame is good.
                    ++goodCount;
                    goodNg += ng ? 1 : 0;
                    if (ng)
                        values += " r" + std::to_string(i) + "=" + std::to_string(st.view->roiValue[0][i]);
                }
            }
            if (f.truth.kind == Defect::None) {
                // With four floors and one of them NG, the regions gain 1 of 4 and the frames 1 of
                // 1.
                goodRegions[s].of += goodCount;
                goodRegions[s].hit += goodNg;
                goodFrames[s].of += 1;
                goodFrames[s].hit += anyNg ? 1 : 0;
                if (anyNg)
                    misses[s].push_back("false alarm " + f.name + values);
            }
            for (size_t r = 0; r < table.size(); ++r) {
                if (!table[r].takes(f))
                    continue;
                found[s][r].of += 1;
                // An NG away from the defect does not count as finding it.
                found[s][r].hit += defectFound ? 1 : 0;
                if (!defectFound && table[r].goal && s <= 2)
                    misses[s].push_back("missed " + f.name);
            }
        }
    }

    std::printf("scene set seed %llu: %zu frames (1920 x 1080 grey), two templates\n",
                static_cast<unsigned long long>(seed), set.frames().size());
    std::printf("positioning (ShapeMatch, angle %d, offset %d): %.2f ms per frame\n\n", params().p(180),
                params().p(154), 1e3 * positioning / double(set.frames().size()));
    std::printf("%-24s", "");
    for (size_t s = 0; s < n; ++s)
        std::printf(" | %-15s", all[s]->name.c_str());
    std::printf("\n%-24s", "words");
    // Cuts the words to the column width: "75..135, B = trained - 2 %" prints as "75..135, B =
    // tr".
    for (size_t s = 0; s < n; ++s)
        std::printf(" | %-15.15s", all[s]->words.c_str());
    std::printf("\n");
    // The widths 24 and 15 repeat those of the row formats; change them together.
    auto line = [n]() {
        std::printf("%s", std::string(24, '-').c_str());
        for (size_t s = 0; s < n; ++s)
            std::printf("-+-%s", std::string(15, '-').c_str());
        std::printf("\n");
    };
    line();
    auto rates = [n](const char* label, const std::vector<Tally>& tallies) {
        std::printf("%-24s", label);
        for (size_t s = 0; s < n; ++s) {
            char cell[32];
            std::snprintf(cell, sizeof(cell), "%d/%d %.2f%%", tallies[s].hit, tallies[s].of,
                          tallies[s].of ? 100.0 * tallies[s].hit / tallies[s].of : 0.0);
            std::printf(" | %-15s", cell);
        }
        std::printf("\n");
    };
    rates("false alarms: regions", goodRegions);
    rates("false alarms: frames", goodFrames);
    line();
    for (size_t r = 0; r < table.size(); ++r) {
        // 23 characters and the mark fill the same 24 as the other labels.
        std::printf("%-23s%s", table[r].label.c_str(), table[r].goal ? "*" : " ");
        for (size_t s = 0; s < n; ++s) {
            const Tally& t = found[s][r];
            char cell[32];
            // A row that no frame fits shows a dash, which also avoids dividing by zero.
            if (t.of == 0)
                std::snprintf(cell, sizeof(cell), "-");
            else
                std::snprintf(cell, sizeof(cell), "%d/%d %3.0f%%", t.hit, t.of, 100.0 * t.hit / t.of);
            std::printf(" | %-15s", cell);
        }
        std::printf("\n");
    }
    line();
    std::printf("%-24s", "ms per region (Run)");
    for (size_t s = 0; s < n; ++s) {
        const Station& st = *all[s];
        // 2 s over 500 runs with 4 inspected regions give 1.000 ms. The maximum with 1 guards a
        // station that has no inspected region.
        std::printf(" | %-15.3f", st.runs ? 1e3 * st.seconds / double(st.runs) / std::max(1, st.inspected()) : 0.0);
    }
    std::printf("\n\n* must be found. Function codes 2 (ignore), 3 (positioning), 10 (homography mask) are not\n"
                "inspected; 9 (temperature) needs a thermal camera and reads no picture.\n");
    for (size_t s = 0; s < n; ++s)
        if (!misses[s].empty()) {
            std::printf("\n%s:", all[s]->name.c_str());
            for (const std::string& m : misses[s])
                std::printf(" %s;", m.c_str());
            std::printf("\n");
        }
    return 0;
}
