// Result pictures rendered into the hand-over area, the clear-method stamp,
// and the hand-over to a picture writer on another thread.

#include "tests/inspection/ViewTestSupport.h"

#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "inspection/FailImageHandover.h"
#include "startup/Globals.h"

#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// Colours are compared exactly in most checks, so kGrey has to stay equal to the value 60 that
// SetUp writes into workImage. A pixel that is still kGrey has had nothing drawn over it.
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kGrey = qRgb(60, 60, 60);

// Gives each test one open 1920 x 1080 camera whose hand-over buffers exist and whose detection 0
// has six passing regions. A test then changes single results and reads the slot back with
// slotPicture().
class PicturesTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        view = makeScriptedView(1920, 1080);
        ASSERT_TRUE(view->cameraOpened);
        // Needs the view's image size, so the view must be made first. A slot of any other size
        // would be left undrawn and the picture checks would fail.
        ASSERT_TRUE(AllocateFailImages(0, view->imageWidth, view->imageHeight, gDNum));
        std::fill(view->workImage.begin(), view->workImage.end(), uchar(60));
        // Region i starts at x = 100 + 300 * i and covers rows 400 to 599. Left edges are
        // therefore at x = 100 for region 1, 400 for region 2 and 1600 for region 6, and the tests
        // sample them at mid-height, y = 500.
        for (int i = 0; i < 6; ++i)
            AddRectRegion(*view, *view->regionStore, 0, QRect(100 + 300 * i, 400, 200, 200), CammerRecong::FuncGreyRange);
        for (int i = 0; i < 6; ++i)
            view->roiOK[0][i] = 1;
    }

    // The slot as a picture, copied under the lock as the writer does.
    QImage slotPicture(int d, int k)
    {
        // RGB32 rows of 1920 pixels have no padding, so one memcpy can fill the whole picture. The
        // length comes from the slot, so the slot must not hold more than 1920 x 1080 pixels.
        QImage picture(1920, 1080, QImage::Format_RGB32);
        FailImageLock lock;
        const FailImageBuffer* slot = gpFailImage[FailSlot(0, d, k)];
        // A slot without a buffer gives a null QImage, which a caller can tell from a drawn
        // picture with isNull().
        if (!slot)
            return QImage();
        std::memcpy(picture.bits(), slot->pixels.data(), slot->pixels.size() * 4);
        return picture;
    }

    CammerWidget* view = nullptr;
};

} // namespace

TEST_F(PicturesTest, HandOverBuffersExistOnlyForDetectionsInUse)
{
    // Two detections with two pictures each at 4 bytes a pixel: 4 x 2,073,600 x 4 = 33,177,600
    // bytes. The product is taken in qint64 from its first factor on.
    EXPECT_EQ(FailImageBytes(), qint64(2) * 2 * 1920 * 1080 * 4);
    EXPECT_NE(gpFailImage[FailSlot(0, 1, 1)], nullptr);
    EXPECT_EQ(gpFailImage[FailSlot(0, 2, 0)], nullptr);
    EXPECT_EQ(gpFailImage[FailSlot(1, 0, 0)], nullptr) << "no buffers of cameras that did not open";
    // A picture of a detection not in use is not handed over (and nothing breaks).
    view->SaveFailImage(3, 0);
    EXPECT_EQ(gpFailImage[FailSlot(0, 3, 0)], nullptr);
    EXPECT_FALSE(AllocateFailImages(8, 10, 10, 2));
    EXPECT_FALSE(AllocateFailImages(0, 0, 10, 2));
}

// A slot of another size than the camera's (the same pixel count turned on
// its side included) is never drawn into: it keeps what it held.
TEST_F(PicturesTest, SlotOfAnotherSizeIsLeftUntouched)
{
    // 1080 x 1920 has the same 2,073,600 pixels as the camera, so comparing pixel counts would let
    // it through; width and height have to be compared separately.
    for (const QSize size : {QSize(960, 540), QSize(1080, 1920)}) {
        ASSERT_TRUE(AllocateFailImages(0, size.width(), size.height(), gDNum));
        {
            // The inner block releases the lock before the view is called, so the drawing below
            // runs without the test holding it.
            FailImageLock lock;
            for (int k = 0; k < 2; ++k)
                std::fill(gpFailImage[FailSlot(0, 0, k)]->pixels.begin(), gpFailImage[FailSlot(0, 0, k)]->pixels.end(),
                          0xFF123456u);
        }
        view->SaveFailImage(0, 1);
        view->UpdateFailImage(0, 0);
        FailImageLock lock;
        for (int k = 0; k < 2; ++k) {
            const FailPixels& pixels = gpFailImage[FailSlot(0, 0, k)]->pixels;
            // Counting the filler over the full buffer makes a single overwritten pixel fail the
            // test.
            EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF123456u), qint64(pixels.size()))
                << size.width() << "x" << size.height() << " kind " << k;
        }
    }
}

TEST_F(PicturesTest, OkPictureShowsEveryRegionGreen)
{
    view->SaveFailImage(0, 1);
    const QImage picture = slotPicture(0, 1);
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(IsColour(picture.pixel(100, 500), kGreen, 0)) << "outline of region 1";
    EXPECT_TRUE(IsColour(picture.pixel(1600, 500), kGreen, 0)) << "outline of region 6";
    EXPECT_TRUE(IsColour(picture.pixel(200, 500), kGrey, 0)) << "the inspected frame inside";
    EXPECT_GT(CountColour(picture, QRect(5, 55, 50, 27), kGreen), 10) << "\"OK\"";
    EXPECT_EQ(CountColour(picture, picture.rect(), kRed), 0);
    // Region numbers in gFailIndex start at 1, so 0 means that no region has failed.
    EXPECT_EQ(gFailIndex[0][0], 0);
    // The area covers rows 373 to 397 and ends above the region's top edge at 400, so green
    // outline pixels cannot be counted as text.
    EXPECT_GT(CountColour(picture, QRect(100, 373, 250, 25), kGreen), 10) << "label above region 1";
    EXPECT_FALSE(gisSaveFail[FailSlot(0, 0, 1)]) << "the caller flags the picture";
}

TEST_F(PicturesTest, NgPictureMarksFailedRegionsAndKeepsTheFirstFailedNumber)
{
    view->resultOK = 0;
    view->roiOK[0][1] = 0; // region 2
    view->roiOK[0][4] = 0; // region 5
    // Row 0 holds the number of boxes in its first column; the boxes follow from row 1 as left,
    // top, right, bottom.
    int (&blobs)[CammerViewData::kBlobEntries][4] = view->roiBlobs[0][4];
    blobs[0][0] = 1;
    blobs[1][0] = 1250;
    blobs[1][1] = 450;
    blobs[1][2] = 1300;
    blobs[1][3] = 500;
    view->SaveFailImage(0, 0);
    EXPECT_EQ(gFailIndex[0][0], 2);
    QImage picture = slotPicture(0, 0);
    EXPECT_TRUE(IsColour(picture.pixel(400, 500), kRed, 0)) << "region 2 outline";
    EXPECT_TRUE(IsColour(picture.pixel(100, 500), kGreen, 0)) << "region 1 stays green";
    // Region 5 begins at x = 1300 and region 4 ends at 1199, so red at x = 1250 comes from the
    // blob box and not from an outline.
    EXPECT_TRUE(IsColour(picture.pixel(1250, 470), kRed, 0)) << "blob box of region 5";
    EXPECT_GT(CountColour(picture, QRect(5, 55, 50, 27), kRed), 10) << "\"NG\"";

    // A second NG picture before the writer ran keeps the number.
    view->roiOK[0][1] = 1;
    // Region 5 is now the one failure left. A number taken afresh would be 5, so the 2 expected
    // below shows that the earlier one was kept.
    view->SaveFailImage(0, 0);
    EXPECT_EQ(gFailIndex[0][0], 2);
    picture = slotPicture(0, 0);
    EXPECT_TRUE(IsColour(picture.pixel(400, 500), kGreen, 0)) << "the newer picture replaced the slot";
}

// The picture is in image pixels: on a camera smaller than the screen every
// shape kind is drawn at its image place, with its label above its anchor.
TEST_F(ViewTest, ResultPictureOfEveryShapeKindInImagePixels)
{
    CammerWidget* view = makeScriptedView(960, 540);
    ASSERT_TRUE(view->cameraOpened);
    ASSERT_TRUE(AllocateFailImages(0, 960, 540, gDNum));
    std::fill(view->workImage.begin(), view->workImage.end(), uchar(60));
    CammerSingleton& store = *view->regionStore;
    const int rect = AddRectRegion(*view, store, 0, QRect(400, 300, 200, 150), CammerRecong::FuncGreyRange);
    const int ring = AddRingRegion(*view, store, 0, QRect(1000, 300, 200, 200), 0, CammerRecong::FuncGreyRange);
    const int polygon = AddPolygonRegion(*view, store, 0,
                                         {QPoint(1400, 700), QPoint(1700, 700), QPoint(1700, 1000), QPoint(1400, 1000)},
                                         CammerRecong::FuncGreyRange);
    view->roiOK[0][rect] = 1;
    view->roiOK[0][ring] = 0;
    view->roiOK[0][polygon] = 1;
    view->resultOK = 0;

    view->SaveFailImage(0, 0);
    EXPECT_EQ(gFailIndex[0][0], ring + 1);
    // slotPicture() assumes 1920 x 1080, so this smaller slot is copied by hand with its own size.
    QImage picture(960, 540, QImage::Format_RGB32);
    {
        FailImageLock lock;
        std::memcpy(picture.bits(), gpFailImage[FailSlot(0, 0, 0)]->pixels.data(), size_t(960) * 540 * 4);
    }
    // Rectangle: image (200, 150) .. (299, 224).
    EXPECT_TRUE(IsColour(picture.pixel(200, 180), kGreen, 0));
    EXPECT_TRUE(IsColour(picture.pixel(210, 180), kGrey, 0));
    EXPECT_GT(CountColour(picture, QRect(200, 123, 150, 25), kGreen), 10) << "label above the rectangle";
    // Ring: image centre (550, 200), radius 50; NG, so red.
    EXPECT_GT(CountColour(picture, QRect(498, 196, 5, 9), kRed), 0) << "ring outline, left";
    // The centre 550 plus the radius 50 puts the edge at x = 600. The window from 597 to 601
    // leaves room for the rounding of a curved outline.
    EXPECT_GT(CountColour(picture, QRect(597, 196, 5, 9), kRed), 0) << "ring outline, right";
    EXPECT_TRUE(IsColour(picture.pixel(550, 200), kGrey, 0));
    EXPECT_GT(CountColour(picture, QRect(500, 123, 150, 25), kRed), 10) << "label above the ring's square";
    // Polygon: image (700, 350) .. (850, 500).
    EXPECT_TRUE(IsColour(picture.pixel(700, 425), kGreen, 0));
    EXPECT_TRUE(IsColour(picture.pixel(850, 425), kGreen, 0));
    EXPECT_TRUE(IsColour(picture.pixel(775, 425), kGrey, 0));
    EXPECT_GT(CountColour(picture, QRect(700, 323, 150, 25), kGreen), 10) << "label above the first vertex";
}

TEST_F(PicturesTest, SafetyDoorCaption)
{
    window->immediateRun = 1;
    view->SaveFailImage(1, 1);
    const QImage picture = slotPicture(1, 1);
    EXPECT_GT(CountColour(picture, QRect(5, 88, 400, 25), kGreen), 10);
    window->immediateRun = 0;
    view->SaveFailImage(1, 1);
    // Zero green also shows that saving again repaints the slot, since the caption of the first
    // save was in the same place.
    EXPECT_EQ(CountColour(slotPicture(1, 1), QRect(5, 88, 400, 25), kGreen), 0);
}

TEST_F(PicturesTest, ClearMethodStamp)
{
    view->SaveFailImage(0, 0);
    // The code is set before UpdateFailImage, which must replace it with next; stamped tells
    // whether red text is expected in the picture.
    struct Step {
        int code;
        int next;
        bool stamped;
    };
    // 7 -> "Alarm clear method:" + "Re-detected" -> 8 -> "OK Image Re-detect" -> 10 -> nothing.
    const Step steps[] = {{7, 8, true}, {8, 10, true}, {10, 10, false}, {4, 9, true}, {5, 9, true}, {6, 9, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.code);
        // Redraws the slot so that the stamp of the previous step is not counted in this one.
        view->SaveFailImage(0, 0);
        window->pictureCodes[0][0] = s.code;
        view->UpdateFailImage(0, 0);
        EXPECT_EQ(window->pictureCodes[0][0], s.next);
        const int stamped = CountColour(slotPicture(0, 0), QRect(55, 52, 700, 30), kRed);
        if (s.stamped)
            EXPECT_GT(stamped, 30);
        else
            EXPECT_EQ(stamped, 0);
    }
}

TEST_F(PicturesTest, WriterOnAnotherThreadTakesWholePictures)
{
    // The writer: takes flagged pictures under the lock and checks that each
    // is one whole picture (top-left and bottom-right agree on the frame).
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::atomic<int> torn{0};
    const int slot = FailSlot(0, 0, 0);
    // The lambda uses the test's locals by reference, and destroying a joinable std::thread ends
    // the program. Nothing between here and join() may leave the test early, which rules out
    // ASSERT macros in that stretch.
    std::thread writer([&] {
        FailPixels copy;
        while (!stop) {
            bool flagged = false;
            {
                FailImageLock lock;
                if (gisSaveFail[slot]) {
                    copy = gpFailImage[slot]->pixels;
                    // Clearing the flag tells the main loop that the slot is free. It happens in
                    // the same locked section as the copy, so the next picture cannot be drawn
                    // before the copy is complete.
                    gisSaveFail[slot] = false;
                    flagged = true;
                }
            }
            if (flagged) {
                ++taken;
                // Compares row 540, column 960 with the last pixel, after masking off the alpha
                // byte. Column 960 lies in the gap between region 3, which ends at 899, and region
                // 4, which starts at 1000, so both pixels show the bare frame.
                if ((copy[1080 * 1920 / 2 + 960] & 0xFFFFFF) != (copy[1919 + 1079 * 1920] & 0xFFFFFF))
                    ++torn;
            }
            std::this_thread::yield();
        }
    });
    // Successive frames have the grey values 0, 10 and so on up to 190, so a mix of two frames
    // shows as two different values.
    for (int i = 0; i < 20; ++i) {
        std::fill(view->workImage.begin(), view->workImage.end(), uchar(10 * i));
        view->SaveFailImage(0, 0);
        {
            FailImageLock lock; // the cycle flags the picture
            gisSaveFail[slot] = true;
        }
        // Waiting until the flag is cleared is what makes the count exactly 20. The lock is taken
        // anew in each round to let the writer in.
        while (true) {
            FailImageLock lock;
            if (!gisSaveFail[slot])
                break;
        }
    }
    stop = true;
    // The writer counts after it has released the lock, so the last picture may still be uncounted
    // when the loop above ends. The totals are final after join().
    writer.join();
    EXPECT_EQ(taken, 20);
    EXPECT_EQ(torn, 0);
}
