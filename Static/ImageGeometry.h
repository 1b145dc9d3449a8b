#pragma once
// Shifting and turning 8-bit images onto their trained position.

#include <QList>

#include <opencv2/core.hpp>

// dst(y, x) = src(y - dy, x - dx); 0 where that lies outside src. dst gets
// src's size and type (it normally has them already). src and dst may share
// their pixels.
void MoveImage(cv::Mat src, cv::Mat& dst, int dx, int dy);

// Shift by `shift`, then turn by `angle` degrees (positive turns
// counter-clockwise on the screen) about `centre`, bilinear. The shifted
// image is padded to a square of 1.414 x its longer side first, so content
// shifted off the frame can be turned back into it. Pixels from outside src
// are 0; dst gets src's size.
void TransformImage(cv::Mat src, cv::Mat& dst, cv::Point shift, cv::Point centre, double angle);

// Does nothing.
void Threshold(const cv::Mat&, const cv::Mat&, cv::Mat, int, int);

// out = 0.065 f0 + 0.135 f1 + 0.6 f2 + 0.135 f3 + 0.065 f4 (saturating, in the
// frames' size and type). Fewer than five frames, or frames of unequal size
// or type: logged, out unchanged.
void TimeFilter(QList<cv::Mat> frames, cv::Mat& out);
