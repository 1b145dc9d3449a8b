#include "CameraCore/FrameHandover.h"
#include "tests/CameraCore/HandoverCamera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

std::vector<uchar> frameOf(int length, uchar value) { return std::vector<uchar>(size_t(length), value); }

TEST(FrameHandover, NewestFrameOnlyWithFlagAndCounter)
{
    HandoverCamera camera;
    ASSERT_TRUE(camera.CameraOpen());
    const int length = camera.frames.length();
    ASSERT_EQ(length, 64 * 48);

    std::vector<uchar> dst = frameOf(length, 0xEE);
    EXPECT_FALSE(camera.GetImage(dst.data(), int(dst.size()))); // before the first frame
    EXPECT_EQ(dst, frameOf(length, 0xEE));

    camera.frames.publish(frameOf(length, 1).data());
    EXPECT_TRUE(camera.GetImage(dst.data(), int(dst.size())));
    EXPECT_EQ(dst, frameOf(length, 1));
    EXPECT_FALSE(camera.GetImage(dst.data(), int(dst.size()))); // taken already
    EXPECT_EQ(dst, frameOf(length, 1));

    camera.frames.publish(frameOf(length, 2).data());
    camera.frames.publishWith([](uchar* buffer, int n) { std::fill(buffer, buffer + n, uchar(3)); });
    EXPECT_EQ(camera.frames.frameCounter(), 3u);
    EXPECT_TRUE(camera.GetImage(dst.data(), int(dst.size())));
    EXPECT_EQ(dst, frameOf(length, 3)); // one copy, of the newer frame
}

TEST(FrameHandover, CheckFpsCountsFramesBetweenCalls)
{
    HandoverCamera camera;
    ASSERT_TRUE(camera.CameraOpen());
    int fps = -1;
    EXPECT_FALSE(camera.CheckFPS(fps));
    EXPECT_EQ(fps, 0);
    for (int i = 0; i < 5; ++i)
        camera.frames.publish(frameOf(camera.frames.length(), uchar(i)).data());
    EXPECT_TRUE(camera.CheckFPS(fps));
    EXPECT_EQ(fps, 5);
    EXPECT_FALSE(camera.CheckFPS(fps)); // no frame since
    EXPECT_EQ(fps, 0);
}

TEST(FrameHandover, ReopeningReplacesTheBufferAndNothingIsHandedOutWithoutOne)
{
    FrameHandover frames;
    std::vector<uchar> src(16, 5), dst(16, 0);
    EXPECT_FALSE(frames.publish(src.data())); // not opened
    EXPECT_FALSE(frames.take(dst.data(), int(dst.size())));
    EXPECT_FALSE(frames.allocate(0));
    EXPECT_FALSE(frames.publish(src.data()));

    ASSERT_TRUE(frames.allocate(8));
    EXPECT_TRUE(frames.publish(src.data()));
    ASSERT_TRUE(frames.allocate(16)); // a new open: fresh zero buffer, flag cleared
    EXPECT_FALSE(frames.take(dst.data(), int(dst.size())));
    EXPECT_TRUE(frames.publish(src.data()));
    EXPECT_FALSE(frames.take(nullptr, 16)); // nowhere to copy: the frame stays
    EXPECT_TRUE(frames.take(dst.data(), int(dst.size())));
    EXPECT_EQ(dst, src);
    EXPECT_EQ(frames.frameCounter(), 2u);
}

// A frame longer than the taker's buffer (a camera reopened at a larger size
// than the view holds) is refused whole: not one byte lands past the buffer,
// and the frame is not handed out cut either.
TEST(FrameHandover, AFrameLongerThanTheTakersBufferIsRefusedWhole)
{
    FrameHandover frames;
    ASSERT_TRUE(frames.allocate(12));
    const std::vector<uchar> src(12, 9);
    std::vector<uchar> dst(16, 1);
    ASSERT_TRUE(frames.publish(src.data()));
    EXPECT_FALSE(frames.take(dst.data(), 8));
    EXPECT_EQ(dst, std::vector<uchar>(16, 1)) << "the buffer is left alone";
    ASSERT_TRUE(frames.publish(src.data()));
    EXPECT_TRUE(frames.take(dst.data(), 12)) << "a frame that fits exactly is taken";
    EXPECT_EQ(std::vector<uchar>(dst.begin(), dst.begin() + 12), src);
}

// A producer thread writes numbered frames as fast as it can while the
// reader polls like the GUI thread: every frame taken must be whole (one
// value throughout), newer than the one before, and the counter must account
// for every frame written. Run under ThreadSanitizer once as well.
TEST(FrameHandover, FramesCrossThreadsWhole)
{
    HandoverCamera prototype;
    prototype.width = 320;
    prototype.height = 200;
    cameraInfo info;
    info.IID = QString::fromLatin1(HandoverCamera::kIID);
    std::unique_ptr<CameraInterface> camera(prototype.CreateNewCamera(info));
    camera->SetColor(true);
    ASSERT_TRUE(camera->CameraOpen());
    auto& frames = static_cast<HandoverCamera*>(camera.get())->frames;
    const int length = frames.length();
    ASSERT_EQ(length, 320 * 200 * 4);

    constexpr int kFrames = 400;
    std::atomic<bool> done{false};
    std::thread producer([&] {
                for (int k = 1; k <= kFrames; ++k) {
            frames.publishWith([k](uchar* buffer, int n) {
                std::memcpy(buffer, &k, sizeof k); // the frame number, then its low byte throughout
                for (int i = int(sizeof k); i < n; ++i) // byte by byte, so a torn copy would show
                    buffer[i] = uchar(k);
            });
            if (k % 50 == 0)
                std::this_thread::yield();
        }
        done = true;
    });

    std::vector<uchar> dst(static_cast<size_t>(length));
    int taken = 0, last = 0, fpsTotal = 0, fps = 0;
    bool whole = true, newer = true;
    while (!done || frames.hasNewFrame()) {
        if (camera->GetImage(dst.data(), int(dst.size()))) {
            ++taken;
            int k = 0;
            std::memcpy(&k, dst.data(), sizeof k);
            for (size_t i = sizeof k; i < dst.size(); ++i)
                whole = whole && dst[i] == uchar(k);
            newer = newer && k > last;
            last = k;
        }
        if (camera->CheckFPS(fps))
            fpsTotal += fps;
    }
    producer.join();
    if (camera->CheckFPS(fps))
        fpsTotal += fps;
    EXPECT_TRUE(whole);
    EXPECT_TRUE(newer);
    EXPECT_GT(taken, 0);
    EXPECT_EQ(last, kFrames); // the reader ends on the newest frame
    EXPECT_EQ(fpsTotal, kFrames);
    EXPECT_EQ(frames.frameCounter(), quint32(kFrames));
}

} // namespace
