// A parameter group's restore that the disk stops half-way, on the real main
// window: the disk turns read-only (every changing call fails with EROFS,
// played by the C library's calls of this program, tests/support/KillAtCall.h)
// just after the first template folder of the group took its name, so that
// the swap can be neither finished nor undone. The installation then holds
// template folders of two groups until the next start completes the swap.
// The screen says that the restore is completed at the restart, with the
// disk's reason, the record says so, and nothing releases the clamp
// interlock from then on, whatever the operator does; the restart the
// operator agreed to completes the restore and the hold is gone.

#include "tests/settings/SettingsWindowTest.h"

#include "mainwindow/ControlPort.h"
#include "platform/FileSteps.h"
#include "settings/ParaGroupStore.h"
#include "startup/Globals.h"
#include "startup/ParaGroupSwap.h"
#include "startup/TextTable.h"
#include "startup/WizardPara.h"
#include "startup/WriteFailureTexts.h"
#include "tests/support/KillAtCall.h"
#include "tests/support/StoreFiles.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"

#include <QDirIterator>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

QString en(int id) { return gaLanStr[id][1]; }

// The clamp interlock as the board sees it: output 0 on (polarity applied).
bool clampInterlockOn()
{
    return gpControlIO && ControlPort::outputWordWith(uint32_t(gDataOut), 0, 1) == uint32_t(gDataOut);
}

// Every template file of the installation's template folders, with its bytes.
QMap<QString, QByteArray> templates(const QString& root)
{
    QMap<QString, QByteArray> out;
    for (const QString& item : ParaGroupStore::items(numCamera, gDNum)) {
        if (item == ParaGroupStore::kParamFile)
            continue;
        QDirIterator it(root + QLatin1Char('/') + item, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            out[item + QLatin1Char('/') + QFileInfo(path).fileName()] = StoreFiles::readFile(path);
        }
    }
    return out;
}

// The disk turns read-only at the first template folder of a swap that took
// its name, and is writable again when the screen's message comes up (so
// that the record line the screen then writes is kept).
std::atomic<bool> turnedReadOnly{false};

void turnReadOnlyAtTheFirstSwappedItem(const char* step)
{
    if (std::strcmp(step, "group swap: staged item in") == 0 && !turnedReadOnly.exchange(true))
        failCallArm("*", 1, EROFS, 1);
}

class WritableAgainAtTheMessage : public BoxResponder {
public:
    explicit WritableAgainAtTheMessage(std::unique_ptr<BoxResponder> script) : script_(std::move(script)) {}
    int answer(QDialog* box, const QString& kind, const QString& text) override
    {
        if (kind == QLatin1String("WarnBox"))
            failCallDisarm();
        return script_->answer(box, kind, text);
    }
    std::unique_ptr<BoxResponder> script_;
};

class GroupSwapPendingTest : public SettingsCycleTest {
protected:
    void TearDown() override
    {
        FileSteps::setHook(nullptr);
        failCallDisarm();
        if (BoxResponder::installed() == responder_)
            BoxResponder::install(std::move(responder_->script_));
        SettingsCycleTest::TearDown();
    }
    WritableAgainAtTheMessage* responder_ = nullptr;
};

TEST_F(GroupSwapPendingTest, ARestoreTheDiskStopsHalfWayHoldsTheClampUntilTheRestartCompletesIt)
{
    startWindow({}, false);
    ASSERT_NE(window, nullptr);
    // The start-up's check passed on the empty mould: the clamp is released.
    ASSERT_FALSE(clampInterlockOn());
    window->show();
    WizardParaWidget* screen = openSettings(window.get());
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(ParaGroupStore().backup(QStringLiteral("mouldA"), numCamera, gDNum), ParaGroupStore::Result::Ok);
    const QMap<QString, QByteArray> group = templates(QStringLiteral("paraGroup/mouldA"));
    ASSERT_GT(group.size(), 1);
    for (const QString& f : group.keys())
        ASSERT_TRUE(StoreFiles::writeFile(f, StoreFiles::picture("changed " + f.toUtf8())));
    const QMap<QString, QByteArray> before = templates(QStringLiteral("."));
    ASSERT_NE(before, group);

    screen->ParaGroupUpdateList();
    screen->groupSelector->setCurrentIndex(screen->groupSelector->findText(QStringLiteral("mouldA")));
    installWriteFailureTexts();
    QString pendingText = en(ParaGroupSwap::kTextRestorePending);
    pendingText.replace(QStringLiteral("%1"), QStringLiteral("mouldA"));
    boxes().expect(QStringLiteral("ChooseBox"), 1, en(285).left(15));
    boxes().expect(QStringLiteral("WarnBox"), 0, pendingText + QLatin1Char('\n') + en(kTextReadOnly));
    port().expect(QStringLiteral("exec: reboot"));
    auto responder = std::make_unique<WritableAgainAtTheMessage>(BoxResponder::install(nullptr));
    responder_ = responder.get();
    BoxResponder::install(std::move(responder));
    turnedReadOnly = false;
    FileSteps::setHook(turnReadOnlyAtTheFirstSwappedItem);
    screen->button(183)->click();
    FileSteps::setHook(nullptr);
    failCallDisarm();
    ASSERT_TRUE(turnedReadOnly) << "no template folder was swapped in";
    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
    EXPECT_TRUE(port().unmetExpectations().isEmpty());

    // The installation mixes the two groups until the next start.
    const QMap<QString, QByteArray> mixed = templates(QStringLiteral("."));
    EXPECT_NE(mixed, before);
    EXPECT_NE(mixed, group);
    EXPECT_TRUE(QFileInfo::exists(ParaGroupSwap::journalFile(QStringLiteral("."))));
    EXPECT_TRUE(recordRemarks().contains(pendingText.simplified()))
        << recordRemarks().join(QLatin1Char('|')).toStdString();

    // Nothing releases the clamp meanwhile: not a stop of detection that
    // would release it, not the operator's start.
    EXPECT_TRUE(window->clampGuard.held(ClampGuard::GroupSwapUnfinished));
    EXPECT_TRUE(clampInterlockOn());
    gpWPara->p(111) = 0;
    window->StopDetect();
    EXPECT_TRUE(clampInterlockOn()) << "a stop released the clamp on two groups' files";
    window->OperatorStartDetect();
    EXPECT_FALSE(window->clampGuard.allowsReleased(true));
    EXPECT_TRUE(clampInterlockOn());

    // The restart completes the restore, and the hold is gone with it.
    stop();
    checkAtStartup = false;
    launchWindow({}, false);
    EXPECT_EQ(templates(QStringLiteral(".")), group);
    EXPECT_FALSE(QFileInfo::exists(ParaGroupSwap::journalFile(QStringLiteral("."))));
    EXPECT_FALSE(window->clampGuard.held(ClampGuard::GroupSwapUnfinished));
    QString finished = en(ParaGroupSwap::kTextSwapFinished);
    EXPECT_TRUE(recordRemarks().contains(finished.replace(QStringLiteral("%1"), QStringLiteral("mouldA"))))
        << recordRemarks().join(QLatin1Char('|')).toStdString();
}

} // namespace
