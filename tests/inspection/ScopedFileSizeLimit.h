#pragma once
// A full disk played by the file size limit, for one scope: a write past
// `bytes` fails (EFBIG) instead of ending the process with SIGXFSZ. The limit
// and the signal's handling are put back when the object goes.

#include <csignal>

#include <sys/resource.h>

class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &old_) != 0)
            return;
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old_;
        small.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~ScopedFileSizeLimit() { lift(); }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    // Whether the limit holds now.
    bool active() const { return active_; }
    // Puts the old limit and signal handling back (at once, before the scope ends).
    void lift()
    {
        if (previousSignal_ == SIG_ERR)
            return;
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previousSignal_);
        previousSignal_ = SIG_ERR;
        active_ = false;
    }

private:
    struct rlimit old_ {};
    void (*previousSignal_)(int) = SIG_ERR;
    bool active_ = false;
};
