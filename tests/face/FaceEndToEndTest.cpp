// Face login end to end on the real main window: an operator's face is
// enrolled through the face dialog from pictures, the face gate refuses
// another face and opens on the enrolled one, and the clamp interlock stays
// on until the verified operator may release it.

#include "face/FaceAccess.h"
#include "face/FaceFeatureData.h"
#include "face/useCamera.h"
#include "mainwindow/MainWindowParts.h"
#include "mainwindow/ViZiDorivo.h"
#include "startup/FaceTexts.h"
#include "startup/Globals.h"
#include "tests/face/FaceTestSupport.h"
#include "tests/mainwindow/CycleTestSupport.h"
#include "widgets/ColorButton.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

constexpr int O0 = 0x001; // clamp interlock
constexpr int O1 = 0x002; // ejector interlock
constexpr int O2 = 0x004; // alarm

// The face dialog that is up, if any.
useCamera* openFaceDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<useCamera*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

class FaceLoginTest : public CycleTest {
protected:
    void SetUp() override
    {
        missing_ = facetest::missingModels();
        if (!missing_.isEmpty())
            GTEST_SKIP() << missing_.toStdString();
        CycleTest::SetUp();
        MainWindowParts::installed().verifyFace = [](ViZiDorivo*) { return VerifyOperatorFace() ? 1 : 0; };
    }
    void TearDown() override
    {
        if (!missing_.isEmpty())
            return;
        MainWindowParts::installed().verifyFace = nullptr;
        rig.reset();
        CycleTest::TearDown();
    }
    // Drives the face dialogs from a timer: each step runs once its
    // condition holds; the clamp interlock is checked at every tick.
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    void drive(std::vector<Step> steps, int heldWord)
    {
        auto* tick = new QTimer(&scope_);
        auto queue = std::make_shared<std::vector<Step>>(std::move(steps));
        QObject::connect(tick, &QTimer::timeout, [this, tick, queue, heldWord] {
            if (board.outputs() != heldWord)
                clampSlipped = true;
            if (queue->empty()) {
                tick->stop();
                return;
            }
            if (queue->front().ready()) {
                auto act = queue->front().act;
                queue->erase(queue->begin());
                act();
            }
        });
        tick->start(10);
    }

    QString missing_;
    std::unique_ptr<facetest::FaceRig> rig;
    bool clampSlipped = false;
    QObject scope_;
};

TEST_F(FaceLoginTest, EnrolThenTheGateRefusesAStrangerAndOpensForTheOperator)
{
    startWindow({{169, 1}});
    ASSERT_TRUE(waitBoard(O0, 3000)) << "face login configured: held at start-up";
    rig = std::make_unique<facetest::FaceRig>(10, true, true);
    const cv::Mat operatorFace = facetest::webcamFace(1);
    const cv::Mat stranger = facetest::webcamFace(2);
    ASSERT_FALSE(operatorFace.empty());
    ASSERT_FALSE(stranger.empty());

    // Enrolment through the management dialog.
    rig->show(operatorFace);
    boxes().expect(QStringLiteral("ChooseBox"), 1, faceTexts::askEnrol());
    drive({{[] { return qobject_cast<useCamera*>(QApplication::activeModalWidget()) != nullptr; },
            [] { openFaceDialog()->buttons()[1]->click(); }},
           {[] { return openFaceDialog() && openFaceDialog()->resultText() == faceTexts::enrolled(); },
            [] { openFaceDialog()->buttons().last()->click(); }}},
          O0);
    ASSERT_TRUE(OpenFaceManagement());
    EXPECT_TRUE(QFile::exists(rig->file(QStringLiteral("FaceData/1.dat"))));
    EXPECT_EQ(rig->store()->faceCount(), 1);
    EXPECT_FALSE(clampSlipped) << "enrolment leaves the clamp interlock on";
    EXPECT_EQ(gisFaceRecognize, 0);

    // The face gate: a stranger is refused, the operator leaves for the
    // password, which is refused too; then the operator's own face opens it.
    rig->show(stranger);
    boxes()
        .expect(QStringLiteral("WarnBox"), 1, faceTexts::verifyFirst())
        .expect(QStringLiteral("PasswordBox"), 0)
        .expect(QStringLiteral("WarnBox"), 1, faceTexts::verifyFirst());
    int readsAtStart = 0;
    drive({{[&] {
                if (!openFaceDialog())
                    return false;
                readsAtStart = rig->camera->reads.load();
                return true;
            },
            [] {}},
           // Several decision frames with the stranger in front: no match.
           {[&] { return rig->camera->reads.load() > readsAtStart + 40; },
            [] { openFaceDialog()->buttons().first()->click(); }},
           {[] { return openFaceDialog() != nullptr; }, [&] { rig->show(operatorFace); }}},
          O0);
    window->SlotFaceRecognize();
    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_FALSE(clampSlipped) << "the stranger never released the clamp interlock";
    EXPECT_EQ(gisFaceRecognize, 1);
    EXPECT_TRUE(waitBoard(0, 3000)) << "the verified operator releases the idle clamp";
    EXPECT_EQ(openFaceDialog(), nullptr);

    // Verified or not, a left-over part holds the clamp interlock in the alarm.
    stopPictureWriter();
    startMachineCycle(O0 | O1);
    productCheck(MouldScene::Empty, O0);
    mouldCheck(MouldScene::Occupied, O0 | O2);
}

} // namespace
