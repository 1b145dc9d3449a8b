#pragma once
// Runs one task per camera on a pool of worker threads sized to the cores
// and waits for all of them. Each camera index goes to exactly one task, so
// a camera's engine and buffers are touched by one thread at a time. While it
// waits, a GUI thread keeps handling its events except user input (timers,
// painting, sockets), so the window stays alive during a long inspection;
// the caller keeps whatever must not run meanwhile from running.

#include <QThreadPool>

#include <functional>
#include <memory>
#include <vector>

class CameraInspectionPool {
public:
    struct Batch;
    // Tasks started together; null when there were none.
    using Started = std::shared_ptr<Batch>;

    // threads <= 0: one thread per core this thread may run on.
    explicit CameraInspectionPool(int threads = 0);
    ~CameraInspectionPool();
    CameraInspectionPool(const CameraInspectionPool&) = delete;
    CameraInspectionPool& operator=(const CameraInspectionPool&) = delete;

    // task(c) for every camera c of the list (no camera twice), each on a
    // worker; returns once every one has ended.
    void runEach(const std::vector<int>& cameras, const std::function<void(int)>& task);
    // The same, but returns at once: the tasks run on while the caller goes
    // on. finished() tells when every one has ended; wait() waits for that
    // as runEach does; waitFor() waits at most ms without handling events
    // and tells whether they have ended.
    Started startEach(const std::vector<int>& cameras, std::function<void(int)> task);
    static bool finished(const Started& batch);
    static void wait(const Started& batch);
    static bool waitFor(const Started& batch, int ms);

    int threads() const { return pool_.maxThreadCount(); }
    // The cores the calling thread may run on (its affinity mask, the CPU
    // quota of its container).
    static int usableCores();

private:
    QThreadPool pool_;
};
