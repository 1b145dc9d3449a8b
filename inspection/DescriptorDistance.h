#pragma once
// Squared Euclidean distances between every row of two float descriptor
// tables (n1 x d and n2 x d, CV_32F) into an n1 x n2 CV_32F table. Uses a
// register-blocked FMA kernel where the processor has AVX2, else OpenCV's
// batchDistance. For SIFT descriptors (whole numbers up to 255) both give
// the exact same values.

#include <opencv2/core.hpp>

void squaredDistances(const cv::Mat& a, const cv::Mat& b, cv::Mat& out);
// The kernel in use: "avx2" or "portable".
const char* squaredDistancesKernel();
