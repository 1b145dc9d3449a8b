/*
 * Computes a table of squared distances between the rows of two matrices. squaredDistances checks
 * the input and picks the kernel. The fast path, blocked, repacks b into panels of 16 columns,
 * computes the squared norms of all rows and lets threads work through a in blocks of 6 rows. Each
 * distance then comes from two norms and one dot product, so the inner loop only multiplies and
 * adds.
 */
#include "inspection/DescriptorDistance.h"

#include <algorithm>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MM_HAVE_AVX2_KERNEL 1
#endif

namespace {

bool avx2Available()
{
#ifdef MM_HAVE_AVX2_KERNEL
    // The static keeps the answer, so the processor is asked once. Both features are needed
    // because panelDots also uses FMA.
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
#else
    return false;
#endif
}

#ifdef MM_HAVE_AVX2_KERNEL
// 6 rows x 2 registers make 12 accumulators; with two panel registers and one broadcast value that
// is 15 of the 16 AVX registers.
constexpr int kRows = 6;  // query rows per block
constexpr int kCols = 16; // table columns per panel (two 8-float registers)

// Dot products of kRows query rows with one panel of kCols columns; the
// panel holds the columns' values dimension by dimension.
__attribute__((target("avx2,fma"))) void panelDots(const float* const* rows, const float* panel, int dims,
                                                   float (*dots)[kCols])
{
    __m256 acc[kRows][2];
    for (int r = 0; r < kRows; ++r)
        acc[r][0] = acc[r][1] = _mm256_setzero_ps();
    for (int k = 0; k < dims; ++k) {
        const __m256 b0 = _mm256_loadu_ps(panel + k * kCols);
        const __m256 b1 = _mm256_loadu_ps(panel + k * kCols + 8);
        for (int r = 0; r < kRows; ++r) {
            const __m256 a = _mm256_broadcast_ss(rows[r] + k);
            acc[r][0] = _mm256_fmadd_ps(a, b0, acc[r][0]);
            acc[r][1] = _mm256_fmadd_ps(a, b1, acc[r][1]);
        }
    }
    for (int r = 0; r < kRows; ++r) {
        _mm256_storeu_ps(dots[r], acc[r][0]);
        _mm256_storeu_ps(dots[r] + 8, acc[r][1]);
    }
}

class BlockedDistances : public cv::ParallelLoopBody {
public:
    BlockedDistances(const cv::Mat& a, const std::vector<float>& panels, const std::vector<float>& normA,
                     const std::vector<float>& normB, int n2, cv::Mat& out)
        : a_(a), panels_(panels), normA_(normA), normB_(normB), n2_(n2), out_(out)
    {
    }

    void operator()(const cv::Range& blocks) const override
    {
        const int n1 = a_.rows, dims = a_.cols;
        const int panelsCount = (n2_ + kCols - 1) / kCols;
        const std::vector<float> zero(size_t(dims), 0.0f);
        float dots[kRows][kCols];
        for (int blk = blocks.start; blk < blocks.end; ++blk) {
            const int i0 = blk * kRows;
            const float* rows[kRows];
            // The last block may be short: 7 rows make 2 blocks, the second holding row 6 and five
            // rows of zeros whose results are not stored.
            for (int r = 0; r < kRows; ++r)
                rows[r] = i0 + r < n1 ? a_.ptr<float>(i0 + r) : zero.data();
            for (int p = 0; p < panelsCount; ++p) {
                panelDots(rows, panels_.data() + size_t(p) * size_t(dims) * kCols, dims, dots);
                for (int r = 0; r < kRows && i0 + r < n1; ++r) {
                    float* o = out_.ptr<float>(i0 + r);
                    const float na = normA_[size_t(i0 + r)];
                    for (int c = 0; c < kCols && p * kCols + c < n2_; ++c) {
                        const int j = p * kCols + c;
                        // |a - b|^2 = |a|^2 + |b|^2 - 2ab. Rounding can push a result near zero
                        // below 0, so it is cut off there.
                        o[j] = std::max(0.0f, na + normB_[size_t(j)] - 2.0f * dots[r][c]);
                    }
                }
            }
        }
    }

private:
    // References, not copies: the tables belong to blocked or its caller and outlive the
    // parallel_for_ call.
    const cv::Mat& a_;
    const std::vector<float>& panels_;
    const std::vector<float>& normA_;
    const std::vector<float>& normB_;
    int n2_;
    cv::Mat& out_;
};

void blocked(const cv::Mat& a, const cv::Mat& b, cv::Mat& out)
{
    const int n1 = a.rows, n2 = b.rows, dims = a.cols;
    const int panelsCount = (n2 + kCols - 1) / kCols;
    std::vector<float> panels(size_t(panelsCount) * size_t(dims) * kCols, 0.0f);
    std::vector<float> normB(static_cast<size_t>(n2)), normA(static_cast<size_t>(n1));
    for (int j = 0; j < n2; ++j) {
        const float* row = b.ptr<float>(j);
        // Row j of b becomes lane j % 16 of panel j / 16: row 35 goes to panel 2, lane 3, with
        // value k at k * 16 + 3. Unfilled lanes of the last panel stay 0.
        float* panel = panels.data() + size_t(j / kCols) * size_t(dims) * kCols;
        double n = 0;
        for (int k = 0; k < dims; ++k) {
            panel[k * kCols + j % kCols] = row[k];
            n += double(row[k]) * row[k];
        }
        // For 128 whole values up to 255 the norm is at most 128 x 255^2 = 8323200. Even the sum
        // of two stays below 2^24, so float holds it exactly.
        normB[size_t(j)] = float(n);
    }
    for (int i = 0; i < n1; ++i) {
        const float* row = a.ptr<float>(i);
        double n = 0;
        for (int k = 0; k < dims; ++k)
            n += double(row[k]) * row[k];
        normA[size_t(i)] = float(n);
    }
    // The table must have its size before the threads start. Each block writes only its own rows,
    // so no lock is needed.
    out.create(n1, n2, CV_32F);
    cv::parallel_for_(cv::Range(0, (n1 + kRows - 1) / kRows), BlockedDistances(a, panels, normA, normB, n2, out));
}
#endif

} // namespace

void squaredDistances(const cv::Mat& a, const cv::Mat& b, cv::Mat& out)
{
    // Input that does not fit leaves out empty instead of holding an older result.
    if (a.empty() || b.empty() || a.cols != b.cols || a.type() != CV_32F || b.type() != CV_32F) {
        out.release();
        return;
    }
#ifdef MM_HAVE_AVX2_KERNEL
    // The check must guard this call: panelDots uses instructions that a processor without AVX2
    // cannot run.
    if (avx2Available()) {
        blocked(a, b, out);
        return;
    }
#endif
    cv::batchDistance(a, b, out, CV_32F, cv::noArray(), cv::NORM_L2SQR);
}

const char* squaredDistancesKernel()
{
    return avx2Available() ? "avx2" : "portable";
}
