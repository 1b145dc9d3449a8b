// Applying the settings on the real main window: the question, the record
// line and its order, the derived fields by machine type and mould side, the
// save, the re-training plan, the restart notes, and the live camera values
// with the one-shot automatic exposure.

#include "tests/settings/SettingsWindowTest.h"

#include "CameraCore/SimulateCamera.h"
#include "inspection/CammerWidget.h"
#include "inspection/FailImageHandover.h"
#include "settings/PasswordTexts.h"
#include "settings/SettingsApply.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/support/ScopedValue.h"
#include "widgets/CheckBox.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/Edit.h"
#include "widgets/EditBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <QJsonObject>

#include <cstring>

namespace {

// Expected texts come from column 1 of the text table, so they match the screen only while gLan is
// 1; the column index is the language number.
QString en(int id) { return gaLanStr[id][1]; }

// A simulated camera that reports what a camera's own automatic exposure
// found, and records the exposure and gain it is given.
class ReportingCamera : public SimulateCamera {
public:
    // What the driver hands back once automatic exposure is switched off; an empty object stands
    // for a camera that reports nothing.
    QJsonObject report;
    // Values in the order they were sent. Tests read the first with value(0), which yields 0 on an
    // empty list instead of failing an assertion inside Qt, and the latest with last(), which
    // needs at least one entry.
    QVector<int> exposures;
    QVector<int> gains;
    // Switching on returns an empty object and switching off returns the report, so the result
    // reaches the screen only at the end of the exposure run.
    QJsonObject setOnceExposeTime(bool on) override { return on ? QJsonObject() : report; }
    void SetExposeTime(int v) override { exposures << v; }
    void SetAdjustPlus(int v) override { gains << v; }
    // Fills the record slots of one camera: for camera 0 these are 0, 8 and 40, while 122 does not
    // depend on the camera. The four values differ, so a mixed-up slot shows in the test.
    void RestoreDefaultSettings(WizardPara* para, int camera) override
    {
        para->p(camera) = 33;
        para->p(8 + camera) = 5;
        para->p(40 + camera) = 120;
        para->p(122) = 9;
    }
};

// Adds two measures to the window fixture: the stored file as bytes, to show whether a save
// happened, and the number of detections switched on, from which the re-training tests work out
// their step count.
class SettingsApplyTest : public SettingsWindowTest {
protected:
    // Comparing raw bytes catches a change to any field, also one that no test names.
    QByteArray paramDb() const { return dir->read(QStringLiteral("PARAM.db")); }
    // Looks at the gDNum switches from parameter 102 on and counts each non-zero value as one.
    // With gDNum at 4 and switches 1, 1, 0, 1 the result is 3.
    int enabledDetections() const
    {
        int n = 0;
        for (int k = 0; k < gDNum; ++k)
            n += gpWPara->p(102 + k) != 0 ? 1 : 0;
        return n;
    }
};

} // namespace

TEST_F(SettingsApplyTest, ConfirmWithoutChangeAsksNothingWritesNothing)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(screen->isVisible());
    const QStringList before = remarks();
    const QByteArray stored = paramDb();
    // A copy, not a pointer: the live record is changed in place, so comparing it with itself
    // would prove nothing.
    const WizardPara live = *gpWPara;
    screen->button(121)->click(); // no question expected: the responder fails on any
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(remarks(), before);
    EXPECT_EQ(paramDb(), stored);
    EXPECT_TRUE(*gpWPara == live);
    EXPECT_EQ(screen->pendingRetrainSteps(), 0);
}

TEST_F(SettingsApplyTest, NoAlgorithmLeftOnWarnsAndKeepsTheScreenOpen)
{
    ASSERT_TRUE(open());
    // The whole group has to be off, since one algorithm left on would let the confirm go through.
    for (int n : {145, 146, 175, 176, 177, 178, 179})
        screen->checkFor(n)->setValue(0);
    // A real edit beside the switches makes the last check meaningful: it must survive in the
    // edited record while the live one keeps its old value.
    screen->editFor(56)->setValue(gpWPara->p(56) + 3);
    boxes().expect(QStringLiteral("WarnBox"), 1, en(232).left(20));
    const QByteArray stored = paramDb();
    screen->accept();
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(paramDb(), stored);
    EXPECT_EQ(gpWParaBak->p(56), gpWPara->p(56) + 3) << "the edits are kept";
}

TEST_F(SettingsApplyTest, RecordLineListsExposureThenPasswordAndTheRecordIsSaved)
{
    ASSERT_TRUE(open());
    const int oldExposure = gpWPara->p(0);
    // The new exposure must differ from the old one or there would be nothing to record: 40
    // normally, 41 if the record already holds 40.
    const int newExposure = oldExposure == 40 ? 41 : 40;
    screen->editFor(0)->setValue(newExposure);
    screen->newPassword->setText(QStringLiteral("4711"));
    screen->confirmPassword->setText(QStringLiteral("4711"));
    boxes().expect(QStringLiteral("WarnBox"), 1, en(279));
    // The password goes into the edited record first and becomes live only with the confirm below,
    // together with the exposure.
    screen->ChangePwd();
    const QByteArray stored = paramDb();
    confirm(true);

    // One line is built from three parts: the heading, the exposure change and the password note.
    // With an old exposure of 25 the middle part is filled with 1, 25 and 40; parameter 0 belongs
    // to the camera shown as number 1. The password itself does not appear.
    const QString expected = en(235) + en(237).arg(QStringLiteral("1"), QString::number(oldExposure),
                                                   QString::number(newExposure)) + en(249);
    ASSERT_FALSE(remarks().isEmpty());
    EXPECT_EQ(remarks().last(), expected);
    EXPECT_EQ(gpWPara->p(0), newExposure);
    EXPECT_STREQ(gpWPara->password, "4711");
    // After applying, both records agree, so a second confirm would find no change.
    EXPECT_TRUE(*gpWPara == *gpWParaBak);
    EXPECT_NE(paramDb(), stored) << "PARAM.db holds the new record";
    // Loading rewrites the globals the picture writer's thread reads
    // (gDNum...): the writer goes first, as at a start.
    ViZiDorivo::stopPictureWriter();
    // A fresh record filled from disk shows that the values were really saved and do not just live
    // in the globals.
    WizardPara reloaded;
    ASSERT_TRUE(reloaded.LoadDatafromFile());
    EXPECT_EQ(reloaded.p(0), newExposure);
    EXPECT_EQ(reloaded.passwordText(), QStringLiteral("4711"));
    EXPECT_FALSE(screen->isVisible());
}

// A password longer than the record holds is refused in the screen's
// language and never cut: confirming then records no change, the saved
// record keeps the old password, and the old password still opens the
// protected screens.
TEST_F(SettingsApplyTest, OverLongPasswordIsRefusedAndTheOldOneStillLogsIn)
{
    installPasswordTexts();
    ASSERT_TRUE(open());
    // Sets a known old password through the normal path, so that the refusals below have something
    // to preserve.
    screen->newPassword->setText(QStringLiteral("4711"));
    screen->confirmPassword->setText(QStringLiteral("4711"));
    boxes().expect(QStringLiteral("WarnBox"), 1, en(279));
    screen->ChangePwd();
    confirm(true);
    ASSERT_EQ(gpWPara->passwordText(), QStringLiteral("4711"));

    // The confirm closed the screen, so it is opened again before the next edits.
    ASSERT_TRUE(open());
    const QStringList before = remarks();
    const QByteArray stored = paramDb();
    // The long text begins with the old password on purpose: a version cut to, say, 10 characters
    // would be 4711000000 and fail the comparison with 4711.
    const QString typed = QStringLiteral("4711") + QString(96, QLatin1Char('0'));  // 100 characters
    for (int lang = 0; lang < 4; ++lang) {
        // Lives for one pass only, so gLan is back at its former value before the button is
        // clicked after the loop.
        ScopedValue<int> language(gLan, lang);
        screen->newPassword->setText(typed);
        screen->confirmPassword->setText(typed);
        boxes().expect(QStringLiteral("WarnBox"), 1, gaLanStr[kTextPasswordTooLong][lang]);
        screen->ChangePwd();
        // Checked in each pass, because a warning that never came would otherwise only show up as
        // a leftover in a later language.
        EXPECT_EQ(boxes().remaining(), 0) << "language " << lang;
        EXPECT_EQ(gpWParaBak->passwordText(), QStringLiteral("4711")) << "language " << lang;
    }
    screen->button(121)->click();  // nothing changed: no question, no record line
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(remarks(), before);
    EXPECT_EQ(paramDb(), stored);
    EXPECT_EQ(gpWPara->passwordText(), QStringLiteral("4711"));
    // Loading rewrites the globals the picture writer's thread reads
    // (gDNum...): the writer goes first, as at a start.
    ViZiDorivo::stopPictureWriter();
    WizardPara reloaded;
    ASSERT_TRUE(reloaded.LoadDatafromFile());
    EXPECT_EQ(reloaded.passwordText(), QStringLiteral("4711"));

    // Written straight into the live record, as the login check is the subject here and not the
    // settings page. Level 0 then makes the window ask for the password.
    gpWPara->p(114) = 1;  // password protection on
    window->loginLevel = 0;
    boxes().expectEntry(QStringLiteral("PasswordBox"), QStringLiteral("4711"));
    window->SlotSystemPara();
    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_NE(window->loginLevel, 0);
    EXPECT_TRUE(window->settingsScreen->isVisible()) << "the settings screen opened";
}

// A password typed on a hardware keyboard with characters beyond ASCII is
// stored as loading reads it: after a restart it opens the protected screens.
TEST_F(SettingsApplyTest, NonAsciiPasswordOpensTheProtectedScreensAfterARestart)
{
    // The umlaut, the sharp s and the micro sign exist in Latin-1 but the two Chinese characters
    // do not, so a detour through an 8-bit Latin text would lose them and the comparison would
    // fail.
    const QString typed = QString::fromUtf8("Grüße-密码-µ");
    ASSERT_TRUE(open());
    screen->newPassword->setText(typed);
    screen->confirmPassword->setText(typed);
    boxes().expect(QStringLiteral("WarnBox"), 1, en(279));
    screen->ChangePwd();
    confirm(true);
    ASSERT_EQ(gpWPara->passwordText(), typed);

    // Stopping and starting builds the window again from the stored files, so the login below
    // works with the password as loaded, not as typed.
    stop();
    start();
    ASSERT_NE(window, nullptr);
    window->show();
    // Set again after the restart, because the new start has loaded the record afresh.
    gpWPara->p(114) = 1; // password protection on
    window->loginLevel = 0;
    boxes().expectEntry(QStringLiteral("PasswordBox"), typed);
    window->SlotSystemPara();
    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_NE(window->loginLevel, 0);
    EXPECT_TRUE(window->settingsScreen->isVisible()) << "the settings screen opened";
}

TEST_F(SettingsApplyTest, AnsweringNoRestoresTheCameraAndDropsThePassword)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(window->cameraViews[0]);
    ReportingCamera camera;
    // Declared after the camera, so it is destroyed first: the view gets its own driver back
    // before the local camera goes out of scope.
    const ScopedValue<CameraInterface*> driver(window->cameraViews[0]->driver, &camera);
    const int oldExposure = gpWPara->p(0);
    screen->editFor(0)->setValue(oldExposure + 7);
    EXPECT_EQ(camera.exposures.value(0), oldExposure + 7) << "the camera gets the value while it is edited";
    // Placed directly in the edited record, without ChangePwd, so no box is needed and only the
    // answer no can remove it.
    std::strcpy(gpWParaBak->password, "secret");
    const QStringList before = remarks();
    confirm(false);
    // The list already holds the edited value at its front, so the restored one has to be read
    // from the end.
    EXPECT_EQ(camera.exposures.last(), oldExposure) << "and its old value back on no";
    EXPECT_TRUE(*gpWParaBak == *gpWPara);
    EXPECT_EQ(remarks(), before);
    EXPECT_FALSE(screen->isVisible());
}

TEST_F(SettingsApplyTest, AutoExposureInMicrosecondsIsStoredInMillisecondsClamped)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(window->cameraViews[0]);
    ReportingCamera camera;
    const ScopedValue<CameraInterface*> driver(window->cameraViews[0]->driver, &camera);
    // Microseconds are divided by 1000, cut to a whole number and held between 1 and 100: 999
    // gives 0 and is raised to 1, 25999 gives 25 and not 26, 200000 gives 200 and is lowered to
    // 100. The gain has an upper limit of 64, so 70 becomes 64, while 0 stays.
    const struct {
        double microseconds;
        int gain;
        int exposure;
        int storedGain;
    } cases[] = {{999, 3, 1, 3}, {25999, 70, 25, 64}, {200000, 0, 100, 0}};
    for (const auto& c : cases) {
        camera.report = QJsonObject{{QStringLiteral("ExposureTime"), c.microseconds}, {QStringLiteral("Gain"), c.gain}};
        // Emptied for each case, so that value(0) below is the exposure sent in this pass.
        camera.exposures.clear();
        screen->SlotAutoExposeTime();
        EXPECT_TRUE(screen->autoExposeTimer->isActive());
        // The timer's slot is called by hand, so the test does not wait; it must also stop the
        // timer that the call before it started.
        screen->SlotAutoExposeTimeTimeout();
        EXPECT_FALSE(screen->autoExposeTimer->isActive());
        EXPECT_EQ(gpWParaBak->p(0), c.exposure) << c.microseconds << " us";
        EXPECT_EQ(gpWParaBak->p(8), c.storedGain);
        EXPECT_EQ(camera.exposures.value(0), c.exposure) << "sent as stored";
    }
    // A camera that reports nothing leaves the values.
    camera.report = QJsonObject();
    // The 100 expected next is left over from the last case, which shows that an empty report is
    // not read as zero.
    screen->SlotAutoExposeTimeTimeout();
    EXPECT_EQ(gpWParaBak->p(0), 100);
}

// Machine type x mould side: the derived fields of the applied record.
TEST_F(SettingsApplyTest, DerivedFieldsByMachineTypeAndMouldSide)
{
    // No expected result in the table equals -7, so finding it afterwards proves that applying did
    // not touch the field.
    const int keep = -7; // a field the row leaves unchanged
    // The first three numbers are the choices made on the screen, the rest what must come out;
    // side_ is the window's own side and p96 stands for parameters 96 to 99. Example: type 1 with
    // side 1 gives 0, 0, 1, 1 for 102 to 105, then 0 and 3 for 65 and 66, window side 0, and
    // leaves 96 to 99 alone. The semi switch shows only with type 0: type 2 with semi 1 leaves
    // them too.
    struct Row {
        int type, side, semi;
        int p102, p103, p104, p105, p65, p66, side_;
        int p96;
    } rows[] = {
        {0, 0, 1, 1, 1, keep, keep, 0, 2, keep, 1},
        {1, 0, 0, 1, 1, 0, 0, 0, 2, 1, keep},
        {1, 1, 0, 0, 0, 1, 1, 0, 3, 0, keep},
        {1, 2, 0, 1, 1, 1, 1, 0, 255, keep, keep},
        {2, 0, 1, 1, 1, 0, 0, 0, 2, 1, keep},
        {2, 1, 0, 0, 0, 1, 1, 3, 3, 0, keep},
        {2, 2, 0, 1, 1, 1, 1, 255, 255, keep, keep},
    };
    ASSERT_TRUE(open());
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " side " << r.side);
        // Each confirm closes the screen, so every row after the first has to open it again.
        if (!screen->isVisible())
            openSettings(window.get());
        // The marker goes into the edited record, since that is the one the confirm makes live.
        for (int n : {102, 103, 104, 105, 65, 66, 96, 97, 98, 99})
            gpWParaBak->p(n) = keep;
        window->side = keep;
        screen->checkFor(116)->setValue(1);
        screen->checkFor(101)->setValue(r.semi);
        screen->checkFor(134)->setValue(0);
        // The control is numbered 171 but its choice is stored in parameter 170, as the comparison
        // below shows.
        screen->comboFor(171)->setCurrentIndex(r.type);
        screen->comboFor(172)->setCurrentIndex(r.side);
        QVector<int> notes;
        // The restart note appears only when the machine type changes. It must be worked out
        // before the confirm, which makes both values equal; the second and third rows with type
        // 1, for instance, expect none.
        if (r.type != gpWPara->p(170))
            notes << 277;
        confirm(true, notes);
        const WizardPara& p = *gpWPara;
        EXPECT_EQ(p.p(170), r.type);
        EXPECT_EQ(p.p(258), 4);
        EXPECT_EQ(p.p(102), r.p102);
        EXPECT_EQ(p.p(103), r.p103);
        EXPECT_EQ(p.p(104), r.p104);
        EXPECT_EQ(p.p(105), r.p105);
        EXPECT_EQ(p.p(65), r.p65);
        EXPECT_EQ(p.p(66), r.p66);
        EXPECT_EQ(window->side, r.side_);
        for (int n = 96; n <= 99; ++n)
            EXPECT_EQ(p.p(n), r.p96) << "parameter " << n;
        // Runs the remaining re-training now, so that no step of this row is still waiting when
        // the next one changes the record.
        screen->finishRetrain();
    }
}

TEST_F(SettingsApplyTest, AmplifyAloneRetrainsAndOffsetAloneRebuildsShapes)
{
    ASSERT_TRUE(open());
    const int steps = numCamera * enabledDetections();
    // With no steps at all the later check for fewer pending steps could not hold.
    ASSERT_GT(steps, 0);
    screen->editFor(123)->setValue(gpWPara->p(123) == 2 ? 3 : 2);
    // Taken before the confirm overwrites the live record; the plan is worked out from the
    // difference between the two.
    const WizardPara before = *gpWPara;
    confirm(true);
    SettingsApply::Retrain plan = SettingsApply::retrainFor(before, *gpWPara);
    EXPECT_TRUE(plan.varTrain);
    EXPECT_FALSE(plan.rebuildShapes);
    EXPECT_FALSE(plan.copyRegions);
    EXPECT_FALSE(plan.shapeBeforeTrain);
    EXPECT_EQ(screen->pendingRetrainSteps(), steps) << "one step per view and enabled detection";

    // The steps run between turns of the event loop.
    QCoreApplication::processEvents();
    // Only fewer steps are asked for, not none, as the number that runs in one turn is not fixed
    // here.
    EXPECT_LT(screen->pendingRetrainSteps(), steps);
    screen->finishRetrain();

    openSettings(window.get());
    // Amplify is unchanged this time, so the plan must contain the shape rebuild and no training.
    screen->editFor(154)->setValue(gpWPara->p(154) == 100 ? 101 : 100);
    const WizardPara before2 = *gpWPara;
    confirm(true);
    plan = SettingsApply::retrainFor(before2, *gpWPara);
    EXPECT_TRUE(plan.rebuildShapes);
    EXPECT_FALSE(plan.varTrain);
    // Rebuilding shapes is spread over the same number of steps as training: one per view and
    // enabled detection.
    EXPECT_EQ(screen->pendingRetrainSteps(), steps);
    screen->finishRetrain();
    EXPECT_EQ(screen->pendingRetrainSteps(), 0);
}

TEST_F(SettingsApplyTest, RestartNotesComeInTheirOrder)
{
    ASSERT_TRUE(open());
    // Each new value is chosen to differ from the stored one, as an unchanged field would bring no
    // note.
    screen->editFor(118)->setValue(gpWPara->p(118) == 3 ? 4 : 3);
    screen->checkFor(164)->setValue(gpWPara->p(164) == 0 ? 1 : 0);
    screen->comboFor(171)->setCurrentIndex(gpWPara->p(170) == 1 ? 2 : 1);
    // The order matters and is not that of the text numbers: 309 comes before 277, the note for
    // the machine type.
    confirm(true, {276, 309, 277});
    screen->finishRetrain();
}

TEST_F(SettingsApplyTest, PagesOpenOnceAndTheScreenReopensOnTheCommonPage)
{
    ASSERT_TRUE(open());
    // Raised beforehand, as no password entry is scripted for the page changes below.
    window->loginLevel = 2;
    screen->SlotToIO();
    EXPECT_EQ(screen->currentPage(), int(ParamMap::IO));
    EXPECT_TRUE(screen->comboFor(171)->isVisible());
    screen->SlotToIO(); // the page shown: nothing, no password question
    EXPECT_EQ(screen->currentPage(), int(ParamMap::IO));
    screen->SlotToAdvance();
    EXPECT_EQ(screen->currentPage(), int(ParamMap::Advance));
    EXPECT_TRUE(screen->newPassword->isVisible());
    EXPECT_FALSE(screen->comboFor(171)->isVisible());
    // Hiding alone must return to the common page, before the screen is opened again.
    screen->hide();
    EXPECT_EQ(screen->currentPage(), int(ParamMap::Common));
    openSettings(window.get());
    EXPECT_TRUE(screen->editFor(56)->isVisible());
    EXPECT_EQ(screen->selectedCamera(), 0);
}

TEST_F(SettingsApplyTest, FactoryControlsFollowTheirSwitchAtThePageChange)
{
    ASSERT_TRUE(open());
    window->loginLevel = 2;
    screen->checkFor(ParamMap::kParamFactory)->setValue(0);
    screen->SlotToCamera();
    EXPECT_TRUE(screen->editFor(0)->isVisible());
    EXPECT_FALSE(screen->editFor(16)->isVisible());
    EXPECT_FALSE(screen->checkFor(162)->isVisible());
    screen->checkFor(ParamMap::kParamFactory)->setValue(1);
    EXPECT_FALSE(screen->editFor(16)->isVisible()) << "nothing changes until the next page switch";
    screen->SlotToCommon();
    // Going to another page and back is needed, because asking for the page already shown does
    // nothing.
    screen->SlotToCamera();
    EXPECT_TRUE(screen->editFor(16)->isVisible());
    EXPECT_TRUE(screen->checkFor(162)->isVisible());
    // The mould side has no meaning for type 0, so its box is hidden; with type 2, chosen below,
    // it appears.
    screen->comboFor(171)->setCurrentIndex(0);
    screen->SlotToIO();
    EXPECT_FALSE(screen->comboFor(172)->isVisible());
    screen->comboFor(171)->setCurrentIndex(2);
    screen->SlotToCommon();
    screen->SlotToIO();
    EXPECT_TRUE(screen->comboFor(172)->isVisible());
    EXPECT_TRUE(screen->comboFor(161)->isVisible());
}

TEST_F(SettingsApplyTest, ResetCountClearsTheCountersAfterTheQuestion)
{
    ASSERT_TRUE(open());
    // Two different counters at different indexes are filled, so that clearing just one of them
    // would be noticed.
    gAllNum[0] = 12;
    gFailNum[1] = 3;
    // The first answer is 0, no, and must leave the counters alone; the second is 1, yes.
    boxes().expect(QStringLiteral("ChooseBox"), 0, en(616).left(15));
    screen->ResetTotal();
    EXPECT_EQ(gAllNum[0], 12);
    boxes().expect(QStringLiteral("ChooseBox"), 1, en(616).left(15));
    screen->ResetTotal();
    EXPECT_EQ(gAllNum[0], 0);
    EXPECT_EQ(gFailNum[1], 0);
    EXPECT_EQ(remarks().last(), en(255));
    EXPECT_TRUE(QFileInfo::exists(dir->file(QStringLiteral("count.txt"))));
}

TEST_F(SettingsApplyTest, RestoreDefaultsAsksThenLoadsTheCamerasDefaults)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(window->cameraViews[0]);
    ReportingCamera camera;
    const ScopedValue<CameraInterface*> driver(window->cameraViews[0]->driver, &camera);
    // The edited record is the one compared, since restoring works on the edits and not on the
    // live record.
    const WizardPara before = *gpWParaBak;
    boxes().expect(QStringLiteral("ChooseBox"), 0, en(527).left(15));
    screen->SlotRestoreDefaultSettings();
    EXPECT_TRUE(*gpWParaBak == before) << "no: every value stays";
    EXPECT_TRUE(camera.exposures.isEmpty());

    boxes().expect(QStringLiteral("ChooseBox"), 1, en(527).left(15));
    screen->SlotRestoreDefaultSettings();
    // These are the numbers the camera class above writes for camera 0, so reading them in the
    // boxes shows that the page was refreshed from the record.
    EXPECT_EQ(screen->editFor(0)->value(), 33);
    EXPECT_EQ(screen->editFor(8)->value(), 5);
    EXPECT_EQ(screen->editFor(40)->value(), 120);
    EXPECT_EQ(screen->editFor(122)->value(), 9);
    EXPECT_EQ(camera.exposures.value(0), 33) << "the boxes send the defaults to the camera";
    EXPECT_EQ(camera.gains.value(0), 5);
}

TEST_F(SettingsApplyTest, DisplayAllHidesTheFilterBoxes)
{
    ASSERT_TRUE(open());
    screen->checkFor(ParamMap::kParamDisplayAll)->setValue(0);
    // Changing the switch does not alter the page by itself in this test; the call refreshes which
    // controls are shown.
    screen->DoChangePage();
    EXPECT_TRUE(screen->editFor(131)->isVisible());
    EXPECT_TRUE(screen->editFor(132)->isVisible());
    screen->checkFor(ParamMap::kParamDisplayAll)->setValue(1);
    screen->DoChangePage();
    EXPECT_FALSE(screen->editFor(131)->isVisible());
    EXPECT_FALSE(screen->editFor(132)->isVisible());
    // A neighbouring box stays visible, which shows that the two filter boxes were hidden on their
    // own and not with the whole page.
    EXPECT_TRUE(screen->editFor(126)->isVisible());
}
