#pragma once
// A guard for tests that hand a FIFO to code which must never open it:
// should the test still be running after a bound that only catches a hang,
// the FIFO is opened for writing and closed again, once, so that a reader
// blocked on it reads its end and the test goes on to fail (rescued()).

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

class FifoRescue {
public:
    explicit FifoRescue(const QString& path) : path_(QFile::encodeName(path)), thread_([this] { run(); }) {}
    ~FifoRescue()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    bool rescued() const { return rescued_; }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::seconds(90), [this] { return done_; }))
            return;
        while (!done_) {
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                rescued_ = true;
                return;
            }
            wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; });
        }
    }

    const QByteArray path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> rescued_{false};
    std::thread thread_;
};

