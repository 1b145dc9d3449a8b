/*
 * Carries log lines from callers to a descriptor through a queue and one detached writer thread.
 * post() fills lines_ and signals wake_; run() takes one line at a time and signals written_, on
 * which drain() waits. The queue, the counts and writing_ change only under mutex_, while the
 * write itself runs outside it, so a stalled descriptor holds up the thread and not the callers.
 */
#include "sentinel/LogQueue.h"

#include "sentinel/WriteAll.h"

#include <chrono>
#include <thread>

namespace sentinel {

LogQueue::LogQueue(int fd, std::string prefix, size_t capacity)
    : fd_(fd), prefix_(std::move(prefix)), capacity_(capacity < 2 ? 2 : capacity)
{
    std::thread([this] { run(); }).detach();
}

void LogQueue::post(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The report of lines dropped takes a place of its own, before the line.
    const size_t needed = unreported_ > 0 ? 2 : 1;
    // With a capacity of 256 and drops unreported, 254 queued lines leave room for report and
    // line; at 255 the new line is dropped too.
    if (lines_.size() + needed > capacity_) {
        ++unreported_;
        ++dropped_;
        return;
    }
    if (unreported_ > 0) {
        lines_.push_back(droppedLine(unreported_));
        unreported_ = 0;
    }
    lines_.push_back(prefix_ + line + "\n");
    wake_.notify_one();
}

bool LogQueue::drain(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return written_.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return lines_.empty() && unreported_ == 0 && !writing_; });
}

size_t LogQueue::dropped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

std::string LogQueue::droppedLine(size_t count) const
{
    return prefix_ + std::to_string(count) + " lines dropped (standard error did not take them)\n";
}

void LogQueue::run()
{
    for (;;) {
        std::string text;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            writing_ = false;
            written_.notify_all();
            wake_.wait(lock, [this] { return !lines_.empty() || unreported_ > 0; });
            if (!lines_.empty()) {
                text = std::move(lines_.front());
                lines_.pop_front();
            } else {
                // Dropped lines and nothing after them: reported now that
                // the queue is empty.
                text = droppedLine(unreported_);
                unreported_ = 0;
            }
            // Set under the same lock that popped the line, or drain() could find the queue empty
            // before that line was written.
            writing_ = true;
        }
        write(text);
    }
}

void LogQueue::write(const std::string& text) const
{
    writeAll(fd_, text.data(), text.size());
}

} // namespace sentinel
