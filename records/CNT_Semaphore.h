#pragma once
// One System V semaphore set of the screen-video share. Semaphore 0 guards
// the shared frame between this program (the writer) and the helper that
// reads it: value 1 free, 0 taken.
//
// Taking the semaphore waits at most a bounded time, so a reader that died
// holding it (or hangs) costs the writer a skipped frame, never its thread.
// Releasing the wrapper leaves the semaphore's value alone: another wrapper
// of the same key may already have reset it for a new share.

class CNT_Semaphore {
public:
    explicit CNT_Semaphore(int key);
    ~CNT_Semaphore() = default;
    CNT_Semaphore(const CNT_Semaphore&) = delete;
    CNT_Semaphore& operator=(const CNT_Semaphore&) = delete;

    // Creates (or opens) the set of n semaphores and sets semaphore 0 to 1;
    // semId takes the id when both succeed. Returns the id, -1 on failure.
    int create_sem(int n);
    // Opens an existing set of the key; returns the id, -1 when there is none.
    int get_sem();

    // Takes semaphore 0, waiting at most timeoutMs; false (nothing taken)
    // on a time-out, an error, or without a set.
    bool P_sem(int timeoutMs = kWaitMs);
    // Gives semaphore 0 back.
    void V_sem();
    // Adds 1 to semaphore 0, undone when this process ends.
    void retInitPV();

    // The value of semaphore 0; -1 without a set.
    int value() const;
    // Removes the set from the system; semId becomes -1.
    bool remove();

    static constexpr int kWaitMs = 200;

    int semKey;
    int semId = -1;
};
