#include "inspection/PolygonMask.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace {

// Exact even-odd test of pixel (x, y) against the edges that reach its row;
// a pixel on an edge is outside.
bool strictlyInside(int x, int y, const std::vector<cv::Point>& pts, const int* edges, int edgeCount)
{
    const int n = int(pts.size());
    bool inside = false;
    for (int e = 0; e < edgeCount; ++e) {
        const cv::Point& a = pts[size_t(edges[e])];
        const cv::Point& b = pts[size_t((edges[e] + 1) % n)];
        const qint64 cross = qint64(b.x - a.x) * (y - a.y) - qint64(x - a.x) * (b.y - a.y);
        if (cross == 0 && x >= std::min(a.x, b.x) && x <= std::max(a.x, b.x) && y >= std::min(a.y, b.y)
            && y <= std::max(a.y, b.y))
            return false;
        // The edge crosses the row (half-open in y) right of the pixel.
        if ((a.y <= y) != (b.y <= y) && (cross > 0) == (b.y > a.y))
            inside = !inside;
    }
    return inside;
}

} // namespace

cv::Mat PolygonMask(const QPoint* pts, int n, const QRect& box)
{
    const int w = box.width();
    const int h = box.height();
    if (w <= 0 || h <= 0)
        return cv::Mat(0, 0, CV_8UC1);
    cv::Mat mask = cv::Mat::zeros(h, w, CV_8UC1);
    if (!pts || n <= 0)
        return mask;

    std::vector<cv::Point> local(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        local[size_t(i)] = cv::Point(pts[i].x() - box.left(), pts[i].y() - box.top());
    const std::vector<std::vector<cv::Point>> outline{local};

    // Bulk: the filled polygon without its drawn outline.
    cv::fillPoly(mask, outline, cv::Scalar(255), cv::LINE_8);
    cv::polylines(mask, outline, true, cv::Scalar(0), 1, cv::LINE_8);

    // Scan conversion and the drawn outline can be off by up to a pixel from
    // the true outline; every pixel near it is decided by the exact test.
    cv::Mat band = cv::Mat::zeros(h, w, CV_8UC1);
    cv::polylines(band, outline, true, cv::Scalar(255), 1, cv::LINE_8);
    cv::dilate(band, band, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));

    // Edges by row: rowStart[y] .. rowStart[y + 1] index the edges whose y
    // range holds row y.
    std::vector<int> rowStart(size_t(h) + 1, 0);
    auto rowsOf = [&](int e, int& lo, int& hi) {
        const cv::Point& a = local[size_t(e)];
        const cv::Point& b = local[size_t((e + 1) % n)];
        lo = std::max(0, std::min(a.y, b.y));
        hi = std::min(h - 1, std::max(a.y, b.y));
    };
    for (int e = 0; e < n; ++e) {
        int lo, hi;
        rowsOf(e, lo, hi);
        for (int y = lo; y <= hi; ++y)
            ++rowStart[size_t(y) + 1];
    }
    for (int y = 0; y < h; ++y)
        rowStart[size_t(y) + 1] += rowStart[size_t(y)];
    std::vector<int> rowEdges(static_cast<size_t>(rowStart[size_t(h)]));
    std::vector<int> fillAt(rowStart.begin(), rowStart.end() - 1);
    for (int e = 0; e < n; ++e) {
        int lo, hi;
        rowsOf(e, lo, hi);
        for (int y = lo; y <= hi; ++y)
            rowEdges[size_t(fillAt[size_t(y)]++)] = e;
    }

    for (int y = 0; y < h; ++y) {
        const uchar* near = band.ptr<uchar>(y);
        uchar* out = mask.ptr<uchar>(y);
        const int* edges = rowEdges.data() + rowStart[size_t(y)];
        const int edgeCount = rowStart[size_t(y) + 1] - rowStart[size_t(y)];
        for (int x = 0; x < w; ++x) {
            if (near[x])
                out[x] = strictlyInside(x, y, local, edges, edgeCount) ? 255 : 0;
        }
    }
    return mask;
}
