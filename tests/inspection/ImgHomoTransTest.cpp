/*
 * Checks the alignment of a live picture to a learnt template and the matching beneath it.
 * setTemplate stores the features of the template, limited by a mask and taken at a reduced scale;
 * transImageHomo then finds those of the live picture, matches them and writes the aligned
 * picture, leaving the homography and live features to be read afterwards. The live pictures are
 * mostly made by warping a textured scene with a known matrix, so the result can be checked
 * against the truth. The distance kernel and the exact matcher are held against OpenCV's own
 * exhaustive functions.
 */
#include "inspection/BestOf2NearestExact.h"
#include "inspection/DescriptorDistance.h"
#include "inspection/ImgHomoTrans.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <set>

#include <gtest/gtest.h>

namespace {

// A richly textured scene, as SIFT needs it.
cv::Mat texturedScene(int w, int h)
{
    cv::Mat img(h, w, CV_8UC1, cv::Scalar(100));
    // The fixed seed gives the same scene on every call with the same size, so template and live
    // picture can be built from it and failures repeat.
    cv::RNG rng(777);
    for (int k = 0; k < 400; ++k) {
        cv::Point c(rng.uniform(0, w), rng.uniform(0, h));
        if (k % 2)
            cv::circle(img, c, rng.uniform(4, 30), cv::Scalar(rng.uniform(0, 256)), cv::FILLED, cv::LINE_AA);
        else
            cv::rectangle(img, c, c + cv::Point(rng.uniform(5, 50), rng.uniform(5, 50)),
                          cv::Scalar(rng.uniform(0, 256)), cv::FILLED, cv::LINE_AA);
    }
    cv::GaussianBlur(img, img, cv::Size(3, 3), 1.0);
    return img;
}

// Maps a point through a homography, including the division by the third component. h must be a
// 3x3 CV_64F matrix; a 2x3 affine one would be read past its last row.
cv::Point2d apply(const cv::Mat& h, cv::Point2d p)
{
    const double x = h.at<double>(0, 0) * p.x + h.at<double>(0, 1) * p.y + h.at<double>(0, 2);
    const double y = h.at<double>(1, 0) * p.x + h.at<double>(1, 1) * p.y + h.at<double>(1, 2);
    const double z = h.at<double>(2, 0) * p.x + h.at<double>(2, 1) * p.y + h.at<double>(2, 2);
    return {x / z, y / z};
}

} // namespace

TEST(ImgHomoTransTest, WorkScaleKeepsFeatureWorkNearHalfAMegapixel)
{
    struct Case { int w, h; double scale; };
    // The expected scales fit the root of 500000 / (w * h), held at 1 for smaller pictures: 1280 x
    // 1024 has 1310720 pixels, which gives 0.6176, while 640 x 480 has only 307200 and is not
    // enlarged.
    for (const Case c : {Case{1280, 1024, 0.6176}, Case{640, 480, 1.0}, Case{1920, 1080, 0.4910}}) {
        ImgHomoTrans t;
        t.setTemplate(cv::Mat(c.h, c.w, CV_8UC1, cv::Scalar(0)), cv::Mat(), 300);
        EXPECT_NEAR(t.scale(), c.scale, 1e-4) << c.w << "x" << c.h;
    }
}

TEST(ImgHomoTransTest, WrongMaskKeepsThePreviousTemplate)
{
    ImgHomoTrans t;
    const cv::Mat tmpl = texturedScene(640, 480);
    EXPECT_TRUE(t.setTemplate(tmpl, cv::Mat(480, 640, CV_8UC1, cv::Scalar(255)), 100));
    const size_t before = t.templateFeatures().keypoints.size();
    // The mask has the wrong size here and the wrong pixel type in the next call. Both must be
    // refused before anything is replaced, or a black template would take over and the feature
    // count would drop.
    EXPECT_FALSE(t.setTemplate(cv::Mat(480, 640, CV_8UC1, cv::Scalar(0)), cv::Mat(100, 100, CV_8UC1), 1));
    EXPECT_FALSE(t.setTemplate(tmpl, cv::Mat(480, 640, CV_32FC1), 1));
    EXPECT_EQ(t.templateFeatures().keypoints.size(), before);
    EXPECT_FALSE(t.setTemplate(cv::Mat(), cv::Mat(), 0)) << "an empty template";
}

TEST(ImgHomoTransTest, MaskLimitsTemplateFeatures)
{
    const cv::Mat tmpl = texturedScene(640, 480);
    cv::Mat mask(480, 640, CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(0, 0, 320, 480)).setTo(255);
    ImgHomoTrans t;
    t.setTemplate(tmpl, mask, 1);
    ASSERT_FALSE(t.templateFeatures().keypoints.empty());
    // At 640 x 480 the scale is 1, so keypoints are already in template pixels. The limit leaves
    // 10 pixels beyond the mask's edge at 320.
    for (const auto& k : t.templateFeatures().keypoints)
        EXPECT_LT(k.pt.x, 330.0f);
}

TEST(ImgHomoTransTest, RecoversAKnownHomographyWithinOnePixel)
{
    const cv::Mat tmpl = texturedScene(1920, 1080);
    ImgHomoTrans t;
    ASSERT_TRUE(t.setTemplate(tmpl, cv::Mat(), 300));

    // The live view: the scene turned by 2 degrees, moved and slightly tilted.
    cv::Mat truth = cv::getRotationMatrix2D(cv::Point2f(960, 540), 2.0, 1.0);
    // getRotationMatrix2D gives two rows; the third makes it a homography that can take a
    // perspective term.
    truth.push_back(cv::Mat((cv::Mat_<double>(1, 3) << 0, 0, 1)));
    truth.at<double>(0, 2) += 14;
    truth.at<double>(1, 2) -= 9;
    // At the right edge the divisor becomes 1 + 1920 * 4e-6, about 1.0077, a displacement of
    // roughly 15 pixels that no shift or turn could undo.
    truth.at<double>(2, 0) = 4e-6;
    cv::Mat live;
    cv::warpPerspective(tmpl, live, truth, tmpl.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));

    cv::Mat out(tmpl.size(), CV_8UC1, cv::Scalar(0));
    ASSERT_TRUE(t.transImageHomo(live, out, 0.4f));
    const cv::Mat& h = t.lastHomography();
    // Region corners of the template, seen in the live image and brought back.
    for (cv::Point2d p : {cv::Point2d(400, 300), cv::Point2d(1500, 300), cv::Point2d(400, 800),
                          cv::Point2d(1500, 800), cv::Point2d(960, 540)}) {
        // truth carries the template point into the live picture, and h must bring it back. The
        // check is on positions, as the entries of the two matrices differ widely in size.
        const cv::Point2d back = apply(h, apply(truth, p));
        EXPECT_NEAR(back.x, p.x, 1.0) << p;
        EXPECT_NEAR(back.y, p.y, 1.0) << p;
    }
    cv::Mat diff;
    // Compares only the inner part, away from the borders where the turned scene left black areas.
    // The picture was interpolated twice, so a small mean difference is allowed.
    cv::absdiff(out(cv::Rect(300, 200, 1300, 700)), tmpl(cv::Rect(300, 200, 1300, 700)), diff);
    EXPECT_LT(cv::mean(diff)[0], 6.0);
}

TEST(ImgHomoTransTest, BlackOrFeaturelessFrameIsNotAligned)
{
    ImgHomoTrans t;
    t.setTemplate(texturedScene(640, 480), cv::Mat(), 100);
    // The value 7 occurs in none of the frames below, so any write to out would be noticed.
    cv::Mat out(480, 640, CV_8UC1, cv::Scalar(7));
    EXPECT_FALSE(t.transImageHomo(cv::Mat(480, 640, CV_8UC1, cv::Scalar(0)), out, 0.4f));
    EXPECT_FALSE(t.transImageHomo(cv::Mat(480, 640, CV_8UC1, cv::Scalar(128)), out, 0.4f));
    EXPECT_FALSE(t.transImageHomo(cv::Mat(), out, 0.4f));
    EXPECT_EQ(cv::countNonZero(out != 7), 0) << "out stays untouched";
}

TEST(ImgHomoTransTest, DescriptorDistancesAreExact)
{
    // SIFT descriptors hold whole numbers; odd sizes exercise the blocks' edges.
    cv::RNG rng(5);
    // The row counts 37 and 53 are no multiples of a usual block size, so both matrices leave a
    // remainder.
    cv::Mat a(37, 128, CV_32F), b(53, 128, CV_32F);
    for (cv::Mat* m : {&a, &b})
        for (int i = 0; i < m->rows; ++i)
            for (int k = 0; k < m->cols; ++k)
                m->at<float>(i, k) = float(rng.uniform(0, 160));
    cv::Mat fast, reference;
    squaredDistances(a, b, fast);
    cv::batchDistance(a, b, reference, CV_32F, cv::noArray(), cv::NORM_L2SQR);
    ASSERT_EQ(fast.size(), reference.size());
    // Exact equality can be asked for: the largest sum is 128 * 159 * 159 = 3235968, below 2^24,
    // so a float holds every partial sum without rounding and the order of adding does not matter.
    EXPECT_EQ(cv::countNonZero(fast != reference), 0) << squaredDistancesKernel();
    // fast still holds the earlier result, so this also shows that an empty input clears it.
    squaredDistances(a, cv::Mat(), fast);
    EXPECT_TRUE(fast.empty());
}

TEST(ImgHomoTransTest, ExactMatcherFindsTheBestOfTwoNearestInBothDirections)
{
    const cv::Mat tmpl = texturedScene(800, 600);
    cv::Mat live;
    cv::warpAffine(tmpl, live, cv::getRotationMatrix2D(cv::Point2f(400, 300), 3.0, 1.0), tmpl.size());
    ImgHomoTrans t;
    t.setTemplate(tmpl, cv::Mat(), 100);
    cv::detail::ImageFeatures f0;
    t.findFeature(live, f0, 0);
    // The live picture comes first, so queryIdx counts live features and trainIdx template
    // features in the pair read below.
    std::vector<cv::detail::ImageFeatures> features{f0, t.templateFeatures()};
    const float conf = 0.4f;
    BestOf2NearestExact matcher(false, conf, 6, 6);
    std::vector<cv::detail::MatchesInfo> pairwise;
    matcher(features, pairwise, cv::UMat());
    // The result is a table of image pairs stored row by row; entry 1 is the pair from image 0 to
    // image 1.
    ASSERT_GE(pairwise.size(), 2u);
    const std::vector<cv::DMatch>& got = pairwise[1].matches;

    // The stock matcher's rule with an exhaustive search: ratio test 1 -> 2,
    // then 2 -> 1 for pairs not found yet.
    cv::BFMatcher bf(cv::NORM_L2);
    const cv::Mat liveDesc = features[0].descriptors.getMat(cv::ACCESS_READ);
    const cv::Mat tmplDesc = features[1].descriptors.getMat(cv::ACCESS_READ);
    std::vector<std::vector<cv::DMatch>> knn;
    std::vector<std::pair<int, int>> expected;
    std::set<std::pair<int, int>> seen;
    bf.knnMatch(liveDesc, tmplDesc, knn, 2);
    // With conf 0.4 the best distance must be below 0.6 times the second best: 50 against 100 is
    // kept, 70 against 100 is dropped as ambiguous.
    for (const auto& m : knn)
        if (m.size() == 2 && m[0].distance < (1.f - conf) * m[1].distance) {
            expected.emplace_back(m[0].queryIdx, m[0].trainIdx);
            // Remembered as (live, template), so that the reverse search can leave out pairs that
            // are already there.
            seen.insert(expected.back());
        }
    knn.clear(); // knnMatch appends
    bf.knnMatch(tmplDesc, liveDesc, knn, 2);
    // Query and train are exchanged in this direction, so the indices are swapped back before they
    // are compared or stored.
    for (const auto& m : knn)
        if (m.size() == 2 && m[0].distance < (1.f - conf) * m[1].distance &&
            !seen.count({m[0].trainIdx, m[0].queryIdx}))
            expected.emplace_back(m[0].trainIdx, m[0].queryIdx);
    // Guards against a hollow success: two empty or tiny lists would also agree.
    ASSERT_GT(expected.size(), 100u);
    ASSERT_EQ(got.size(), expected.size());
    // The order is compared as well: matches of the forward search first, then the additions of
    // the reverse one.
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].queryIdx, expected[k].first) << k;
        EXPECT_EQ(got[k].trainIdx, expected[k].second) << k;
    }
    EXPECT_GT(pairwise[1].num_inliers, 100) << "the stock matcher's inlier step ran";
    EXPECT_FALSE(pairwise[1].H.empty());
}

TEST(ImgHomoTransTest, SameAlignmentAsTheStockMatcher)
{
    const cv::Mat tmpl = texturedScene(1280, 720);
    cv::Mat truth = cv::getRotationMatrix2D(cv::Point2f(640, 360), -1.5, 1.0);
    truth.at<double>(0, 2) += 11;
    cv::Mat live;
    cv::warpAffine(tmpl, live, truth, tmpl.size());
    ImgHomoTrans t;
    ASSERT_TRUE(t.setTemplate(tmpl, cv::Mat(), 300));
    cv::Mat out(tmpl.size(), CV_8UC1);
    ASSERT_TRUE(t.transImageHomo(live, out, 0.4f));
    // A deep copy, as the matrix returned by lastHomography() belongs to the aligner.
    const cv::Mat ours = t.lastHomography().clone();

    // Takes the very features the alignment used, so a difference can only come from matching or
    // from the fit, not from detection.
    std::vector<cv::detail::ImageFeatures> features{t.liveFeatures(), t.templateFeatures()};
    cv::detail::BestOf2NearestMatcher stock(false, 0.4f, 6, 6);
    std::vector<cv::detail::MatchesInfo> pairwise;
    stock(features, pairwise, cv::UMat());
    std::vector<cv::Point2f> src, dst;
    for (const cv::DMatch& m : pairwise[1].matches) {
        // At 1280 x 720 the features were found at a scale of about 0.74. Going back to full
        // pixels first makes the RANSAC limit of 3 count in those pixels too.
        src.push_back(features[0].keypoints[size_t(m.queryIdx)].pt / t.scale());
        dst.push_back(features[1].keypoints[size_t(m.trainIdx)].pt / t.scale());
    }
    const cv::Mat theirs = cv::findHomography(src, dst, cv::RANSAC, 3.0, cv::noArray(), 2000, 0.995);
    ASSERT_FALSE(theirs.empty());
    for (cv::Point2d p : {cv::Point2d(100, 100), cv::Point2d(1180, 100), cv::Point2d(100, 620),
                          cv::Point2d(1180, 620)}) {
        // Compares where both matrices send points near the corners, where an error in turn or
        // perspective shows most.
        const cv::Point2d a = apply(ours, p), b = apply(theirs, p);
        EXPECT_LT(cv::norm(a - b), 0.5) << p;
    }
}

// A detached copy aligns with the template it was made from, also after the
// original learnt another template with another mask, and aligning with it
// leaves the original's last alignment as it was.
TEST(ImgHomoTransTest, DetachedCopyKeepsItsTemplateAndLeavesTheOriginalAlone)
{
    const cv::Mat scene = texturedScene(640, 480);
    // The two masks share no pixel, so a copy that followed the original to its new template would
    // have to use quite different features.
    cv::Mat left(480, 640, CV_8UC1, cv::Scalar(0));
    left(cv::Rect(0, 0, 320, 480)).setTo(255);
    cv::Mat right(480, 640, CV_8UC1, cv::Scalar(0));
    right(cv::Rect(320, 0, 320, 480)).setTo(255);
    cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 7, 0, 1, -4);
    cv::Mat live;
    cv::warpAffine(scene, live, shift, scene.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);

    ImgHomoTrans original;
    ASSERT_TRUE(original.setTemplate(scene, left, 50));
    cv::Mat out(scene.size(), CV_8UC1, cv::Scalar(0));
    ASSERT_TRUE(original.transImageHomo(live, out, 0.4f));
    const cv::Mat homography = original.lastHomography().clone();
    const std::vector<cv::KeyPoint> liveKeys = original.liveFeatures().keypoints;

    // Taken after an alignment and before the original learns again, so both the copied template
    // and the original's last result can be checked.
    ImgHomoTrans copy = original.detachedCopy();
    ASSERT_TRUE(copy.trained());
    cv::Mat first;
    ASSERT_TRUE(copy.transImageHomo(live, first, 0.4f));
    const size_t copyLive = copy.liveFeatures().keypoints.size();

    // The original learns the right half: the copy keeps searching the left.
    ASSERT_TRUE(original.setTemplate(scene, right, 50));
    cv::Mat second;
    ASSERT_TRUE(copy.transImageHomo(live, second, 0.4f));
    EXPECT_EQ(copy.liveFeatures().keypoints.size(), copyLive);
    // The mask limits the search in the live picture too; 2 pixels beyond its edge at 320 are
    // allowed.
    for (const cv::KeyPoint& k : copy.liveFeatures().keypoints)
        EXPECT_LT(k.pt.x / copy.scale(), 320 + 2) << "a live feature outside the copy's mask";
    // The copy must give the identical picture before and after the original learnt the other
    // half.
    EXPECT_EQ(cv::countNonZero(first != second), 0);

    // Still the result of the original's own alignment: neither the two runs of the copy nor
    // learning a new template has replaced it.
    EXPECT_EQ(cv::countNonZero(original.lastHomography() != homography), 0);
    EXPECT_EQ(original.liveFeatures().keypoints.size(), liveKeys.size());
    EXPECT_FALSE(ImgHomoTrans().trained());
}
