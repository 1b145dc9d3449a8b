/*
 * Checks three helpers: the search for a four-byte marker, the placing of a decoded frame in the
 * centre of an OpenCV image of a given size, and a camera thread object. The frame test builds its
 * picture in memory and switches the global gisColor between grey and colour, since the conversion
 * goes by that flag at the time of the call.
 */
#include "Static/StreamHelpers.h"
#include "startup/Globals.h"

#include <QWidget>

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(FindMagicNo, FindsTheMarkerLeftToRight)
{
    struct Case { std::vector<unsigned char> data; int pos; } cases[] = {
        {{0x73, 0x77, 0x82, 0x70}, 0},
        {{1, 2, 0x73, 0x77, 0x82, 0x70, 0x73, 0x77, 0x82, 0x70}, 2},
        {{0x73, 0x77, 0x82}, -1},
        {{}, -1},
        // A byte that breaks a match is not itself tried as a new start.
        {{0x73, 0x73, 0x77, 0x82, 0x70}, -1},
        {{0x73, 0x77, 0x00, 0x73, 0x77, 0x82, 0x70}, 3},
    };
    for (const Case& c : cases) {
        std::vector<char> data(c.data.begin(), c.data.end());
        EXPECT_EQ(FindMagicNo(data.data(), int(data.size())), c.pos);
    }
    EXPECT_EQ(FindMagicNo(nullptr, 10), -1);
}

struct FrameDeleter {
    // av_frame_free nulls the pointer it is given. Here that is the by-value parameter, which is
    // enough because unique_ptr drops its own copy.
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

std::unique_ptr<AVFrame, FrameDeleter> greyFrame(int w, int h)
{
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_GRAY8;
    frame->width = w;
    frame->height = h;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    // Rows are stepped by linesize, which alignment can make larger than w. For the 4x2 frame the
    // values run from 10 to 80 and none is 0, so counting non-zero pixels counts the copied ones.
    // From the 26th pixel on the value would wrap past 255.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            frame->data[0][y * frame->linesize[0] + x] = uint8_t(10 * (1 + x + w * y));
    return frame;
}

TEST(AvFrameToCvMat, CentresTheConvertedFrame)
{
    const int savedColour = gisColor;
    auto frame = greyFrame(4, 2);
    ASSERT_TRUE(frame);

    gisColor = 0;
    cv::Mat grey = avframe_to_cvmat(frame.get(), 8, 6);
    ASSERT_EQ(grey.type(), CV_8UC1);
    ASSERT_EQ(grey.size(), cv::Size(8, 6));
    EXPECT_EQ(grey.at<uchar>(2, 2), 10);  // frame pixel (0, 0) at ((8 - 4) / 2, (6 - 2) / 2)
    EXPECT_EQ(grey.at<uchar>(3, 5), 80);  // frame pixel (3, 1)
    EXPECT_EQ(cv::countNonZero(grey), 8);

    gisColor = 1;
    cv::Mat colour = avframe_to_cvmat(frame.get(), 8, 6);
    ASSERT_EQ(colour.type(), CV_8UC3);
    EXPECT_EQ(colour.at<cv::Vec3b>(3, 5), cv::Vec3b(80, 80, 80));

    // A frame larger than the image is cut around its centre.
    gisColor = 0;
    cv::Mat small = avframe_to_cvmat(frame.get(), 2, 2);
    ASSERT_EQ(small.size(), cv::Size(2, 2));
    EXPECT_EQ(small.at<uchar>(0, 0), 20); // frame pixel (1, 0)

    EXPECT_TRUE(avframe_to_cvmat(nullptr, 8, 6).empty());
    gisColor = savedColour;
}

TEST(CameraThread, KeepsItsViewAndDoesNothing)
{
    QWidget view;
    auto* thread = new CameraThread(&view);
    EXPECT_EQ(thread->parent(), &view);
    EXPECT_EQ(thread->view(), &view);
    thread->start();
    // The view deletes its child thread when it goes, and a QThread must not be running then.
    EXPECT_TRUE(thread->wait(5000));
}

} // namespace
