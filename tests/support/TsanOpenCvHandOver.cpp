// Built into the test programs of the ThreadSanitizer build only, beside
// TsanQtLocks.cpp. cv::parallel_for_ runs the stripes of a loop body on
// OpenCV's worker threads (TBB's), which take the work and report its end
// through their own atomics and futexes, unseen by ThreadSanitizer: what
// the caller made before the loop (the body's captured state, the images)
// and what the stripes wrote (the output) would look unordered. The test
// program defines cv::parallel_for_ itself: it runs OpenCV's own (found
// with dlsym(RTLD_NEXT)) on a wrapper of the body that acquires what the
// caller released before the loop, and releases for the caller what each
// stripe did; the caller acquires that when the loop returns.

#include <opencv2/core/utility.hpp>

#include <dlfcn.h>

#include <memory>

extern "C" {
void __tsan_acquire(void* address);
void __tsan_release(void* address);
}

namespace {

class HandedBody : public cv::ParallelLoopBody {
public:
    explicit HandedBody(const cv::ParallelLoopBody& inner) : inner_(inner) {}

    void operator()(const cv::Range& range) const override
    {
        __tsan_acquire(started());
        inner_(range);
        __tsan_release(ended());
    }

    // Two keys inside the wrapper: the start of the loop and its stripes'
    // ends.
    void* started() const { return const_cast<HandedBody*>(this); }
    void* ended() const { return reinterpret_cast<char*>(const_cast<HandedBody*>(this)) + 1; }

private:
    const cv::ParallelLoopBody& inner_;
};

} // namespace

void cv::parallel_for_(const cv::Range& range, const cv::ParallelLoopBody& body, double nstripes)
{
    using Real = void (*)(const cv::Range&, const cv::ParallelLoopBody&, double);
    static const Real real =
        reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_ZN2cv13parallel_for_ERKNS_5RangeERKNS_16ParallelLoopBodyEd"));
    const auto handed = std::make_unique<HandedBody>(body);
    __tsan_release(handed->started());
    real(range, *handed, nstripes);
    __tsan_acquire(handed->ended());
}
