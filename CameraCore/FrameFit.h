#pragma once
// The check every driver's GetImage makes before it copies a frame into the
// caller's buffer: a frame longer than the buffer is refused whole (never
// cut) and the caller's bytes are left alone. A camera that came back at
// another size would be refused at its frame rate, so a refusal is logged
// once for each pair of sizes.

class FrameFit {
public:
    // Whether a frame of `length` bytes fits a buffer of `capacity` bytes.
    bool fits(int length, int capacity);

private:
    int refusedLength_ = -1;
    int refusedCapacity_ = -1;
};
