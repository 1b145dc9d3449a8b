#include "mainwindow/InputEdgeQueue.h"

int InputEdgeQueue::logical(int raw) const
{
    int word = raw;
    const int copy = settings_.input3CopyOf;
    if (copy >= 0 && copy < 3)
        word = (word & ~0x8) | (((word >> copy) & 1) << 3);
    return (word ^ settings_.inverted) & ((1 << kInputs) - 1);
}

int InputEdgeQueue::sample(int rawWord, qint64 nowMs)
{
    // Both levels under the settings of now: a changed polarity makes no edge.
    const int was = logical(lastRaw_);
    const int is = logical(rawWord);
    lastRaw_ = rawWord;
    int result = Nothing;
    for (int j = 0; j < kInputs; ++j) {
        const int bit = 1 << j;
        if ((is & bit) == 0) {
            activeSince_[size_t(j)] = -1; // fell before it was confirmed
            continue;
        }
        if ((was & bit) == 0)
            activeSince_[size_t(j)] = nowMs;
        const qint64 since = activeSince_[size_t(j)];
        if (since < 0 || nowMs - since < settings_.confirmMs)
            continue;
        activeSince_[size_t(j)] = -1; // one edge per activation
        InputEdge edge;
        edge.input = j;
        edge.atMs = nowMs;
        edge.holdsClamp = (settings_.clampInputs & bit) != 0;
        const int lost = lostReport_;
        if (push(edge))
            result |= EdgeQueued;
        // A lost vital edge holds the clamp from the next word on, like a
        // mould opening.
        if (edge.holdsClamp || lostReport_ != lost)
            result |= ClampEdge;
    }
    return result;
}

void InputEdgeQueue::removeAt(int n)
{
    for (int i = n; i + 1 < count_; ++i)
        at(i) = at(i + 1);
    --count_;
}

void InputEdgeQueue::append(const InputEdge& edge)
{
    InputEdge& slot = at(count_++);
    slot = edge;
    slot.number = queued_++;
}

bool InputEdgeQueue::push(const InputEdge& edge)
{
    if (count_ < kCapacity) {
        append(edge);
        return true;
    }
    // Full. An edge right after one of its own input acts as that one does:
    // they are one event (not across a silence of the board).
    InputEdge& newest = at(count_ - 1);
    if (newest.input == edge.input && !before(newest, fence_)) {
        newest.holdsClamp = newest.holdsClamp || edge.holdsClamp;
        ++overflow_.merged;
        return true;
    }
    const auto queuedBefore = [this](int input, int n) {
        for (int i = 0; i < n; ++i) {
            if (at(i).input == input)
                return true;
        }
        return false;
    };
    // Room from a repeated edge of an input that is not vital (its first
    // edge stays), then from two edges of one input next to each other (the
    // later one goes, its clamp hold passes to the earlier one).
    for (int n = count_ - 1; n > 0; --n) {
        const InputEdge& e = at(n);
        if (!vital(e.input) && !e.holdsClamp && queuedBefore(e.input, n)) {
            removeAt(n);
            ++overflow_.merged;
            append(edge);
            return true;
        }
    }
    for (int n = count_ - 1; n > 0; --n) {
        if (at(n).input == at(n - 1).input && sameSide(at(n), at(n - 1))) {
            at(n - 1).holdsClamp = at(n - 1).holdsClamp || at(n).holdsClamp;
            removeAt(n);
            ++overflow_.merged;
            append(edge);
            return true;
        }
    }
    if (!vital(edge.input)) {
        // Its input has an edge queued already, or it is dropped.
        if (queuedBefore(edge.input, count_)) {
            ++overflow_.merged;
        } else {
            ++overflow_.dropped;
            overflow_.lastDropped = edge.input;
        }
        return false;
    }
    // A vital edge: the newest edge of another input goes.
    for (int n = count_ - 1; n >= 0; --n) {
        const InputEdge& e = at(n);
        if (!vital(e.input) && !e.holdsClamp) {
            ++overflow_.dropped;
            overflow_.lastDropped = e.input;
            removeAt(n);
            append(edge);
            return true;
        }
    }
    // Every queued edge is vital and none repeats another: this one is lost.
    ++overflow_.lost;
    overflow_.lastLost = edge.input;
    ++lostReport_;
    lostReportInput_ = edge.input;
    return false;
}

InputEdgeQueue::Overflow InputEdgeQueue::takeOverflow()
{
    const Overflow taken = overflow_;
    overflow_ = Overflow();
    return taken;
}

int InputEdgeQueue::takeLost(int* lastInput)
{
    const int n = lostReport_;
    if (lastInput)
        *lastInput = lostReportInput_;
    lostReport_ = 0;
    lostReportInput_ = -1;
    return n;
}

void InputEdgeQueue::reportStop(qint64 gapMs)
{
    ++stopReport_;
    stopReportMs_ = qMax(stopReportMs_, gapMs);
}

int InputEdgeQueue::takeStops(qint64* longestMs)
{
    const int n = stopReport_;
    if (longestMs)
        *longestMs = stopReportMs_;
    stopReport_ = 0;
    stopReportMs_ = 0;
    return n;
}

InputEdge InputEdgeQueue::take()
{
    if (count_ == 0)
        return {};
    const InputEdge edge = ring_[size_t(head_)];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return edge;
}

void InputEdgeQueue::clear()
{
    head_ = 0;
    count_ = 0;
}

uint32_t InputEdgeQueue::fence()
{
    fence_ = queued_;
    return fence_;
}

void InputEdgeQueue::clearBefore(uint32_t mark)
{
    // The queue keeps the order of the numbers.
    while (count_ > 0 && before(front(), mark))
        take();
}

bool InputEdgeQueue::waiting(int input) const
{
    if (input < 0 || input >= kInputs)
        return false;
    if (activeSince_[size_t(input)] >= 0)
        return true;
    for (int n = 0; n < count_; ++n) {
        if (at(n).input == input)
            return true;
    }
    return false;
}

bool InputEdgeQueue::holdsClamp() const
{
    if (lostReport_ > 0 || stopReport_ > 0)
        return true;
    for (int n = 0; n < count_; ++n) {
        if (at(n).holdsClamp)
            return true;
    }
    return false;
}

int InputEdgeQueue::applyHold(int word) const
{
    if (!holdsClamp())
        return word;
    return (word | settings_.clampSet) & ~settings_.clampClear;
}

void InputEdgeQueue::reset()
{
    *this = InputEdgeQueue();
}
