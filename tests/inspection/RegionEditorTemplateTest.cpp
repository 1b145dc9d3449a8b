// The region editor's template library on a real camera view: the slot a new
// template takes, replacing the oldest file, refusing when nothing may be
// replaced, browsing templates, NG pictures and record pictures, deleting.

#include "tests/inspection/RegionEditorTestSupport.h"
#include "tests/inspection/ScopedFileSizeLimit.h"

#include "inspection/InspectionTexts.h"
#include "inspection/RecordPictures.h"
#include "widgets/KitGlobals.h"
#include "startup/Globals.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace {

// Runs the editor's template slots on one camera with a real folder of .bmp files and compares
// what must agree: valid flags, template count and files on disk. library() comes first in each
// test, because it sets the slot count, rebuilds the camera and gives the files known ages.
// addFromNgPicture() then adds one flat grey picture, whose grey value shows later which slot took
// it. File ages matter, since a full library picks what to replace by modification time. A box is
// announced before the call that opens it.
class TemplateTest : public RegionEditorTest {
protected:
    // gTempNum slotCount, the given ones valid (in memory and as files, written
    // in the order given, oldest first).
    void library(int slotCount, QVector<int> valid)
    {
        gTempNum = slotCount;
        makeCameras(1);
        QDir().mkpath(view->detectionFolder(0));
        // Counts every number given, also one beyond the slots: {7, 0, 1, 2, 3, 4} with five slots
        // gives 6, so that test sets the count back to 5.
        view->templateCount[0] = valid.size();
        // The files are dated 10 s apart from 1000 s ago: {0, 1, 3} gets -1000, -990 and -980 s.
        // The order by age is then certain, and a file the editor writes during the test is newer
        // than all of them.
        QDateTime when = QDateTime::currentDateTime().addSecs(-1000);
        for (int t : valid) {
            // A number past the last slot gets a file but no flag, as a leftover of a larger
            // library would.
            if (t < slotCount)
                view->templateValid[0][t] = 1;
            writeFile(t, when);
            when = when.addSecs(10);
        }
        window->showState = 3;
        window->editDetection = 0;
        window->shownCamera = 0;
    }
    void writeFile(int t, const QDateTime& when)
    {
        const QString path = file(t);
        QImage picture(view->imageWidth, view->imageHeight, QImage::Format_Grayscale8);
        // The highest slot used is 7, which gives 140; no file written here has a grey that a test
        // adds later.
        picture.fill(t * 20);
        ASSERT_TRUE(picture.save(path));
        QFile f(path);
        // setFileTime() needs an open file. ReadWrite keeps the picture just saved, where
        // WriteOnly alone would empty it.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    QString file(int t) const { return QStringLiteral("%1/template%2.bmp").arg(view->detectionFolder(0)).arg(t); }
    // "Add As Temp" of the last NG picture, answered yes.
    void addFromNgPicture(uchar grey)
    {
        gSource = 2;
        view->ngFrames[0][0].assign(view->frameBytes, grey);
        view->ngFrameShown = 0;
        boxes().expect(QStringLiteral("ChooseBox"), 1, tr_id(108).left(15));
        editor->SlotAddTemp();
    }
    QVector<int> validSlots() const
    {
        QVector<int> found;
        for (int t = 0; t < int(view->templateValid[0].size()); ++t)
            if (view->templateValid[0][t])
                found << t;
        return found;
    }
};

} // namespace

TEST_F(TemplateTest, AddFillsTheLowestFreeSlotThenReplacesTheOldestButTheReference)
{
    // Slots 2 and 4 are free. The first add takes 2, the second 4, and the third finds the library
    // full.
    library(5, {0, 1, 3});
    addFromNgPicture(200);
    EXPECT_EQ(validSlots(), (QVector<int>{0, 1, 2, 3}));
    EXPECT_EQ(view->templateCount[0], 4);
    EXPECT_EQ(view->templates[0][2][0], 200);
    EXPECT_TRUE(QFile::exists(file(2)));
    EXPECT_EQ(QImage(file(2)).format(), QImage::Format_Indexed8);
    // While editing, an add only marks the detection for training; in the alarm test below it is
    // trained at once and this flag stays false.
    EXPECT_EQ(editor->retrainPending[0], true) << "trained when the editor saves";
    EXPECT_EQ(window->records, QStringList{tr_id(109).arg(1)});

    addFromNgPicture(210);
    EXPECT_EQ(validSlots(), (QVector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(view->templateCount[0], 5);

    // Full: the oldest file is template0 (reference), so the second oldest,
    // template1, is replaced.
    ASSERT_EQ(QFileInfo(file(0)).lastModified() < QFileInfo(file(1)).lastModified(), true);
    // Slots 2 and 4 were written just now, so by age the order starts 0 (-1000 s), 1 (-990 s), 3
    // (-980 s). Slot 0 is passed over and 1 is overwritten, which leaves the count at 5.
    addFromNgPicture(220);
    EXPECT_EQ(view->templateCount[0], 5);
    EXPECT_EQ(view->templates[0][1][0], 220);
    EXPECT_EQ(QImage(file(1)).pixelIndex(0, 0), 220);
}

TEST_F(TemplateTest, FileLeftFromALargerLibraryIsDeletedAndTheLastSlotReused)
{
    library(5, {7, 0, 1, 2, 3, 4});
    view->templateCount[0] = 5;
    addFromNgPicture(90);
    // Listed first, 7 is the oldest file but names no slot, so it is removed instead of being
    // overwritten. The picture goes to slot 4, the last one, although its file is the newest.
    EXPECT_FALSE(QFile::exists(file(7)));
    EXPECT_EQ(view->templates[0][4][0], 90);
    EXPECT_EQ(QImage(file(4)).pixelIndex(0, 0), 90);
}

TEST_F(TemplateTest, FullLibraryWithNothingReplaceableAddsNothing)
{
    library(2, {0});
    view->templateValid[0][1] = 1; // counted full, but template1.bmp is gone
    view->templateCount[0] = 2;
    const std::vector<uchar> before = view->templates[0][1];
    addFromNgPicture(77);
    EXPECT_EQ(view->templates[0][1], before);
    EXPECT_EQ(view->templateCount[0], 2);
    EXPECT_EQ(QDir(view->detectionFolder(0)).entryList({QStringLiteral("template*")}, QDir::Files),
              QStringList{QStringLiteral("template0.bmp")});
    EXPECT_TRUE(window->records.isEmpty()) << "no record of a template that was not added";
    EXPECT_FALSE(editor->retrainPending[0]);
}

TEST_F(TemplateTest, AddRefusals)
{
    // With one slot the library holds nothing but the reference, so the add ends in a warning and
    // asks nothing.
    library(1, {0});
    gSource = 2;
    boxes().expect(QStringLiteral("WarnBox"), 1, tr_id(258).left(15));
    editor->SlotAddTemp();

    // Builds the camera and library afresh, now with slots 1 and 2 free, so that the refusals
    // below cannot come from a full library.
    library(3, {0});
    window->showState = 3;
    gSource = 0; // editing adds only the last NG pictures
    // The question is answered yes and still nothing is added: the source is refused only after
    // the answer.
    boxes().expect(QStringLiteral("ChooseBox"), 1);
    editor->SlotAddTemp();
    EXPECT_EQ(view->templateCount[0], 1);
    EXPECT_TRUE(window->records.isEmpty());

    // In the alarm's live image: only on the NG camera, and with parameter
    // 144 only after the safety door was opened.
    window->showState = 2;
    gSource = 1;
    // A good result on this camera gives warning 107. With the result NG and parameter 144 on, the
    // door that was not opened is next and gives 195.
    view->resultOK = 1;
    boxes().expect(QStringLiteral("WarnBox"), 1, tr_id(107).left(10));
    editor->SlotAddTemp();
    view->resultOK = 0;
    params.p(144) = 1;
    host.doorOpened = false;
    boxes().expect(QStringLiteral("WarnBox"), 1, tr_id(195));
    editor->SlotAddTemp();
    // A refused password ends it silently.
    host.doorOpened = true;
    params.p(114) = 1;
    host.loginLevel = 0;
    editor->SlotAddTemp();
    EXPECT_EQ(view->templateCount[0], 1);
}

TEST_F(TemplateTest, AddingTheAlarmPictureTrainsAndReChecksAtOnce)
{
    library(3, {0});
    window->showState = 2;
    window->currentDetect = 0;
    gSource = 1;
    view->resultOK = 0;
    window->pictureCodes[0][0] = 3;
    // On the live image the add takes workImage, not a stored NG frame; slot 1 is the lowest free
    // one and receives the 123.
    view->workImage.assign(view->frameBytes, 123);
    boxes().expect(QStringLiteral("ChooseBox"), 1);
    editor->SlotAddTemp();
    EXPECT_EQ(view->templates[0][1][0], 123);
    EXPECT_TRUE(view->noCheck[0]) << "the re-check skips this camera";
    EXPECT_EQ(window->pictureCodes[0][0], 5);
    EXPECT_EQ(host.reChecks, 1);
    EXPECT_FALSE(editor->retrainPending[0]) << "trained already";
}

TEST_F(TemplateTest, BrowsingWrapsOverValidSlots)
{
    library(6, {0, 2, 4});
    gSource = 0;
    // Slots 1, 3 and 5 are empty and skipped: back from 0 passes 5 and lands on 4, forward from 4
    // wraps to 0, then 1 is passed for 2.
    view->templateShown = 0;
    editor->SlotTempLast();
    EXPECT_EQ(view->templateShown, 4);
    EXPECT_FALSE(gTempTime.isEmpty());
    EXPECT_EQ(gTempTime, QFileInfo(file(4)).lastModified().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss")));
    editor->SlotTempNext();
    EXPECT_EQ(view->templateShown, 0);
    editor->SlotTempNext();
    EXPECT_EQ(view->templateShown, 2);
    editor->GetTempTIme(0, 0, 5);
    EXPECT_TRUE(gTempTime.isEmpty()) << "no file, no time";

    // Last NG pictures: three stored, previous from 0 shows 2; one stored
    // stays on 0.
    gSource = 2;
    // ngFrameNext goes on counting past the frames kept: 5 still means three, at 0 to 2, while 1
    // means that just frame 0 is there and both directions stay on it.
    view->ngFrameNext[0] = 5;
    view->ngFrameShown = 0;
    editor->SlotTempLast();
    EXPECT_EQ(view->ngFrameShown, 2);
    view->ngFrameNext[0] = 1;
    view->ngFrameShown = 0;
    editor->SlotTempLast();
    EXPECT_EQ(view->ngFrameShown, 0);
    editor->SlotTempNext();
    EXPECT_EQ(view->ngFrameShown, 0);
}

// A full disk (here: the file size limit): nothing is added, the library in
// memory stays what the disk holds, no part file is left and the screen says so.
TEST_F(TemplateTest, AddOnAFullDiskAddsNothingAndSaysSo)
{
    library(5, {0, 1});
    const std::vector<uchar> slot2 = view->templates[0][2];
    ScopedFileSizeLimit fullDisk(4096);
    ASSERT_TRUE(fullDisk.active());
    addFromNgPicture(200);
    fullDisk.lift();
    EXPECT_EQ(validSlots(), (QVector<int>{0, 1}));
    EXPECT_EQ(view->templateCount[0], 2);
    EXPECT_EQ(view->templates[0][2], slot2);
    // Hidden files are listed too and no name filter is given, so a part file under another name
    // would be seen.
    EXPECT_EQ(QDir(view->detectionFolder(0)).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("template0.bmp"), QStringLiteral("template1.bmp")}));
    EXPECT_TRUE(window->records.isEmpty());
    EXPECT_FALSE(editor->retrainPending[0]);
    EXPECT_EQ(gpWarnBox->text(), tr_id(kTextPictureNotSaved).arg(1));
}

TEST_F(TemplateTest, DeletingTemplates)
{
    library(4, {0, 1, 2, 3});
    gSource = 0;
    // The reference cannot be deleted: the slot warns and asks nothing.
    view->templateShown = 0;
    boxes().expect(QStringLiteral("WarnBox"), 1, tr_id(68).left(15));
    editor->SlotTempDeleteCur();
    view->templateShown = 2;
    boxes().expect(QStringLiteral("ChooseBox"), 1, tr_id(69));
    editor->SlotTempDeleteCur();
    EXPECT_EQ(validSlots(), (QVector<int>{0, 1, 3}));
    EXPECT_EQ(view->templateCount[0], 3);
    EXPECT_FALSE(QFile::exists(file(2)));
    EXPECT_TRUE(QFile::exists(file(3))) << "no renumbering";
    EXPECT_EQ(view->templateShown, 3);
    // Numbers in the record count from 1: slot 2 is written as 3.
    EXPECT_EQ(window->records, QStringList{tr_id(70).arg(1).arg(3)});
    EXPECT_TRUE(editor->retrainPending[0]);

    window->records.clear();
    editor->SlotTempDeleteAll();
    // Deleting all covers every detection, also those library() did not fill, and leaves each with
    // its reference in slot 0.
    for (int d = 0; d < gDNum; ++d) {
        EXPECT_EQ(view->templateCount[d], 1);
        EXPECT_EQ(view->templateValid[d][0], 1);
    }
    EXPECT_EQ(validSlots(), QVector<int>{0});
    // The reference stays on disk until re-sampling replaces it.
    EXPECT_EQ(QDir(view->detectionFolder(0)).entryList({QStringLiteral("template*")}, QDir::Files),
              QStringList{QStringLiteral("template0.bmp")});
    EXPECT_EQ(window->records, QStringList{tr_id(71)});
}

TEST_F(TemplateTest, RecordPicturesNewestFirst)
{
    library(2, {0});
    window->showState = 3;
    const QString folder = host.recordFolder(0, 0, true);
    editor->setSource(3);
    EXPECT_EQ(recordPictures().pictureCount, 0) << "empty folder";
    EXPECT_TRUE(recordPictures().pictureName.isEmpty());
    editor->SlotTempNext();
    EXPECT_EQ(recordPictures().pictureIndex, 0);

    ASSERT_TRUE(QDir().mkpath(folder));
    QDateTime when = QDateTime::currentDateTime().addSecs(-100);
    for (const char* name : {"old", "middle", "new"}) {
        QImage picture(32, 24, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString path = QStringLiteral("%1/%2.jpg").arg(folder, QLatin1String(name));
        ASSERT_TRUE(picture.save(path));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(when, QFileDevice::FileModificationTime);
        when = when.addSecs(10);
    }
    QFile bad(folder + QStringLiteral("/broken.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    // Flushed before the time is set, since writing the buffered bytes later would date the file
    // to now.
    bad.flush();
    bad.setFileTime(QDateTime::currentDateTime().addSecs(-1000), QFileDevice::FileModificationTime);
    bad.close();
    // Leaving source 3 and coming back makes the editor read the folder again; the list so far was
    // the empty one.
    editor->setSource(4);
    editor->setSource(3);
    // Newest first: new is 0, middle 1, old 2, and broken, dated 1000 s ago, 3. The unreadable
    // file is counted as well, so stepping back from 0 lands on it.
    EXPECT_EQ(recordPictures().pictureCount, 4);
    EXPECT_EQ(recordPictures().pictureName, QStringLiteral("new"));
    EXPECT_EQ(recordPictures().picture.size(), QSize(32, 24));
    editor->SlotTempLast();
    EXPECT_EQ(recordPictures().pictureName, QStringLiteral("broken")) << "wraps to the oldest";
    EXPECT_EQ(recordPictures().pictureIndex, 3);
    EXPECT_EQ(recordPictures().picture.size(), QSize(32, 24)) << "an unreadable picture leaves the last one";
    editor->SlotTempNext();
    EXPECT_EQ(recordPictures().pictureName, QStringLiteral("new"));
}
