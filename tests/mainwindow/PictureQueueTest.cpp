// The bounded queue of the picture writer: what makes room for what, and that
// every dropped picture is logged.

#include "mainwindow/PictureQueue.h"
#include "tests/mainwindow/IOTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kSide = 10;                       // 10 x 10 RGB32 = 400 bytes
constexpr qint64 kPictureBytes = kSide * kSide * 4;

// The id travels in the camera field, so the popped pictures show which pushes survived. All
// pictures share one time, which therefore cannot tell them apart.
PendingPicture picture(PictureKind kind, int id, int side = kSide)
{
    PendingPicture p;
    p.kind = kind;
    p.camera = id;   // identifies the picture in the test
    p.image = QImage(side, side, QImage::Format_RGB32);
    p.time = QDateTime(QDate(2026, 3, 14), QTime(9, 0));
    return p;
}

} // namespace

TEST(PictureQueue, WhatMakesRoomForWhat)
{
    using K = PictureKind;
    struct Push {
        K kind;
        int side;
        bool accepted;
    };
    struct Case {
        std::string name;
        std::vector<Push> pushes;    // picture i gets id i
        std::vector<int> remaining;  // ids, oldest first
    };
    // The queue below holds 800 bytes, so two pictures of side 10 fill it. Side 15 takes 900 bytes
    // and side 20 takes 1600, so such a picture is only expected to enter an empty or fully
    // emptied queue. For the refused NG of side 15, pushing out the OK would still leave 400 + 900
    // bytes, so the OK has to stay.
    const std::vector<Case> cases = {
        {"room for all", {{K::OK, kSide, true}, {K::NG, kSide, true}}, {0, 1}},
        {"NG pushes out the oldest OK",
         {{K::OK, kSide, true}, {K::OK, kSide, true}, {K::NG, kSide, true}}, {1, 2}},
        {"OK does not push out NG", {{K::NG, kSide, true}, {K::NG, kSide, true}, {K::OK, kSide, false}}, {0, 1}},
        {"NG does not push out NG", {{K::NG, kSide, true}, {K::NG, kSide, true}, {K::NG, kSide, false}}, {0, 1}},
        {"raw pictures go first, even when an OK picture is older",
         {{K::OK, kSide, true}, {K::Original, kSide, true}, {K::NG, kSide, true}}, {0, 2}},
        {"OK pushes out raw pictures", {{K::Original, kSide, true}, {K::Original, kSide, true}, {K::OK, kSide, true}},
         {1, 2}},
        {"a raw picture pushes out nothing",
         {{K::OK, kSide, true}, {K::Original, kSide, true}, {K::Original, kSide, false}}, {0, 1}},
        {"an empty queue takes a picture larger than the queue", {{K::Original, 20, true}}, {0}},
        {"no room even after pushing out: nothing is pushed out",
         {{K::OK, kSide, true}, {K::NG, kSide, true}, {K::NG, 15, false}}, {0, 1}},
        {"pushing out every waiting picture makes room for a large one",
         {{K::OK, kSide, true}, {K::OK, kSide, true}, {K::NG, 20, true}}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureQueue queue(2 * kPictureBytes);
        // A fresh capture for each case keeps the log count below comparable with this case's
        // drops alone.
        LogCapture log;
        int dropped = 0;
        for (size_t i = 0; i < c.pushes.size(); ++i) {
            const qint64 before = queue.size();
            EXPECT_EQ(queue.push(picture(c.pushes[i].kind, int(i), c.pushes[i].side)), c.pushes[i].accepted)
                << "push " << i;
            // An accepted push drops whatever it pushed out, a refused one drops only itself. In
            // the last case the NG arrives at size 2 and leaves size 1, so 2 + 1 - 1 = 2 pictures
            // were dropped.
            dropped += c.pushes[i].accepted ? int(before + 1 - queue.size()) : 1;
        }
        EXPECT_EQ(queue.dropped(), dropped);
        EXPECT_EQ(log.count(QStringLiteral("the queue is full")), dropped);
        qint64 bytes = 0;
        std::vector<int> ids;
        PendingPicture p;
        // Read before the loop, because popping empties the queue; the total must equal the sum
        // over the popped pictures.
        const qint64 held = queue.bytes();
        while (queue.pop(&p)) {
            ids.push_back(p.camera);
            bytes += p.bytes();
        }
        EXPECT_EQ(ids, c.remaining);
        EXPECT_EQ(held, bytes);
        EXPECT_EQ(queue.bytes(), 0);
    }
}

TEST(PictureQueue, DropLineNamesThePicture)
{
    // Room for a single picture: the NG fills all 400 bytes and an OK cannot push it out, so the
    // second push is the one that gets logged.
    PictureQueue queue(kPictureBytes);
    LogCapture log;
    PendingPicture first = picture(PictureKind::NG, 0);
    ASSERT_TRUE(queue.push(first));
    PendingPicture second = picture(PictureKind::OK, 2);
    // Camera and detection count from 0 in the picture but from 1 in the log line, so 2 and 3
    // appear as camera 3 and detection 4.
    second.detect = 3;
    EXPECT_FALSE(queue.push(second));
    EXPECT_TRUE(log.contains(QStringLiteral("OK picture of camera 3 detection 4 taken at 2026-03-14 09:00:00.000 is dropped")));
}
