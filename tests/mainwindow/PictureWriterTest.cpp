// The picture writer against real folders: which folder and name each flagged
// picture gets, the counters, the reports, pruning to the limits, pictures
// within one second, an unwritable folder, raw pictures, and the thread's loop.

#include "tests/mainwindow/IOTestSupport.h"
#include "tests/mainwindow/PictureTestSupport.h"

#include "records/ZAF_NETMN.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Each colour is ruled by a different channel, so a picture stored in the wrong folder or under
// the wrong name still shows after the loss of JPEG compression.
const QRgb kRed = qRgb(220, 30, 30);
const QRgb kGreen = qRgb(30, 200, 40);
const QRgb kBlue = qRgb(30, 40, 210);
// The stamp that the fixture's clock gives until a test moves it. It starts on the full second:
// the raw pictures below expect 092653-000, and a step of 1000 ms gives 09.26.54.
const QString kTime = QStringLiteral("2026-03-14_09.26.53");

// Takes numbers from 1, as the folders are named, while flag() and the global arrays count from 0:
// flag(1, 2, 0, ...) ends up in ngFolder(2, 3).
QString ngFolder(int camera, int detect)
{
    return QStringLiteral("alarmimage/camera%1/detect%2/NG").arg(camera).arg(detect);
}

QString okFolder(int camera, int detect)
{
    return QStringLiteral("alarmimage/camera%1/detect%2/OK").arg(camera).arg(detect);
}

// Resolves links and relative parts so that two spellings of one file compare equal. A path that
// does not exist gives an empty string, so two missing files would compare equal too; the caller
// has to show separately that the file is there.
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// Writes `count` JPEG files "old0.jpg" (oldest) .. into a folder, one minute apart.
void seedPictures(const ScopedInstallDir& dir, const QString& folder, int count)
{
    // Made even for a count of 0, so that the "empty folder" case can still put its notes.txt
    // here.
    QDir().mkpath(dir.file(folder));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    for (int i = 0; i < count; ++i) {
        const QString path = dir.file(QStringLiteral("%1/old%2.jpg").arg(folder).arg(i));
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(picture.save(path, "jpg"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The files are written within moments of each other, so their age has to be set by hand:
        // old0 gets 08:00, old4 gets 08:04. Without it the order of pruning would be left to
        // chance. ReadWrite opens the file for this without truncating the picture.
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 3, 1), QTime(8, 0)).addSecs(60 * i),
                                     QFileDevice::FileModificationTime));
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Folders, names, counters and reports for several cameras and detections.

TEST_F(PictureFixture, FoldersNamesCountsAndReportsByKind)
{
    // Camera and detection count from 0. Kind 0 is an NG picture and kind 1 an OK picture;
    // failIndex is the failed region, and 0 means that the file name gets no region number.
    struct Flag {
        int camera, detect, kind;
        QRgb colour;
        int failIndex;
    };
    struct File {
        QString path;
        QRgb colour;
    };
    // The counters are per camera: `all` counts pictures of both kinds, `fail` only the NG ones.
    // An NG and an OK picture of camera 3 thus give all[2] = 2 and fail[2] = 1.
    struct Case {
        std::string name;
        std::vector<Flag> flags;
        std::vector<File> files;
        std::vector<std::array<int, 3>> reports;   // camera, detect, result, in writing order
        std::array<int, 3> all, fail;
    };
    // The last case flags out of order on purpose of its check: (0,1), (1,0), (2,2), (0,3) are
    // reported as (0,1), (0,3), (1,0), (2,2), because a pass goes by camera, then detection, then
    // kind, and not by the order of flagging.
    const std::vector<Case> cases = {
        {"only the OK flag",
         {{0, 0, 1, kGreen, 0}},
         {{okFolder(1, 1) + "/" + kTime + ".jpg", kGreen}},
         {{0, 0, 1}},
         {1, 0, 0},
         {0, 0, 0}},
        {"only the NG flag, region 3 failed",
         {{1, 2, 0, kRed, 3}},
         {{ngFolder(2, 3) + "/3_" + kTime + ".jpg", kRed}},
         {{1, 2, 0}},
         {0, 1, 0},
         {0, 1, 0}},
        {"both flags of a pair: each picture by its own kind",
         {{2, 3, 0, kRed, 5}, {2, 3, 1, kGreen, 0}},
         {{ngFolder(3, 4) + "/5_" + kTime + ".jpg", kRed}, {okFolder(3, 4) + "/" + kTime + ".jpg", kGreen}},
         {{2, 3, 0}, {2, 3, 1}},
         {0, 0, 2},
         {0, 0, 1}},
        {"several cameras and detections in one pass",
         {{0, 1, 0, kRed, 0}, {1, 0, 1, kGreen, 0}, {2, 2, 0, kBlue, 7}, {0, 3, 1, kGreen, 0}},
         {{ngFolder(1, 2) + "/" + kTime + ".jpg", kRed},
          {okFolder(2, 1) + "/" + kTime + ".jpg", kGreen},
          {ngFolder(3, 3) + "/7_" + kTime + ".jpg", kBlue},
          {okFolder(1, 4) + "/" + kTime + ".jpg", kGreen}},
         {{0, 1, 0}, {0, 3, 1}, {1, 0, 1}, {2, 2, 0}},
         {2, 1, 1},
         {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is taken down and set up again by hand for each case, since the expected
        // counters and reports start from zero. The order leaves it set up after the last case, as
        // the framework's own TearDown expects. The folder goes in between, so that no file of the
        // last case is found.
        TearDown();
        QDir(dir.file(QStringLiteral("alarmimage"))).removeRecursively();
        SetUp();

        for (const Flag& f : c.flags)
            flag(f.camera, f.detect, f.kind, f.colour, f.failIndex);
        // The result is the number of pictures taken from their slots, not of files stored; a
        // picture whose write fails counts as well.
        EXPECT_EQ(writer->runPass(), int(c.flags.size()));

        QStringList expectedFiles;
        for (const File& f : c.files) {
            expectedFiles << f.path;
            EXPECT_TRUE(sameColour(centreColour(dir.file(f.path)), f.colour)) << f.path.toStdString();
        }
        expectedFiles.sort();
        // Compares the whole list, so a file too many fails as well as a missing one. The expected
        // names are sorted first, because the cases list them in the order of their flags.
        EXPECT_EQ(files(), expectedFiles);

        const auto sent = reports();
        // Must be an ASSERT: the loop below indexes c.reports by the size of `sent`.
        ASSERT_EQ(sent.size(), c.reports.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].camera, c.reports[i][0]);
            EXPECT_EQ(sent[i].detect, c.reports[i][1]);
            EXPECT_EQ(sent[i].result, c.reports[i][2]);
            EXPECT_TRUE(QFileInfo(sent[i].path).isAbsolute());
            EXPECT_TRUE(QFileInfo::exists(sent[i].path)) << sent[i].path.toStdString();
        }
        for (int cam = 0; cam < 3; ++cam) {
            EXPECT_EQ(gAllNum[cam].load(), c.all[cam]) << "camera " << cam;
            EXPECT_EQ(gFailNum[cam].load(), c.fail[cam]) << "camera " << cam;
        }
        // The pass has to hand every slot back: a flag left set would store the picture again, and
        // a region number left behind would end up in the name of a later NG picture.
        for (const Flag& f : c.flags) {
            EXPECT_FALSE(flagged(f.camera, f.detect, f.kind));
            EXPECT_EQ(failIndex(f.camera, f.detect), 0);
        }
    }
}

TEST_F(PictureFixture, ReportedPathIsTheSavedFile)
{
    flag(1, 1, 0, kRed, 2);
    writer->runPass();
    const auto sent = reports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(canonical(sent[0].path), canonical(dir.file(ngFolder(2, 2) + "/2_" + kTime + ".jpg")));
    // A file that is missing or cannot be decoded gives a null image of size 0 x 0, so this also
    // shows that the two canonical paths above were not merely both empty.
    const QImage saved(sent[0].path);
    EXPECT_EQ(saved.size(), QSize(kWidth, kHeight));
}

TEST_F(PictureFixture, RegionNumberBelongsToTheNgPictureOnly)
{
    // A region number recorded for an NG picture that was never flagged
    // stays for the next NG picture; an OK picture does not take it.
    {
        // The block keeps the lock to this one assignment, so it is no longer held when flag() and
        // the pass run.
        FailImageLock lock;
        gFailIndex[0][0] = 4;
    }
    // No region number is passed here, and the test relies on that leaving the recorded 4 alone.
    flag(0, 0, 1, kGreen);
    writer->runPass();
    EXPECT_EQ(files(), QStringList{okFolder(1, 1) + "/" + kTime + ".jpg"});
    EXPECT_EQ(failIndex(0, 0), 4);

    flag(0, 0, 0, kRed);
    writer->runPass();
    EXPECT_TRUE(QFileInfo::exists(dir.file(ngFolder(1, 1) + "/4_" + kTime + ".jpg")));
    // The NG picture has used the number up, so the one after it would start without a region.
    EXPECT_EQ(failIndex(0, 0), 0);
}

// The stored file holds exactly what the hand-over slot held: every channel
// of every pixel in its place, byte for byte the file of the slot's picture.
TEST_F(PictureFixture, StoredPictureIsTheSlotPictureByteForByte)
{
    QImage expected(kWidth, kHeight, QImage::Format_RGB32);
    // Each channel follows its own rule, so swapped channels or shifted rows change the file.
    // Pixel (10, 2) is red 40, green 10 and blue 76; with red and blue exchanged it would be 76,
    // 10, 40.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            expected.setPixel(x, y, qRgb(x * 4, y * 5, (x * 7 + y * 3) % 256));
    {
        FailImageLock lock;
        FailImageBuffer* slot = gpFailImage[FailSlot(0, 0, 1)];
        ASSERT_NE(slot, nullptr);
        // One copy is enough because RGB32 takes 4 bytes a pixel and its rows have no padding.
        // Pixels and flag are set under the same lock, so that the flag is never seen with half a
        // picture behind it.
        std::memcpy(slot->pixels.data(), expected.constBits(), size_t(kWidth) * kHeight * 4);
        gisSaveFail[FailSlot(0, 0, 1)] = true;
    }
    ASSERT_EQ(writer->runPass(), 1);
    QFile stored(dir.file(okFolder(1, 1) + "/" + kTime + ".jpg"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The reference goes through the same encoder with its default settings, so the JPEG loss is
    // the same on both sides and the bytes can be compared exactly.
    QBuffer reference;
    reference.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&reference, "jpg").write(expected));
    EXPECT_TRUE(stored.readAll() == reference.data());
}

TEST_F(PictureFixture, FlagWithoutBufferIsDroppedWithALogLine)
{
    // Raising the camera count makes the pass look at index 3, for which the fixture has made no
    // slots.
    numCamera = 4;   // camera 4 has no buffers
    LogCapture log;
    flag(3, 0, 0, kRed, 2);
    EXPECT_EQ(writer->runPass(), 0);
    // The flag is cleared although nothing could be taken; otherwise the same log line would come
    // back with every pass.
    EXPECT_FALSE(flagged(3, 0, 0));
    EXPECT_EQ(failIndex(3, 0), 0);
    EXPECT_EQ(gAllNum[3].load(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("has no picture buffer")));
    EXPECT_TRUE(files().isEmpty());
}

// ---------------------------------------------------------------------------
// Pruning.

TEST_F(PictureFixture, FolderIsPrunedToItsLimitNewestKept)
{
    // `limit` includes the new picture, so at most limit - 1 seeded ones stay. With limit 5 and 8
    // seeded, old0 to old3 go and old4 to old7 remain beside the new one.
    struct Case {
        std::string name;
        int limit;
        int seeded;
        QStringList keptOld;   // seeded pictures that survive
        bool written;
    };
    const std::vector<Case> cases = {
        {"empty folder", 5, 0, {}, true},
        {"below the limit", 5, 3, {"old0.jpg", "old1.jpg", "old2.jpg"}, true},
        {"at the limit of 5: the oldest goes", 5, 5, {"old1.jpg", "old2.jpg", "old3.jpg", "old4.jpg"}, true},
        {"above the limit", 5, 8, {"old4.jpg", "old5.jpg", "old6.jpg", "old7.jpg"}, true},
        {"limit 1 keeps only the new picture", 1, 4, {}, true},
        {"limit 0 keeps nothing new and deletes nothing", 0, 2, {"old0.jpg", "old1.jpg"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.file(QStringLiteral("alarmimage"))).removeRecursively();
        // Only the NG limit is set. The three OK pictures seeded below must survive every case,
        // which shows that pruning stays within the folder being written.
        gPicNumNG = c.limit;
        seedPictures(dir, ngFolder(1, 1), c.seeded);
        // A file that is no picture neither counts towards the limit nor gets deleted, even with
        // limit 1.
        ASSERT_TRUE(dir.write(ngFolder(1, 1) + "/notes.txt", "not a picture"));
        seedPictures(dir, okFolder(1, 1), 3);

        flag(0, 0, 0, kRed);
        writer->runPass();

        QStringList expected;
        for (const QString& name : c.keptOld)
            expected << ngFolder(1, 1) + "/" + name;
        if (c.written)
            expected << ngFolder(1, 1) + "/" + kTime + ".jpg";
        expected << ngFolder(1, 1) + "/notes.txt";
        for (int i = 0; i < 3; ++i)
            expected << okFolder(1, 1) + QStringLiteral("/old%1.jpg").arg(i);
        expected.sort();
        EXPECT_EQ(files(), expected);
    }
}

// ---------------------------------------------------------------------------
// No picture replaces another.

TEST_F(PictureFixture, PicturesWithinOneSecondGetDistinctNames)
{
    // The suffix is looked for per full name, region number included. "2_" plus the stamp is still
    // free at the third step although the plain stamp is taken, while the fifth step finds both
    // the plain name and _2 in use and gets _3.
    const struct {
        QRgb colour;
        int failIndex;
        QString name;
    } steps[] = {
        {kRed, 0, kTime + ".jpg"},
        {kBlue, 0, kTime + "_2.jpg"},
        {kGreen, 2, "2_" + kTime + ".jpg"},
        {kRed, 2, "2_" + kTime + "_2.jpg"},
        {kBlue, 0, kTime + "_3.jpg"},
    };
    QStringList expected;
    for (const auto& step : steps) {
        flag(0, 0, 0, step.colour, step.failIndex);
        writer->runPass();
        expected << ngFolder(1, 1) + "/" + step.name;
        expected.sort();
        // Checked after every step, so that a picture overwritten on the way is noticed at the
        // step that did it.
        EXPECT_EQ(files(), expected);
    }
    // Every file still holds the picture it was written with.
    for (const auto& step : steps)
        EXPECT_TRUE(sameColour(centreColour(dir.file(ngFolder(1, 1) + "/" + step.name)), step.colour))
            << step.name.toStdString();
    EXPECT_EQ(gFailNum[0].load(), 5);
    EXPECT_EQ(reports().size(), 5u);
}

TEST_F(PictureFixture, NextSecondUsesThePlainName)
{
    flag(0, 0, 1, kGreen);
    writer->runPass();
    // Exactly one second on, the stamp changes from 53 to 54 and no suffix is needed.
    clock->advanceMs(1000);
    flag(0, 0, 1, kGreen);
    writer->runPass();
    EXPECT_EQ(files(), (QStringList{okFolder(1, 1) + "/" + kTime + ".jpg",
                                    okFolder(1, 1) + "/2026-03-14_09.26.54.jpg"}));
}

// ---------------------------------------------------------------------------
// A folder that cannot be written (a full disk): logged, the other pictures
// are written, nothing stored is lost, and the writer carries on.

TEST_F(PictureFixture, UnwritableFolderIsLoggedAndTheRestGoesOn)
{
    gPicNumNG = 2;   // at its limit: the writer would prune one
    seedPictures(dir, ngFolder(1, 1), 2);
    const QStringList seeded = files();
    {
        // The folder is read-only as long as this object lives; the write after the block relies
        // on its end. effective() is asked because permissions do not hold back every user, root
        // for one, and the test would then prove nothing.
        ReadOnlyFolder readOnly(dir.file(ngFolder(1, 1)));
        if (!readOnly.effective())
            GTEST_SKIP() << "a read-only folder cannot be made here";
        LogCapture log;
        flag(0, 0, 0, kRed, 3);
        // The failing picture comes first in the pass, so these two show that the failure stops
        // neither the same camera's other kind nor the next camera.
        flag(0, 0, 1, kGreen);
        flag(1, 0, 0, kBlue);
        EXPECT_EQ(writer->runPass(), 3);

        EXPECT_TRUE(log.contains(QStringLiteral("cannot be written")));
        EXPECT_TRUE(log.contains(QStringLiteral("cannot be deleted")));
        QStringList expected = seeded;
        expected << okFolder(1, 1) + "/" + kTime + ".jpg" << ngFolder(2, 1) + "/" + kTime + ".jpg";
        expected.sort();
        EXPECT_EQ(files(), expected);
        // The failed picture counts (it was taken) but is not reported.
        EXPECT_EQ(gAllNum[0].load(), 2);
        EXPECT_EQ(gFailNum[0].load(), 1);
        const auto sent = reports();
        ASSERT_EQ(sent.size(), 2u);
        // Camera 1's OK picture comes first and camera 2's NG picture second; the NG picture that
        // failed has no report between them.
        EXPECT_EQ(sent[0].result, 1);
        EXPECT_EQ(sent[1].camera, 1);
        EXPECT_FALSE(flagged(0, 0, 0));
        EXPECT_EQ(failIndex(0, 0), 0);
        // Hidden entries are included so that a partly written temporary file whose name starts
        // with a dot is found too.
        EXPECT_FALSE(QDir(dir.file(ngFolder(1, 1))).entryList(QDir::Files | QDir::Hidden).join(' ').contains(kTime));
    }
    // Room again: the next picture is written and the folder is at its limit.
    flag(0, 0, 0, kRed);
    writer->runPass();
    // The failed attempt has left no file behind, so the plain name is still free. With a limit of
    // 2, old0 makes room for it and old1 stays.
    EXPECT_EQ(files(QStringLiteral("alarmimage/camera1/detect1/NG")),
              (QStringList{ngFolder(1, 1) + "/" + kTime + ".jpg", ngFolder(1, 1) + "/old1.jpg"}));
}

TEST_F(PictureFixture, DeletedFolderIsMadeAgain)
{
    flag(0, 2, 0, kRed);
    writer->runPass();
    ASSERT_TRUE(QDir(dir.file(QStringLiteral("alarmimage"))).removeRecursively());
    // The new stamp tells the second picture from the first, so the file found at the end can only
    // come from the pass after the folder was deleted.
    clock->advanceMs(1000);
    flag(0, 2, 0, kRed);
    writer->runPass();
    EXPECT_EQ(files(), QStringList{ngFolder(1, 3) + "/2026-03-14_09.26.54.jpg"});
}

// ---------------------------------------------------------------------------
// A writer that cannot keep up: pictures wait in the bounded queue; what
// does not fit is dropped with a log line, NG pictures before none.

TEST_F(PictureFixture, FullQueueDropsOkPicturesFirstWithALogLine)
{
    writer->queue().setCapacity(3LL * kWidth * kHeight * 3);   // room for three waiting 24-bit pictures
    LogCapture log;
    for (int d = 0; d < 3; ++d) {
        flag(0, d, 0, kRed);
        flag(0, d, 1, kGreen);
    }
    // Only moves the pictures from their slots into the queue and writes none, so six compete for
    // three places: 6 taken less 3 dropped leaves 3 waiting.
    EXPECT_EQ(writer->collectFlagged(), 6);
    EXPECT_EQ(writer->queue().size(), 3);
    EXPECT_EQ(writer->queue().dropped(), 3);
    EXPECT_EQ(log.count(QStringLiteral("OK picture of camera 1")), 3);
    EXPECT_EQ(log.count(QStringLiteral("the queue is full")), 3);
    // Every taken picture counts.
    EXPECT_EQ(gAllNum[0].load(), 6);
    EXPECT_EQ(gFailNum[0].load(), 3);

    // writeNext() returns false once the queue is empty, so the loop stores exactly what was left
    // waiting.
    while (writer->writeNext()) {
    }
    EXPECT_EQ(files(), (QStringList{ngFolder(1, 1) + "/" + kTime + ".jpg", ngFolder(1, 2) + "/" + kTime + ".jpg",
                                    ngFolder(1, 3) + "/" + kTime + ".jpg"}));
}

TEST_F(PictureFixture, PictureRenderedOverAWaitingOneIsLogged)
{
    const std::vector<quint32> red(size_t(kWidth) * kHeight, quint32(kRed));
    const std::vector<quint32> blue(size_t(kWidth) * kHeight, quint32(kBlue));
    const QString replaced = QStringLiteral("the NG picture of camera 1 detection 2 was still waiting");
    LogCapture log;
    // StoreFailImage only fills the slot; the flag that hands the picture to the writer is set
    // separately, under the lock. The next call finds it still set, and that is what makes the
    // first picture a lost one.
    ASSERT_TRUE(StoreFailImage(0, 1, 0, red.data(), red.size()));
    {
        FailImageLock lock;
        gisSaveFail[FailSlot(0, 1, 0)] = true;
    }
    ASSERT_TRUE(StoreFailImage(0, 1, 0, blue.data(), blue.size()));
    EXPECT_EQ(log.count(replaced), 1) << "the waiting picture is not lost unseen";
    EXPECT_TRUE(flagged(0, 1, 0)) << "the flag stays for the newer picture";

    EXPECT_EQ(writer->runPass(), 1);
    EXPECT_EQ(files(), QStringList{ngFolder(1, 2) + "/" + kTime + ".jpg"});
    EXPECT_TRUE(sameColour(centreColour(dir.file(ngFolder(1, 2) + "/" + kTime + ".jpg")), kBlue));
    // The pass has cleared the flag, so filling the slot again replaces nothing and the count
    // stays at 1.
    ASSERT_TRUE(StoreFailImage(0, 1, 0, red.data(), red.size()));
    EXPECT_EQ(log.count(replaced), 1) << "a slot the writer has taken is free";

    EXPECT_FALSE(StoreFailImage(5, 0, 0, red.data(), red.size())) << "a camera without buffers";
    // The last argument is the number of pixels; 10 does not match a slot of kWidth * kHeight.
    // This refusal and the one above log the same text, hence the count of 2 below.
    EXPECT_FALSE(StoreFailImage(0, 0, 0, red.data(), 10)) << "a picture of another size";
    EXPECT_EQ(log.count(QStringLiteral("has no picture buffer")), 2);
    EXPECT_FALSE(StoreFailImage(0, 0, 2, red.data(), red.size()));
}

// ---------------------------------------------------------------------------
// Raw pictures of the cycle.

TEST_F(PictureFixture, RawPicturesAreStoredLimitedAndNeverReported)
{
    // Three pictures a folder, and 0 as the free space that must remain, so that the state of the
    // test machine's disk plays no part.
    writer->writer().setOriginalLimits(3, 0);
    QImage colour(kWidth, kHeight, QImage::Format_RGB32);
    colour.fill(kBlue);
    QVector<QRgb> greys;
    for (int i = 0; i < 256; ++i)
        greys << qRgb(i, i, i);
    QImage grey(kWidth, kHeight, QImage::Format_Indexed8);
    // An indexed image stores table positions, so the table has to map each value to the same grey
    // for fill(90) to mean grey 90.
    grey.setColorTable(greys);
    grey.fill(90);

    writer->queueOriginal(0, 1, colour);
    colour.fill(kRed);   // the queued picture is a copy
    writer->queueOriginal(0, 1, grey);
    writer->runPass();
    const QString folder = QStringLiteral("originalimage/cammer12/");
    // Both pictures carry the same millisecond, so the second gets _2. The folder joins camera and
    // detection, counted from 1: camera 0 and detection 1 give "12".
    EXPECT_EQ(files(QStringLiteral("originalimage")),
              (QStringList{folder + "template20260314-092653-000.bmp", folder + "template20260314-092653-000_2.bmp"}));
    EXPECT_TRUE(sameColour(centreColour(dir.file(folder + "template20260314-092653-000.bmp")), kBlue));
    // BMP keeps pixels without loss, so this value can be compared exactly.
    EXPECT_EQ(QImage(dir.file(folder + "template20260314-092653-000_2.bmp")).pixel(3, 3), qRgb(90, 90, 90));
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(gAllNum[0].load(), 0);

    // Five pictures have been queued by the end. The limit of 3 removes the two of millisecond 000
    // and leaves 250, 500 and 750.
    for (int i = 1; i <= 3; ++i) {
        clock->advanceMs(250);
        writer->queueOriginal(0, 1, grey);
        writer->runPass();
    }
    EXPECT_EQ(files(QStringLiteral("originalimage")),
              (QStringList{folder + "template20260314-092653-250.bmp", folder + "template20260314-092653-500.bmp",
                           folder + "template20260314-092653-750.bmp"}));
}

TEST_F(PictureFixture, RawPicturesWaitForFreeSpace)
{
    // No disk has this much free space, so every raw picture is refused.
    writer->writer().setOriginalLimits(10, std::numeric_limits<qint64>::max());
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    picture.fill(kGreen);
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        clock->advanceMs(10);
        writer->queueOriginal(1, 0, picture);
        writer->runPass();
    }
    EXPECT_TRUE(files(QStringLiteral("originalimage")).isEmpty());
    // Three pictures were refused but only the change is logged, once when storing stops and once
    // when it resumes; otherwise a full disk would fill the log with every cycle.
    EXPECT_EQ(log.count(QStringLiteral("raw pictures are not stored")), 1);

    writer->writer().setOriginalLimits(10, 0);
    writer->queueOriginal(1, 0, picture);
    writer->runPass();
    EXPECT_EQ(files(QStringLiteral("originalimage")).size(), 1);
    EXPECT_EQ(log.count(QStringLiteral("raw pictures are stored again")), 1);
}

// ---------------------------------------------------------------------------
// The thread's own loop, with the cycle flagging while it runs.

TEST_F(PictureFixture, ThreadWritesEveryFlaggedPictureWhileTheCycleRuns)
{
    QSemaphore sent;
    // The sender runs on the writer's thread, so the test counts reports through a semaphore
    // instead of a plain variable.
    writer->writer().setSender([&sent](const QJsonObject&, const QString&) { sent.release(); });
    writer->start();
    LogCapture log;
    int flags = 0;
    for (int c = 0; c < numCamera; ++c) {
        for (int d = 0; d < gDNum; ++d) {
            // The region number is d + 1, so the prefix in the file name must agree with the
            // folder's detection number; a number taken from another detection would show.
            flag(c, d, 0, kRed, d + 1);
            flag(c, d, 1, kGreen);
            flags += 2;
        }
    }
    ASSERT_TRUE(sent.tryAcquire(flags, 20000)) << "only " << sent.available() << " of " << flags;
    writer->requestStop();
    // Files, flags and counters are only looked at once the thread has ended.
    ASSERT_TRUE(writer->wait(5000));

    EXPECT_EQ(files().size(), flags);
    for (int c = 0; c < numCamera; ++c) {
        EXPECT_EQ(gAllNum[c].load(), 2 * gDNum);
        EXPECT_EQ(gFailNum[c].load(), gDNum);
        for (int d = 0; d < gDNum; ++d) {
            EXPECT_TRUE(QFileInfo::exists(dir.file(ngFolder(c + 1, d + 1) + QStringLiteral("/%1_").arg(d + 1) + kTime + ".jpg")));
            EXPECT_FALSE(flagged(c, d, 0));
            EXPECT_FALSE(flagged(c, d, 1));
        }
    }
    EXPECT_EQ(log.count(QStringLiteral("SaveFialImageThread start")), flags);
    EXPECT_EQ(log.count(QStringLiteral("SaveFialImageThread end")), flags);
}

TEST_F(PictureFixture, WhileTheWriterRestsFlaggedPicturesAreTakenNotReplaced)
{
    QSemaphore sent;
    writer->writer().setSender([&sent](const QJsonObject&, const QString&) { sent.release(); });
    writer->setPauses(200, 1);   // the rest runs on the (stopped) monotonic clock
    flag(0, 0, 0, kRed);
    writer->start();
    ASSERT_TRUE(sent.tryAcquire(1, 10000));

    // The same slot twice more while the writer rests: each picture is taken
    // out before the next one is rendered into the slot.
    for (QRgb colour : {kGreen, kBlue}) {
        flag(0, 0, 0, colour);
        // Waiting for the flag to clear before the next round is what keeps the slot from being
        // rendered over while its picture still waits.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !flagged(0, 0, 0); }, 30000));
    }
    // The counter goes up when a picture is taken, not when it is written: it already stands at 3
    // while only the first one has been reported.
    EXPECT_EQ(gFailNum[0].load(), 3);
    EXPECT_EQ(sent.available(), 0);   // still resting

    // Each rest ends once the clock has moved on by 200 ms (the writer may
    // start its rest just after a step of the clock, hence the repeat).
    const auto restEndsAndOneIsWritten = [&] {
        // Each try moves the clock by 200 ms, a full rest, then gives the writer 20 ms of real
        // time to report. If the step came too early for the rest, the next try repeats it.
        return QTest::qWaitFor([&] {
            clock->advanceMs(200);
            return sent.tryAcquire(1, 20);
        }, 10000);
    };
    ASSERT_TRUE(restEndsAndOneIsWritten());
    ASSERT_TRUE(restEndsAndOneIsWritten());
    writer->requestStop();
    ASSERT_TRUE(writer->wait(5000));
    const QString folder = ngFolder(1, 1) + "/" + kTime;
    // All three pictures were taken before the clock was moved, so they share one stamp and are
    // told apart by their suffixes, in the order they were flagged.
    EXPECT_EQ(files(), (QStringList{folder + ".jpg", folder + "_2.jpg", folder + "_3.jpg"}));
    EXPECT_TRUE(sameColour(centreColour(dir.file(folder + "_2.jpg")), kGreen));
    EXPECT_TRUE(sameColour(centreColour(dir.file(folder + "_3.jpg")), kBlue));
}

TEST_F(PictureFixture, RemoteLinkIsMadeOnTheGuiThreadWhenMissing)
{
    // The writer thread finds no remote-monitor link: it makes one that
    // lives on the GUI thread (the writer thread has no event loop).
    ZAF_NETMN* const previous = ZAF_NETMN::__instance;
    // The existing link is put aside so that the writer has to make one; the empty sender below
    // takes away the replacement that would otherwise receive the report.
    ZAF_NETMN::__instance = nullptr;
    writer->writer().setSender({});
    flag(1, 1, 1, kGreen);
    writer->start();
    // qWaitFor runs this thread's events while it waits. The link is made on the GUI thread, so a
    // wait that blocks it would leave that work undone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return files().size() == 1; }, 30000));
    writer->requestStop();
    ASSERT_TRUE(writer->wait(5000));
    ASSERT_NE(ZAF_NETMN::__instance, nullptr);
    EXPECT_EQ(ZAF_NETMN::__instance->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(files(), QStringList{okFolder(2, 2) + "/" + kTime + ".jpg"});
    // The link made here belongs to this test; the earlier one goes back for the tests that
    // follow.
    delete ZAF_NETMN::__instance;
    ZAF_NETMN::__instance = previous;
}

TEST_F(PictureFixture, StopEndsTheRestAtOnce)
{
    QSemaphore sent;
    writer->writer().setSender([&sent](const QJsonObject&, const QString&) { sent.release(); });
    writer->setPauses(60000, 60000);
    flag(0, 0, 0, kRed);   // a picture, then a long rest
    writer->start();
    // The report shows that the picture has been dealt with, so the stop meets the writer at its
    // rest and not before its first picture.
    ASSERT_TRUE(sent.tryAcquire(1, 10000));
    // Waiting out the rest would take a minute.
    writer->requestStop();
    // The limit of 30 s is half the rest, so a thread that sat the rest out would fail here.
    EXPECT_TRUE(writer->wait(30000)) << "the stop waited for the rest";
}
