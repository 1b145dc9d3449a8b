// Saving the edited regions: no question without a change, one question and
// one record line per changed region, the live copy and the table replaced,
// a store that cannot be written, the same-parameters copy, and re-training
// on the event loop.

#include "tests/inspection/RegionEditorTestSupport.h"

#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "inspection/InspectionTexts.h"
#include "inspection/RegionChangeLog.h"
#include "startup/Globals.h"

#include <QCoreApplication>
#include <QSqlQuery>

namespace {

// Fixture for saving regions: commitEdit() makes the live copy equal to the edit copy, so what a
// test changes afterwards is the only difference, and row() reads back what the table holds.
class SaveTest : public RegionEditorTest {
protected:
    // Live copy = edit copy (as after opening the editor).
    void commitEdit()
    {
        *view->regionStore = edit();
        // The mask tables are members of the view, not of the region store, so assigning the store
        // alone does not bring them along.
        view->RestorMask();
    }
    // A missing row and a failed query both give an empty string. A before/after comparison thus
    // also covers a row that was absent and stays absent.
    QString row(const QString& name)
    {
        QSqlQuery q(window->paramQuery);
        q.prepare(QStringLiteral("select value from cammer0 where name = ?"));
        q.addBindValue(name);
        return q.exec() && q.next() ? q.value(0).toString() : QString();
    }
    // Start of a record line: camera number 1 and the name of detection d, text 263 for d = 0 and
    // 264 for d = 1. The two-argument arg() fills both places in one pass.
    QString prefix(int d) const { return tr_id(73).arg(QStringLiteral("1"), tr_id(263 + d)); }
};

} // namespace

TEST_F(SaveTest, NothingChangedAsksNothingAndTrainsNothing)
{
    params.p(102) = 1;
    addRect(QRect(100, 100, 200, 150));
    commitEdit();
    const QString before = row(QStringLiteral("detect0"));
    // True is also the result when there was nothing to save.
    EXPECT_TRUE(editor->SlotSaveData());
    EXPECT_TRUE(window->records.isEmpty());
    EXPECT_FALSE(editor->trainingPending());
    EXPECT_EQ(row(QStringLiteral("detect0")), before) << "nothing written";
}

TEST_F(SaveTest, ATemplateChangeAloneTrainsWithoutAQuestion)
{
    params.p(102) = 1;
    params.p(103) = 1;
    // The regions are equal in both copies; this flag alone has to start the training, and the
    // save clears it.
    editor->retrainPending[0] = true;
    EXPECT_TRUE(editor->SlotSaveData());
    EXPECT_FALSE(editor->retrainPending[0]);
    EXPECT_TRUE(editor->trainingPending()) << "queued on the event loop";
    // Training waits for the event loop instead of running inside SlotSaveData. The second pass
    // serves events the first may have left queued.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor->trainingPending());
}

TEST_F(SaveTest, AnsweringNoKeepsTheLiveCopyAndTheTable)
{
    addRect(QRect(100, 100, 200, 150));
    const QString before = row(QStringLiteral("detect0"));
    // The answer is registered before the call, because the box opens while SlotSaveData runs. 0
    // is "no", 1 is "yes".
    boxes().expect(QStringLiteral("ChooseBox"), 0, tr_id(72));
    // Declining still returns true, so the result does not tell whether anything was stored.
    EXPECT_TRUE(editor->SlotSaveData());
    EXPECT_EQ(live().roiCount[0], 0);
    EXPECT_TRUE(window->records.isEmpty());
    EXPECT_EQ(row(QStringLiteral("detect0")), before);
    EXPECT_EQ(count(), 1) << "the edit copy stays until the editor opens again";
}

TEST_F(SaveTest, YesReplacesTheLiveCopyStoresItAndRecordsEachRegion)
{
    params.p(102) = 1;
    params.p(103) = 1;
    addRect(QRect(100, 100, 200, 150), 0);
    addRing(QRect(500, 100, 200, 200), 0, 2);
    boxes().expect(QStringLiteral("ChooseBox"), 1, tr_id(72));
    EXPECT_TRUE(editor->SlotSaveData());
    EXPECT_EQ(live().roiCount[0], 2);
    EXPECT_FALSE(RegionChangeLog::differs(live(), edit()));
    // Equal data pointers mean that both cv::Mat objects share one buffer, so the masks were taken
    // over, not computed again.
    EXPECT_EQ(view->roiMasks[0][1].data, view->roiMasksEdit[0][1].data) << "live masks are the edited ones";
    // The detect0 row begins with the region count, and each region has a row of its own. Row
    // names count from 0, so ROI0-1 is the region that the record below calls number 2.
    EXPECT_TRUE(row(QStringLiteral("detect0")).startsWith(QStringLiteral("2 ")));
    EXPECT_EQ(row(QStringLiteral("ROI0-1")), live().regionText(0, 1));
    ASSERT_EQ(window->records.size(), 2);
    EXPECT_EQ(window->records[0],
              prefix(0) + tr_id(80).arg(tr_id(74), QStringLiteral("1"),
                                        tr_id(78).arg(QString::number(edit().sensitivity[0]),
                                                      QString::number(edit().minWH[0]),
                                                      QString::number(edit().area[0]))));
    EXPECT_EQ(window->records[1], prefix(0) + tr_id(80).arg(tr_id(75), QStringLiteral("2"), tr_id(17)));
    EXPECT_TRUE(editor->trainingPending());
}

TEST_F(SaveTest, RecordLinesOfChangedRegions)
{
    // A dragged rectangle of function 5 (region 3 of detection 1).
    addRect(QRect(100, 100, 100, 100), 5, 1);
    addRect(QRect(300, 100, 100, 100), 5, 1);
    addRect(QRect(500, 100, 100, 100), 5, 1);
    commitEdit();
    // slot(2, 1) is the third region of detection 1; the record line counts from 1 and calls it
    // area 3.
    edit().rects[slot(2, 1)].rect.translate(20, 0);
    RegionChangeLog::Changes changes = RegionChangeLog::compare(live(), edit(), 0, 2, 0);
    // Strings are compared character for character, so the double space before "area" is part of
    // the expected text.
    EXPECT_EQ(changes.lines,
              QStringList{QStringLiteral("Detection Mold of camera 1 Changed the rectangular  area 3, The function is "
                                         ",Detection position has been modified")});
    EXPECT_FALSE(changes.positioning);

    // A ring of function 1: the low byte of A from 30 to 40.
    makeCameras(1);
    addRing(QRect(100, 100, 200, 200), 0, 1);
    edit().minWH[slot(0)] = (5 << 8) | 30;
    commitEdit();
    // Only the low byte changes: 5 * 256 + 30 = 1310 becomes 1320. The line must report 30 and 40,
    // not the packed values.
    edit().minWH[slot(0)] = (5 << 8) | 40;
    changes = RegionChangeLog::compare(live(), edit(), 0, 2, 0);
    EXPECT_EQ(changes.lines, QStringList{prefix(0)
                                         + QStringLiteral("Changed the circle area 1, The function is Spot detection "
                                                          "，Changing the maximum gradation from 30 to 40")});

    // A change of the function code or the output alone writes no line.
    edit().minWH[slot(0)] = (5 << 8) | 30;
    edit().function[slot(0)] = 2;
    edit().outputNo[0] = 3;
    // An empty list of lines does not mean that nothing changed; differs() is the one that tells.
    EXPECT_TRUE(RegionChangeLog::differs(live(), edit()));
    EXPECT_TRUE(RegionChangeLog::compare(live(), edit(), 0, 2, 0).lines.isEmpty());
}

TEST_F(SaveTest, DeletingAMiddleRegionShiftsAndDeletesTheLast)
{
    addRect(QRect(100, 100, 100, 100), 0);
    addRect(QRect(300, 100, 100, 100), 0);
    addRect(QRect(500, 100, 100, 100), 2);
    commitEdit();
    // Regions are compared by position in the list. After the deletion, position 2 holds a
    // rectangle that was at x = 500 instead of 300, and position 3 exists in the live copy only.
    view->DeleteROI(1);
    const QStringList lines = RegionChangeLog::compare(live(), edit(), 0, 2, 0).lines;
    // Region 2 now holds the old region 3 (moved, another function); the
    // old region 3 is gone.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], prefix(0) + tr_id(99).arg(tr_id(74), QStringLiteral("2"),
                                                  tr_id(82) + tr_id(25) + tr_id(83), tr_id(17), tr_id(98)));
    // A deleted region is described from the live copy: its old number 3 and the text of its
    // function 2.
    EXPECT_EQ(lines[1], prefix(0) + tr_id(81).arg(tr_id(74), QStringLiteral("3"), tr_id(17)));
}

TEST_F(SaveTest, PositioningRegionsRaiseTheRebuild)
{
    struct Case {
        const char* name;
        int before; // function of region 1 in the live copy, -1 none
        int after;  // in the edit copy, -1 none
        bool moved;
        bool positioning;
    };
    // A positioning region, function 3 or 10 here, raises the flag when it stands in either copy.
    // That is why deleting one, turning it into function 0 and even leaving it untouched all
    // count.
    const Case cases[] = {
        {"added positioning", -1, 3, false, true},     {"added angle correction", -1, 10, false, true},
        {"deleted positioning", 3, -1, false, true},   {"untouched positioning", 3, 3, false, true},
        {"positioning becomes defect", 3, 0, false, true}, {"moved defect", 0, 0, true, false},
        {"added defect", -1, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs empty stores again, so that the region under test is slot 1 behind the
        // unchanged region 0.
        makeCameras(1);
        addRect(QRect(500, 300, 100, 100), 0); // region 0, unchanged
        if (c.before >= 0)
            addRect(QRect(100, 100, 100, 100), c.before);
        // The state before the change becomes the live copy here; everything below touches the
        // edit copy only.
        commitEdit();
        // Lowering the count is enough to delete the last region; what its slot still holds is no
        // longer counted.
        if (c.before >= 0 && c.after < 0)
            edit().roiCount[0] = 1;
        else if (c.before < 0)
            addRect(QRect(100, 100, 100, 100), c.after);
        else
            edit().function[slot(1)] = c.after;
        if (c.moved)
            edit().rects[slot(1)].rect.translate(5, 5);
        EXPECT_EQ(RegionChangeLog::compare(live(), edit(), 0, 2, 0).positioning, c.positioning);
    }
}

TEST_F(SaveTest, SameParametersCopyTheProductRegionsToTheMould)
{
    params.p(110) = 1;
    params.p(170) = 0;
    params.p(102) = 1;
    addRect(QRect(100, 100, 200, 150), 0, 0);
    boxes().expect(QStringLiteral("ChooseBox"), 1);
    EXPECT_TRUE(editor->SlotSaveData());
    // The region was drawn for detection 0 only; saving also gives it to detection 1 with the same
    // rectangle.
    EXPECT_EQ(live().roiCount[1], 1);
    EXPECT_EQ(live().rects[slot(0, 1)].rect, QRect(100, 100, 200, 150));
    // Without the same copy in the edit store, the next save would find a difference the user
    // never made.
    EXPECT_FALSE(RegionChangeLog::differs(live(), edit())) << "the edit copy follows the copy";
}

TEST_F(SaveTest, AStoreThatCannotBeWrittenIsShownAndTheDrawingKept)
{
    installInspectionTexts();
    addRect(QRect(100, 100, 200, 150));
    // Without its table the camera's regions cannot be written, which forces the failure path.
    ASSERT_TRUE(QSqlQuery(window->paramQuery).exec(QStringLiteral("drop table cammer0")));
    window->showState = 3;
    editor->show();
    // The camera number in the message counts from 1.
    const QString message = tr_id(kTextRegionsNotSaved).arg(1);
    ASSERT_FALSE(message.isEmpty());
    // Two boxes are due within one call: the question is answered with yes, then the failed write
    // raises the warning.
    boxes().expect(QStringLiteral("ChooseBox"), 1, tr_id(72));
    boxes().expect(QStringLiteral("WarnBox"), 1, message);
    // SlotReturn saves before it leaves, and a failed save stops the leaving. Otherwise the
    // drawing could be lost when the editor opens again.
    editor->SlotReturn();
    EXPECT_EQ(count(), 1) << "the drawing is kept";
    EXPECT_EQ(live().roiCount[0], 0) << "the live copy is what the table holds";
    EXPECT_TRUE(window->records.isEmpty()) << "no record of a change that was not saved";
    EXPECT_FALSE(editor->isHidden()) << "the editor stays open";
    EXPECT_EQ(window->showState, 3);
    EXPECT_EQ(warnBox->text(), message) << "the camera named in the screen's language, the store's detail in the log";

    // The table is back: "End Set" saves and leaves.
    ASSERT_TRUE(QSqlQuery(window->paramQuery)
                    .exec(QStringLiteral("CREATE TABLE cammer0 (name TEXT PRIMARY KEY NOT NULL, value TEXT)")));
    // The live copy was not replaced, so the regions still differ and the question comes again.
    // This time the write succeeds and the editor closes.
    boxes().expect(QStringLiteral("ChooseBox"), 1, tr_id(72));
    editor->SlotReturn();
    EXPECT_EQ(live().roiCount[0], 1);
    EXPECT_TRUE(editor->isHidden());
}
