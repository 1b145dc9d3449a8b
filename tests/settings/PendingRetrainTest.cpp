// Operations right after a Confirm that left template work queued (the mould
// detection taking the product detection's regions, then re-training): a
// restart, a power-off, a language or clock change, a touch calibration and
// a group backup each finish that work first, so that the region tables on disk are the new
// ones when the machine restarts or the backup copies PARAM.db.

#include "tests/settings/SettingsWindowTest.h"

#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/ViZiDorivo.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/support/ScopedValue.h"
#include "widgets/CComp_DiaWait.h"
#include "widgets/CheckBox.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/Edit.h"
#include "widgets/TouchGate.h"

#include <QApplication>
#include <QMouseEvent>

#include <functional>

namespace {

QString en(int id) { return gaLanStr[id][1]; }

class PendingRetrainTest : public SettingsCycleTest {
protected:
    void TearDown() override
    {
        port().observe(nullptr);
        SettingsCycleTest::TearDown();
    }

    // The screen confirmed with "same parameters" switched on while
    // detection 0 of camera 1 holds a region change not yet on disk: the
    // copy into the mould detection and its saving wait in the queue.
    void confirmQueuedCopy()
    {
        startWindow({}, false);
        ASSERT_NE(window, nullptr);
        window->show();
        screen = openSettings(window.get());
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(gpWPara->p(110), 0);
        before = regionRows();
        view(0)->regionStore->roiCount[0] -= 1; // the last region of the product detection removed
        screen->checkFor(110)->setValue(1);
        boxes().expect(QStringLiteral("ChooseBox"), 1, en(234).left(20));
        screen->button(121)->click();
        ASSERT_EQ(boxes().remaining(), 0);
        ASSERT_GT(screen->pendingRetrainSteps(), 0);
        ASSERT_EQ(regionRows(), before) << "nothing is saved before the queue runs";
    }

    // The region tables on disk when the machine is told `command`.
    void watchFor(const QString& command)
    {
        port().observe([this, command](const QString& call) {
            if (call.startsWith(command))
                atMachine = regionRows();
        });
    }

    // What the queued work leaves on disk: differs from before.
    QStringList retrained()
    {
        screen->finishRetrain();
        const QStringList rows = regionRows();
        EXPECT_NE(rows, before);
        return rows;
    }

    void yes(int textId, bool answer = true)
    {
        boxes().expect(QStringLiteral("ChooseBox"), answer ? 1 : 0, en(textId).left(15));
    }

    WizardParaWidget* screen = nullptr;
    QStringList before;
    QStringList atMachine;
    ScopedValue<int> language_{gLan};
};

class RestartAfterConfirm;

struct MachineCase {
    const char* name;
    const char* command; // what reaches the machine seam last
    std::function<void(RestartAfterConfirm&)> operate;
};

void PrintTo(const MachineCase& c, std::ostream* os) { *os << c.name; }

class RestartAfterConfirm : public PendingRetrainTest, public ::testing::WithParamInterface<MachineCase> {
public:
    void answer(int textId, bool answerYes = true) { yes(textId, answerYes); }
    // A press held on the screen for the long-press time, then released:
    // on the simulated camera the touch calibration runs, then a restart.
    // No event is handled between the Confirm and the restart, so the
    // queued work is still waiting when the press ends.
    void calibrateTheTouchScreen()
    {
        ScopedValue<int> simulated{gisUseSimulateCamera, 1};
        TouchGate gate;
        const QPointF at(10, 10);
        QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        gate.intercept(screen, &press);
        clock().advanceMs(TouchGate::kLongPressMs);
        gate.onLongPress();
        ASSERT_TRUE(gate.calibrationPending());
        QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        gate.intercept(screen, &release);
    }
    ScriptedBoxResponder& dialogs() { return boxes(); }
    WizardParaWidget& settings() { return *screen; }
};

TEST_P(RestartAfterConfirm, TheRegionTablesOnDiskAreTheNewOnesFirst)
{
    const MachineCase& c = GetParam();
    confirmQueuedCopy();
    if (HasFatalFailure())
        return;
    port().allow(QStringLiteral("re:(exec: (date|hwclock|reboot|init|\\./tsc)|exit: 0).*"));
    watchFor(QString::fromLatin1(c.command));
    c.operate(*this);
    EXPECT_EQ(boxes().remaining(), 0);
    ASSERT_EQ(port().count(QStringLiteral("re:") + QString::fromLatin1(c.command) + QStringLiteral(".*")), 1);
    EXPECT_EQ(screen->pendingRetrainSteps(), 0);
    EXPECT_EQ(atMachine, retrained());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, RestartAfterConfirm,
    ::testing::Values(MachineCase{"ShutDown", "exec: init 0",
                                  [](RestartAfterConfirm& t) {
                                      t.answer(291);
                                      t.answer(293, false); // power off
                                      t.settings().button(209)->click();
                                  }},
                      MachineCase{"Language", "exec: reboot",
                                  [](RestartAfterConfirm& t) {
                                      t.answer(318);
                                      t.settings().languageBox->setCurrentIndex(gLan == 2 ? 1 : 2);
                                  }},
                      MachineCase{"Clock", "exec: reboot",
                                  [](RestartAfterConfirm& t) {
                                      t.dialogs().expect(QStringLiteral("ModifyTimeWidget"), 1);
                                      t.answer(402);
                                      t.settings().button(401)->click();
                                  }},
                      MachineCase{"Calibration", "exec: ./tsc",
                                  [](RestartAfterConfirm& t) { t.settings().button(458)->click(); }},
                      MachineCase{"Exit", "exit: 0",
                                  [](RestartAfterConfirm& t) {
                                      t.answer(294);
                                      t.dialogs().expect(QStringLiteral("WarnBox"), 1, en(296).left(15));
                                      t.settings().button(210)->click();
                                  }},
                      MachineCase{"TouchCalibration", "exec: reboot",
                                  [](RestartAfterConfirm& t) { t.calibrateTheTouchScreen(); }}),
    [](const ::testing::TestParamInfo<MachineCase>& info) { return std::string(info.param.name); });

// A backup right after the Confirm copies the new region tables: the queued
// work is done before the copy starts, not while the worker copies.
TEST_F(PendingRetrainTest, GroupBackupCopiesTheNewRegionTables)
{
    confirmQueuedCopy();
    if (HasFatalFailure())
        return;
    // What the queue holds when each wait dialog opens; the last one is the
    // copy's.
    struct WaitWatch : QObject {
        WizardParaWidget* screen = nullptr;
        std::vector<int> pendingAtShow;
        QStringList rowsAtCopy;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show && qobject_cast<CComp_DiaWait*>(o)) {
                pendingAtShow.push_back(screen->pendingRetrainSteps());
                rowsAtCopy = regionRows();
            }
            return false;
        }
    } watch;
    watch.screen = screen;
    qApp->installEventFilter(&watch);

    openSettings(window.get());
    screen->groupName->setText(QStringLiteral("pending"));
    yes(283);
    screen->SlotParaGroupBackup();
    qApp->removeEventFilter(&watch);
    EXPECT_EQ(boxes().remaining(), 0);
    ASSERT_FALSE(watch.pendingAtShow.empty());
    EXPECT_EQ(watch.pendingAtShow.back(), 0) << "the queue was done before the copy began";
    const QStringList rows = retrained();
    EXPECT_EQ(watch.rowsAtCopy, rows);
    EXPECT_EQ(regionRows(QStringLiteral("./paraGroup/pending/PARAM.db")), rows);
}

} // namespace
