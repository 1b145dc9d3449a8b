// The confirmed input edges between the IO thread and the cycle: the
// confirmation over the IO thread's samples, polarity and the input-3 copy,
// the order kept across inputs, the clamp hold of a mould opening, what a
// full queue keeps and what a silence of the board drops.

#include "mainwindow/InputEdgeQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// (time ms, raw input word) samples, as the IO thread takes them.
using Samples = std::vector<std::pair<qint64, int>>;

std::vector<std::pair<int, qint64>> edgesOf(InputEdgeQueue& q)
{
    std::vector<std::pair<int, qint64>> edges;
    while (!q.empty()) {
        const InputEdge e = q.take();
        edges.emplace_back(e.input, e.atMs);
    }
    return edges;
}

struct Case {
    const char* name;
    InputEdgeSettings settings;
    Samples samples;
    std::vector<std::pair<int, qint64>> edges;   // (input, confirmed at)
};

InputEdgeSettings confirm(qint64 ms)
{
    InputEdgeSettings s;
    s.confirmMs = ms;
    return s;
}

InputEdgeSettings inverted(int bits)
{
    InputEdgeSettings s;
    s.inverted = bits;
    return s;
}

InputEdgeSettings copy3(int from)
{
    InputEdgeSettings s;
    s.input3CopyOf = from;
    return s;
}

TEST(InputEdgeQueueTest, ConfirmsOverItsOwnSamplesInOrder)
{
    const std::vector<Case> cases = {
        {"no confirmation: the first sample counts", confirm(0), {{0, 0}, {5, 1}, {10, 1}, {15, 0}}, {{0, 5}}},
        {"held for the confirmation time", confirm(300), {{0, 0}, {5, 1}, {100, 1}, {305, 1}, {400, 1}}, {{0, 305}}},
        {"a 0.9 s opening with 0.3 s confirmation, however few samples",
         confirm(300), {{0, 1}, {900, 1}, {901, 0}}, {{0, 900}}},
        {"shorter than the confirmation: nothing", confirm(300), {{0, 1}, {200, 1}, {250, 0}, {400, 0}}, {}},
        {"a drop in between starts the time again", confirm(300),
         {{0, 1}, {200, 0}, {210, 1}, {400, 1}, {510, 1}}, {{0, 510}}},
        {"one edge per activation", confirm(0), {{0, 1}, {5, 1}, {10, 0}, {15, 1}}, {{0, 0}, {0, 15}}},
        {"inverted input: active at raw level 0", inverted(1 << 2), {{0, 0x4}, {5, 0}, {10, 0x4}}, {{2, 5}}},
        {"input 3 a copy of input 1", copy3(1), {{0, 0}, {5, 0x2}}, {{1, 5}, {3, 5}}},
        {"order across inputs kept", confirm(100),
         {{0, 0x4}, {50, 0x5}, {100, 0x5}, {150, 0x1}, {160, 0x5}, {260, 0x5}}, {{2, 100}, {0, 150}, {2, 260}}},
        {"inputs 8 and 9 are no cycle inputs", confirm(0), {{0, 0x300}}, {}},
    };
    for (const Case& c : cases) {
        InputEdgeQueue q;
        q.configure(c.settings);
        for (const auto& [at, word] : c.samples)
            q.sample(word, at);
        EXPECT_EQ(edgesOf(q), c.edges) << c.name;
    }
}

TEST(InputEdgeQueueTest, PolarityChangeMakesNoEdge)
{
    InputEdgeQueue q;
    q.sample(0x1, 0);
    (void)q.take();
    q.configure(inverted(0x6));
    q.sample(0x1, 5);
    EXPECT_TRUE(q.empty()) << "inputs 1 and 2 were active under the new polarity before as well";
}

TEST(InputEdgeQueueTest, MouldOpeningHoldsTheClampUntilTaken)
{
    InputEdgeSettings s;
    s.clampInputs = 1 << 0;
    s.confirmMs = 300;
    s.clampSet = 0x1;
    InputEdgeQueue q;
    q.configure(s);
    EXPECT_EQ(q.sample(0x1, 0), InputEdgeQueue::Nothing);
    EXPECT_FALSE(q.holdsClamp()) << "not before it is confirmed";
    EXPECT_TRUE(q.waiting(0)) << "being confirmed";
    EXPECT_EQ(q.sample(0x5, 300), InputEdgeQueue::EdgeQueued | InputEdgeQueue::ClampEdge);
    EXPECT_TRUE(q.holdsClamp());
    EXPECT_EQ(q.applyHold(0x6), 0x7);
    EXPECT_EQ(q.sample(0x5, 600), InputEdgeQueue::EdgeQueued) << "input 2 holds nothing";
    EXPECT_EQ(q.take().input, 0);
    EXPECT_FALSE(q.holdsClamp()) << "the cycle has it";
    EXPECT_EQ(q.applyHold(0x6), 0x6);

    // An inverted output 0 with output 3 mirroring it: on is level 0 on both.
    s.clampSet = 0;
    s.clampClear = 0x9;
    q.configure(s);
    q.sample(0, 700);
    q.sample(0x1, 1000);
    q.sample(0x1, 1300);
    EXPECT_EQ(q.applyHold(0xF), 0x6);
}

// Inputs in the order of their edges, and how often a run of them repeats.
std::vector<int> times(std::initializer_list<int> run, int n)
{
    std::vector<int> all;
    for (int i = 0; i < n; ++i)
        all.insert(all.end(), run);
    return all;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Mould openings (input 0, holding the clamp) and the mould check's trigger
// (input 2) are vital; the others are spare.
InputEdgeSettings mouldInputs()
{
    InputEdgeSettings s;
    s.clampInputs = 1 << 0;
    s.vitalInputs = (1 << 0) | (1 << 2);
    s.clampSet = 0x1;
    return s;
}

// One rise and fall of each input in turn, 5 ms apart.
void edges(InputEdgeQueue& q, const std::vector<int>& inputs, qint64& t)
{
    for (int input : inputs) {
        q.sample(1 << input, t += 5);
        q.sample(0, t += 5);
    }
}

std::vector<int> inputsOf(InputEdgeQueue& q)
{
    std::vector<int> inputs;
    while (!q.empty())
        inputs.push_back(q.take().input);
    return inputs;
}

// A full queue makes room for the edges the mould depends on: a repeat of
// the newest edge merges into it, a repeated spare edge goes first, then two
// edges of one input next to each other merge, then a spare edge goes for a
// vital one. A vital edge is lost only when none of that is left.
TEST(InputEdgeQueueTest, FullQueueKeepsTheMouldEdges)
{
    struct FullCase {
        const char* name;
        std::vector<int> in;
        std::vector<int> queued;
        int merged;
        int dropped;
        int lost;
    };
    const int n = InputEdgeQueue::kCapacity;
    const std::vector<FullCase> cases = {
        {"a spare input's edges fill it, then the mould opens", times({5}, n + 3) + times({0}, 1),
         times({5}, n - 1) + times({0}, 1), 4, 0, 0},
        {"two spare inputs in turn, then the mould opens", times({5, 6}, n / 2) + times({0}, 1),
         times({5, 6}, n / 2 - 1) + times({5, 0}, 1), 1, 0, 0},
        {"a spare edge among mould edges goes for the trigger",
         times({5}, 1) + times({0, 2}, n / 2 - 1) + times({0}, 1) + times({2}, 1),
         times({0, 2}, n / 2), 0, 1, 0},
        {"the trigger repeated, then the mould opens", times({2}, n) + times({0}, 1), times({2}, n - 1) + times({0}, 1),
         1, 0, 0},
        {"mould edges only, then a spare edge: dropped, nothing lost", times({0, 2}, n / 2) + times({5}, 1),
         times({0, 2}, n / 2), 0, 1, 0},
        {"mould edges only, none repeated: the opening is lost", times({0, 2}, n / 2) + times({0}, 1),
         times({0, 2}, n / 2), 0, 0, 1},
    };
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.name);
        InputEdgeQueue q;
        q.configure(mouldInputs());
        qint64 t = 0;
        edges(q, c.in, t);
        const InputEdgeQueue::Overflow overflow = q.takeOverflow();
        EXPECT_EQ(overflow.merged, c.merged);
        EXPECT_EQ(overflow.dropped, c.dropped);
        EXPECT_EQ(overflow.lost, c.lost);
        EXPECT_EQ(q.takeOverflow().merged + q.takeOverflow().lost, 0) << "reported once";
        int input = -1;
        EXPECT_EQ(q.takeLost(&input), c.lost);
        EXPECT_EQ(input, c.lost > 0 ? 0 : -1);
        EXPECT_EQ(inputsOf(q), c.queued);
    }
}

// A silence of the board marks a fence: a silence the cycle learns of late
// drops the edges before it only, and a full queue never merges an edge
// from after it into one from before it (the drop would take it along).
TEST(InputEdgeQueueTest, EdgesAfterASilencesFenceOutliveItsDrop)
{
    struct FenceCase {
        const char* name;
        std::vector<int> before; // edges before the silence
        std::vector<int> after;  // edges after the board answered again
        std::vector<int> kept;   // what the drop of the edges before the silence leaves
        int lost;
    };
    const int n = InputEdgeQueue::kCapacity;
    const std::vector<FenceCase> cases = {
        {"room to spare", {0, 2, 5}, {0, 5}, {0, 5}, 0},
        {"full, an opening last, then an opening", times({2}, n - 1) + times({0}, 1), {0}, {0}, 0},
        {"an opening on each side of the fence fill it, then a trigger", times({0, 2}, n / 2 - 1) + times({0}, 1),
         {0, 2}, {0}, 1},
    };
    for (const FenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        InputEdgeQueue q;
        q.configure(mouldInputs());
        qint64 t = 0;
        edges(q, c.before, t);
        const uint32_t fence = q.fence();
        edges(q, c.after, t);
        q.clearBefore(fence);
        EXPECT_EQ(q.holdsClamp(), c.lost > 0 || !c.kept.empty());
        EXPECT_EQ(q.takeLost(nullptr), c.lost);
        EXPECT_EQ(inputsOf(q), c.kept);
    }
}

// A lost vital edge holds the clamp, whatever the queue holds, until the
// cycle has taken the report; a loss while the queue is cleared stays.
TEST(InputEdgeQueueTest, LostEdgeHoldsTheClampUntilReported)
{
    InputEdgeSettings s = mouldInputs();
    s.clampInputs = 0; // the cycle start would not switch it on (pulse mode, the interlock lead)
    InputEdgeQueue q;
    q.configure(s);
    qint64 t = 0;
    edges(q, times({0, 2}, InputEdgeQueue::kCapacity / 2), t);
    EXPECT_FALSE(q.holdsClamp());
    EXPECT_EQ(q.sample(0x1, t += 5), InputEdgeQueue::ClampEdge) << "lost: the next word holds the clamp";
    q.sample(0, t += 5);
    EXPECT_TRUE(q.holdsClamp());
    EXPECT_EQ(q.applyHold(0x6), 0x7);
    q.clear();
    EXPECT_TRUE(q.holdsClamp()) << "detection stopped: the loss is still to be answered";
    int input = -1;
    EXPECT_EQ(q.takeLost(&input), 1);
    EXPECT_EQ(input, 0);
    EXPECT_FALSE(q.holdsClamp());
    EXPECT_EQ(q.takeLost(nullptr), 0) << "reported once";
}

} // namespace
