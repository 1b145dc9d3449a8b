#pragma once
// The sentinel's log lines on their way to its standard error, which may be
// a pipe that nobody reads (the monitor's standard error, a paused pager):
// post() never waits on it. The lines wait in a bounded queue (kCapacity
// lines) that a thread of the queue's own writes out; that thread alone
// waits on standard error. A line that finds the queue full is dropped and
// counted; once there is room again a line "N lines dropped" stands where
// they were.
//
// The thread is never joined (it may wait on standard error for ever): the
// queue lives until the process ends, which it does with _exit after
// drain().

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace sentinel {

class LogQueue {
public:
    static constexpr size_t kCapacity = 256;

    // Lines go to `fd`, each after `prefix`.
    LogQueue(int fd, std::string prefix, size_t capacity = kCapacity);
    LogQueue(const LogQueue&) = delete;
    LogQueue& operator=(const LogQueue&) = delete;

    // Queues one line (without its newline); never waits on the descriptor.
    void post(const std::string& line);

    // Waits until every line posted so far is written, at most `ms`; false
    // when some were not.
    bool drain(int ms);

    // Lines dropped so far (reported or not).
    size_t dropped() const;

private:
    void run();
    void write(const std::string& text) const;
    std::string droppedLine(size_t count) const;

    const int fd_;
    const std::string prefix_;
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::deque<std::string> lines_;
    size_t unreported_ = 0; // dropped, not reported yet
    size_t dropped_ = 0;
    bool writing_ = false;  // the thread has a line in hand
};

} // namespace sentinel
