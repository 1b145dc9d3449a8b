#pragma once
// A picture whose pixels stay where they were received: a cv::Mat over bytes
// inside a QByteArray, holding a reference to that array for as long as the
// picture (or any copy of its header) lives, instead of copying the pixels.

#include <QByteArray>

#include <opencv2/core.hpp>

// rows x cols of `type` at `pixels`, which lies inside `owner`. An owner that
// does not own its bytes (QByteArray::fromRawData) gets a private copy first,
// so the picture never outlives its pixels.
cv::Mat matOverBytes(const QByteArray& owner, const char* pixels, int rows, int cols, int type);
