#pragma once
// The pause of the face worker after a grab that brought no frame, so that a
// face camera that delivers nothing (unplugged, busy, broken) does not keep a
// core spinning: 10 ms after the first failed grab, twice as long after each
// further one, at most 1 s; a grabbed frame starts again from 10 ms.

class GrabBackoff {
public:
    static constexpr int kFirstMs = 10;
    static constexpr int kLongestMs = 1000;

    // A grab failed: the pause to make now (ms).
    int failed();
    // A frame was grabbed.
    void succeeded() { nextMs_ = kFirstMs; }

private:
    int nextMs_ = kFirstMs;
};
