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
        if (push(edge))
            result |= EdgeQueued;
        if (edge.holdsClamp)
            result |= ClampEdge;
    }
    return result;
}

bool InputEdgeQueue::push(const InputEdge& edge)
{
    if (count_ == kCapacity) {
        // The newest is dropped, so the order of the kept ones stays; a
        // dropped mould opening still holds the clamp.
        ++dropped_;
        lastDropped_ = edge.input;
        overflowHold_ = overflowHold_ || edge.holdsClamp;
        return false;
    }
    ring_[size_t((head_ + count_) % kCapacity)] = edge;
    ++count_;
    return true;
}

int InputEdgeQueue::takeDropped(int* lastInput)
{
    const int n = dropped_;
    if (lastInput)
        *lastInput = lastDropped_;
    dropped_ = 0;
    return n;
}

InputEdge InputEdgeQueue::take()
{
    if (count_ == 0)
        return {};
    const InputEdge edge = ring_[size_t(head_)];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    if (count_ == 0)
        overflowHold_ = false;
    return edge;
}

void InputEdgeQueue::clear()
{
    head_ = 0;
    count_ = 0;
    overflowHold_ = false;
}

bool InputEdgeQueue::waiting(int input) const
{
    if (input < 0 || input >= kInputs)
        return false;
    if (activeSince_[size_t(input)] >= 0)
        return true;
    for (int n = 0; n < count_; ++n) {
        if (ring_[size_t((head_ + n) % kCapacity)].input == input)
            return true;
    }
    return false;
}

bool InputEdgeQueue::holdsClamp() const
{
    if (overflowHold_)
        return true;
    for (int n = 0; n < count_; ++n) {
        if (ring_[size_t((head_ + n) % kCapacity)].holdsClamp)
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
