#pragma once
// The grab thread of the drivers that pull frames from their device: after a
// start delay it runs one grab pass after another, with a pause after each,
// for as long as its running flag is set. Clearing the flag ends the loop
// after the pass in progress (the waits end at once).

#include <QThread>

#include <atomic>
#include <functional>

class CameraGrabThread : public QThread {
public:
    static constexpr int kStartDelayMs = 300;
    static constexpr int kPassPauseMs = 50;

    // pass: one grab pass, run on the thread.
    explicit CameraGrabThread(std::function<void()> pass, QObject* parent = nullptr);
    ~CameraGrabThread() override;

    std::atomic<bool> running{false};

    // Clears the running flag and waits until the loop has ended.
    void stopAndWait();

protected:
    void run() override;

private:
    // Sleeps ms in short slices; false when the running flag went off.
    bool pause(int ms) const;

    std::function<void()> pass_;
};
