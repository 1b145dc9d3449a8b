// Operations right after a Confirm that left template work queued (the mould
// detection taking the product detection's regions, then re-training): each
// finishes that work before its command reaches the machine or its copy
// starts, so that the region tables on disk are the new ones when the
// machine powers off or restarts, the clock is set, the calibration runs or
// the program ends, and when a backup, an update or an export copies the
// installation; a group restore finishes it before the restore, so that the
// queued work does not overwrite the restored group.
//
// Each test records the moments of the operation in order: every call at
// the machine seam and every wait or progress dialog opening (the copy or
// restore behind it starts then), with the steps still queued and the
// region tables on disk at that moment.

#include "tests/settings/CraftedPackages.h"
#include "tests/settings/SettingsWindowTest.h"

#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/ViZiDorivo.h"
#include "settings/ParaGroupStore.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/support/ScopedValue.h"
#include "tests/support/StoreFiles.h"
#include "widgets/CComp_DiaWait.h"
#include "widgets/CComp_ProgressDialog.h"
#include "widgets/CheckBox.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/Edit.h"
#include "widgets/TouchGate.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

namespace {

QString en(int id) { return gaLanStr[id][1]; }

// One moment of an operation: what happened, the template steps still
// queued and the region tables on disk then.
struct Moment {
    QString what;
    int pending = 0;
    QStringList rows;
};

// Records the moments on the GUI thread, where the operations run: calls at
// the machine seam by their description, dialogs opening as "wait dialog"
// or "progress dialog".
class Timeline : public QObject {
public:
    Timeline(WizardParaWidget* screen, RecordingSystemPort& port) : screen_(screen), port_(port)
    {
        port_.observe([this](const QString& call) { note(call); });
        qApp->installEventFilter(this);
    }
    ~Timeline() override
    {
        qApp->removeEventFilter(this);
        port_.observe(nullptr);
    }

    // The last moment whose description starts with the expression `what`.
    const Moment* last(const QString& what) const
    {
        const QRegularExpression re(QStringLiteral("^(?:") + what + QLatin1Char(')'));
        for (auto it = moments_.rbegin(); it != moments_.rend(); ++it)
            if (re.match(it->what).hasMatch())
                return &*it;
        return nullptr;
    }
    QString describe() const
    {
        QStringList out;
        for (const Moment& m : moments_)
            out << QStringLiteral("%1 (%2 queued)").arg(m.what).arg(m.pending);
        return out.join(QStringLiteral(", "));
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            if (qobject_cast<CComp_DiaWait*>(o))
                note(QStringLiteral("wait dialog"));
            else if (qobject_cast<CComp_ProgressDialog*>(o))
                note(QStringLiteral("progress dialog"));
        }
        return false;
    }

private:
    void note(const QString& what)
    {
        if (QThread::currentThread() == thread())
            moments_.push_back({what, screen_->pendingRetrainSteps(), regionRows()});
    }

    WizardParaWidget* screen_;
    RecordingSystemPort& port_;
    std::vector<Moment> moments_;
};

class PendingRetrainTest : public SettingsCycleTest {
public:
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
        timeline = std::make_unique<Timeline>(screen, port());
        // The machine commands of the operations, and a drive for the update
        // and the export.
        port().allow(QStringLiteral("re:(exec: (date|hwclock|reboot|init|\\./tsc|sync|umount)|exit: 0).*"));
        WizardParaWidget::findDrive = [this]() { return drive.path(); };
        WizardParaWidget::choosePackage = [this](QWidget*, const QString&) { return package; };
    }

    // What the queued work leaves on disk: differs from before.
    QStringList retrained()
    {
        screen->finishRetrain();
        const QStringList rows = regionRows();
        EXPECT_NE(rows, before);
        return rows;
    }

    void answer(int textId, bool yes = true)
    {
        boxes().expect(QStringLiteral("ChooseBox"), yes ? 1 : 0, en(textId).left(15));
    }
    ScriptedBoxResponder& dialogs() { return boxes(); }
    ViZiDorivo* mainWindow() { return window.get(); }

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

    WizardParaWidget* screen = nullptr;
    QStringList before;
    std::unique_ptr<Timeline> timeline;
    QTemporaryDir drive;
    QString package;

protected:
    void TearDown() override
    {
        timeline.reset();
        SettingsCycleTest::TearDown();
    }

private:
    ScopedValue<int> language_{gLan};
    ScopedValue<std::function<QString()>> findDrive_{WizardParaWidget::findDrive};
    ScopedValue<std::function<QString(QWidget*, const QString&)>> choosePackage_{WizardParaWidget::choosePackage};
};

class FinishedFirst;

struct Operation {
    const char* name;
    // The moment (its last occurrence) by which the queue must be done: the
    // command at the machine seam, or the dialog of the copy or restore.
    const char* command;
    std::function<void(FinishedFirst&)> operate;
    // What the region tables on disk must be then, and what else the
    // operation leaves; by default the re-trained tables.
    std::function<void(FinishedFirst&, const Moment&)> check;
};

void PrintTo(const Operation& c, std::ostream* os) { *os << c.name; }

class FinishedFirst : public PendingRetrainTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(FinishedFirst, TheQueuedTemplateWorkIsDoneBeforeTheCommand)
{
    const Operation& c = GetParam();
    confirmQueuedCopy();
    if (HasFatalFailure())
        return;
    c.operate(*this);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(boxes().remaining(), 0);
    const Moment* at = timeline->last(QString::fromLatin1(c.command));
    ASSERT_NE(at, nullptr) << "no " << c.command << " among: " << timeline->describe().toStdString();
    EXPECT_EQ(at->pending, 0) << "template steps still queued at " << c.command << "; moments: "
                              << timeline->describe().toStdString();
    if (c.check)
        c.check(*this, *at);
    else
        EXPECT_EQ(at->rows, retrained());
    EXPECT_EQ(screen->pendingRetrainSteps(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FinishedFirst,
    ::testing::Values(
        Operation{"ShutDown", "exec: init 0",
                  [](FinishedFirst& t) {
                      t.answer(291);
                      t.answer(293, false); // power off
                      t.screen->button(209)->click();
                  }},
        Operation{"Language", "exec: reboot",
                  [](FinishedFirst& t) {
                      t.answer(318);
                      t.screen->languageBox->setCurrentIndex(gLan == 2 ? 1 : 2);
                  }},
        Operation{"Clock", "exec: date",
                  [](FinishedFirst& t) {
                      t.dialogs().expect(QStringLiteral("ModifyTimeWidget"), 1);
                      t.answer(402);
                      t.screen->button(401)->click();
                  }},
        Operation{"Calibration", "exec: \\./tsc", [](FinishedFirst& t) { t.screen->button(458)->click(); }},
        Operation{"Exit", "exit: 0",
                  [](FinishedFirst& t) {
                      t.answer(294);
                      t.dialogs().expect(QStringLiteral("WarnBox"), 1, en(296).left(15));
                      t.screen->button(210)->click();
                  }},
        Operation{"TouchCalibration", "exec: reboot", [](FinishedFirst& t) { t.calibrateTheTouchScreen(); }},
        // The backup's copy behind its wait dialog takes the new tables.
        Operation{"GroupBackup", "wait dialog",
                  [](FinishedFirst& t) {
                      openSettings(t.mainWindow());
                      t.screen->groupName->setText(QStringLiteral("pending"));
                      t.answer(283);
                      t.screen->SlotParaGroupBackup();
                  },
                  [](FinishedFirst& t, const Moment& at) {
                      const QStringList rows = t.retrained();
                      EXPECT_EQ(at.rows, rows);
                      EXPECT_EQ(regionRows(QStringLiteral("./paraGroup/pending/PARAM.db")), rows);
                  }},
        // A group saved before the Confirm is restored: the queued work is
        // written before the restore begins, and the machine restarts with
        // the group's tables, not with the queued work written over them.
        Operation{"GroupRestore", "wait dialog",
                  [](FinishedFirst& t) {
                      ASSERT_EQ(ParaGroupStore().backup(QStringLiteral("saved"), numCamera, gDNum),
                                ParaGroupStore::Result::Ok);
                      t.screen->ParaGroupUpdateList();
                      t.screen->groupSelector->setCurrentIndex(t.screen->groupSelector->findText(QStringLiteral("saved")));
                      t.answer(285);
                      t.screen->button(183)->click();
                  },
                  [](FinishedFirst& t, const Moment& at) {
                      EXPECT_NE(at.rows, t.before) << "the queued work was written before the restore";
                      const Moment* reboot = t.timeline->last(QStringLiteral("exec: reboot"));
                      ASSERT_NE(reboot, nullptr);
                      EXPECT_EQ(reboot->rows, t.before);
                      EXPECT_EQ(regionRows(), t.before);
                  }},
        // The package is copied from the drive, then the restart.
        Operation{"UsbUpdate", "progress dialog",
                  [](FinishedFirst& t) {
                      t.package = t.drive.filePath(QStringLiteral("V17.tar.gz"));
                      ASSERT_TRUE(StoreFiles::writeFile(t.package, CraftedPackages::make(QStringLiteral(".tar.gz"), 1000)));
                      t.answer(323);
                      t.screen->button(325)->click();
                  },
                  [](FinishedFirst& t, const Moment& at) {
                      const QStringList rows = t.retrained();
                      EXPECT_EQ(at.rows, rows);
                      const Moment* reboot = t.timeline->last(QStringLiteral("exec: reboot"));
                      ASSERT_NE(reboot, nullptr);
                      EXPECT_EQ(reboot->rows, rows);
                  }},
        // The installation is copied onto the drive with the new tables.
        Operation{"Export", "progress dialog",
                  [](FinishedFirst& t) {
                      t.answer(324);
                      t.dialogs().expect(QStringLiteral("WarnBox"), 1, en(147));
                      t.screen->button(326)->click();
                  },
                  [](FinishedFirst& t, const Moment& at) {
                      const QStringList rows = t.retrained();
                      EXPECT_EQ(at.rows, rows);
                      const QStringList copies = QDir(t.drive.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
                      ASSERT_EQ(copies.size(), 1);
                      EXPECT_EQ(regionRows(t.drive.filePath(copies.first() + QLatin1Char('/') + QDir::current().dirName() +
                                                           QStringLiteral("/PARAM.db"))),
                                rows);
                  }}),
    [](const ::testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

} // namespace
