#include "inspection/ImgHomoTrans.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

// A richly textured scene, as SIFT needs it.
cv::Mat texturedScene(int w, int h)
{
    cv::Mat img(h, w, CV_8UC1, cv::Scalar(100));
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
    truth.push_back(cv::Mat((cv::Mat_<double>(1, 3) << 0, 0, 1)));
    truth.at<double>(0, 2) += 14;
    truth.at<double>(1, 2) -= 9;
    truth.at<double>(2, 0) = 4e-6;
    cv::Mat live;
    cv::warpPerspective(tmpl, live, truth, tmpl.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));

    cv::Mat out(tmpl.size(), CV_8UC1, cv::Scalar(0));
    ASSERT_TRUE(t.transImageHomo(live, out, 0.4f));
    const cv::Mat& h = t.lastHomography();
    // Region corners of the template, seen in the live image and brought back.
    for (cv::Point2d p : {cv::Point2d(400, 300), cv::Point2d(1500, 300), cv::Point2d(400, 800),
                          cv::Point2d(1500, 800), cv::Point2d(960, 540)}) {
        const cv::Point2d back = apply(h, apply(truth, p));
        EXPECT_NEAR(back.x, p.x, 1.0) << p;
        EXPECT_NEAR(back.y, p.y, 1.0) << p;
    }
    cv::Mat diff;
    cv::absdiff(out(cv::Rect(300, 200, 1300, 700)), tmpl(cv::Rect(300, 200, 1300, 700)), diff);
    EXPECT_LT(cv::mean(diff)[0], 6.0);
}

TEST(ImgHomoTransTest, BlackOrFeaturelessFrameIsNotAligned)
{
    ImgHomoTrans t;
    t.setTemplate(texturedScene(640, 480), cv::Mat(), 100);
    cv::Mat out(480, 640, CV_8UC1, cv::Scalar(7));
    EXPECT_FALSE(t.transImageHomo(cv::Mat(480, 640, CV_8UC1, cv::Scalar(0)), out, 0.4f));
    EXPECT_FALSE(t.transImageHomo(cv::Mat(480, 640, CV_8UC1, cv::Scalar(128)), out, 0.4f));
    EXPECT_FALSE(t.transImageHomo(cv::Mat(), out, 0.4f));
    EXPECT_EQ(cv::countNonZero(out != 7), 0) << "out stays untouched";
}
