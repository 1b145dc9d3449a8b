#include "Static/ImageGeometry.h"

#include <QtGlobal>

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// Copies the part of src that stays inside after a shift by (dx, dy) into dst
// (same size and type as src) and zeroes only the strips left uncovered.
void shiftInto(const cv::Mat& src, cv::Mat& dst, int dx, int dy)
{
    const int w = src.cols;
    const int h = src.rows;
    if (dx <= -w || dx >= w || dy <= -h || dy >= h) {
        dst.setTo(0);
        return;
    }
    const int x0 = std::max(0, dx);
    const int y0 = std::max(0, dy);
    const int x1 = std::min(w, w + dx);
    const int y1 = std::min(h, h + dy);
    if (y0 > 0)
        dst.rowRange(0, y0).setTo(0);
    if (y1 < h)
        dst.rowRange(y1, h).setTo(0);
    if (x0 > 0)
        dst(cv::Rect(0, y0, x0, y1 - y0)).setTo(0);
    if (x1 < w)
        dst(cv::Rect(x1, y0, w - x1, y1 - y0)).setTo(0);
    src(cv::Rect(x0 - dx, y0 - dy, x1 - x0, y1 - y0)).copyTo(dst(cv::Rect(x0, y0, x1 - x0, y1 - y0)));
}

bool sharesPixels(const cv::Mat& a, const cv::Mat& b)
{
    return a.datastart && a.datastart == b.datastart;
}

} // namespace

void MoveImage(cv::Mat src, cv::Mat& dst, int dx, int dy)
{
    if (src.empty()) {
        dst.release();
        return;
    }
    if (sharesPixels(src, dst))
        src = src.clone();
    dst.create(src.size(), src.type());
    shiftInto(src, dst, dx, dy);
}

void TransformImage(cv::Mat src, cv::Mat& dst, cv::Point shift, cv::Point centre, double angle)
{
    if (src.empty()) {
        dst.release();
        return;
    }
    if (sharesPixels(src, dst))
        src = src.clone();

    // The shifted image on a zero square of 1.414 x the longer side, src
    // centred in it: content shifted off the frame stays available to the turn.
    const int side = int(std::max(src.rows, src.cols) * 1.414);
    const int left = (side - src.cols) / 2;
    const int top = (side - src.rows) / 2;
    const cv::Size padded(src.cols + 2 * left, src.rows + 2 * top);

    // The square is kept between calls; only the part written last time is
    // cleared again.
    thread_local cv::Mat work;
    thread_local cv::Rect written;
    if (work.size() != padded || work.type() != src.type()) {
        work.create(padded, src.type());
        work.setTo(0);
    } else if (!written.empty()) {
        work(written).setTo(0);
    }
    written = cv::Rect();
    // Equal to MoveImage of the padded image: src lands at (left, top) + shift,
    // cut at the square's edges.
    const int x0 = std::max(0, left + shift.x);
    const int y0 = std::max(0, top + shift.y);
    const int x1 = std::min(padded.width, left + shift.x + src.cols);
    const int y1 = std::min(padded.height, top + shift.y + src.rows);
    if (x0 < x1 && y0 < y1) {
        written = cv::Rect(x0, y0, x1 - x0, y1 - y0);
        src(cv::Rect(x0 - left - shift.x, y0 - top - shift.y, x1 - x0, y1 - y0)).copyTo(work(written));
    }

    // Turn about the centre (in square coordinates). Only the columns and rows
    // up to the far edges of src's window are computed: the warp's result
    // does not depend on the output size, so the window is the same as that
    // of the whole turned square, at about half the work.
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(centre.x + left), float(centre.y + top)), angle, 1.0);
    thread_local cv::Mat turned;
    cv::warpAffine(work, turned, m, cv::Size(left + src.cols, top + src.rows), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar(0));
    turned(cv::Rect(left, top, src.cols, src.rows)).copyTo(dst);
}

void Threshold(const cv::Mat&, const cv::Mat&, cv::Mat, int, int)
{
}

void TimeFilter(QList<cv::Mat> frames, cv::Mat& out)
{
    if (frames.size() < 5) {
        qWarning("TimeFilter: %d frames, five are needed", int(frames.size()));
        return;
    }
    for (int i = 0; i < 5; ++i) {
        if (frames[i].empty() || frames[i].size() != frames[0].size() || frames[i].type() != frames[0].type()) {
            qWarning("TimeFilter: frame %d differs in size or type", i);
            return;
        }
    }
    out = 0.065 * frames[0] + 0.135 * frames[1] + 0.6 * frames[2] + 0.135 * frames[3] + 0.065 * frames[4];
}
