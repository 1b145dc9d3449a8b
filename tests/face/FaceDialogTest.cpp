// The face dialogs: the management buttons with their boxes, the delete
// dialog, the verification view's way out to the password, and pictures of
// the dialogs in every language.

#include "face/FaceAccess.h"
#include "face/FaceFeatureData.h"
#include "face/FaceModels.h"
#include "face/deleteFaceWgt.h"
#include "face/faceregnize.h"
#include "face/useCamera.h"
#include "face/videoThread.h"
#include "startup/FaceTexts.h"
#include "startup/Globals.h"
#include "startup/SharedPictures.h"
#include "tests/face/FaceTestSupport.h"
#include "tests/support/ScopedValue.h"
#include "tools/DemoPictures.h"
#include "widgets/BoxResponder.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

using facetest::FaceRig;

namespace {

class FaceDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto scripted = std::make_unique<ScriptedBoxResponder>();
        boxes = scripted.get();
        boxes->onUnexpected = [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
        previous_ = BoxResponder::install(std::move(scripted));
        // No model is needed here: the worker only shows frames.
        rig.store()->shapeModelPath = rig.file(QStringLiteral("none.dat"));
        rig.store()->descriptorModelPath = rig.file(QStringLiteral("none.dat"));
    }
    void TearDown() override
    {
        BoxResponder::install(std::move(previous_));
    }
    void enrolFaces(int n)
    {
        for (int k = 1; k <= n; ++k) {
            const FaceDescriptor d = facetest::descriptorOf(float(k));
            ASSERT_TRUE(rig.store()->storage_face(d.data()));
        }
    }
    static ColorButton* button(useCamera& dialog, const QString& text)
    {
        for (ColorButton* b : dialog.buttons())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // Runs f once the next modal dialog of type T is up (within this test).
    template <typename T, typename F>
    void whenModal(F f)
    {
        auto* poll = new QTimer(&scope_);
        QObject::connect(poll, &QTimer::timeout, [poll, f] {
            if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
                poll->stop();
                poll->deleteLater();
                f(d);
            }
        });
        poll->start(5);
    }

    ScopedValue<int> w_{gShowW, 1920};
    ScopedValue<int> h_{gShowH, 1080};
    FaceRig rig;
    ScriptedBoxResponder* boxes = nullptr;
    std::unique_ptr<BoxResponder> previous_;
    QObject scope_;
};

TEST_F(FaceDialogTest, EnrolAtTheLimitNamesTheLimitAndStartsNothing)
{
    enrolFaces(10);
    rig.store()->mode = 0;
    rig.store()->action = 1;
    useCamera dialog(nullptr, rig.store());
    boxes->expect(QStringLiteral("WarnBox"), 1, QStringLiteral("人脸注册已达上限10人无法注册"));
    button(dialog, faceTexts::enrol())->click();
    EXPECT_EQ(boxes->remaining(), 0);
    EXPECT_EQ(rig.store()->action.load(), 1) << "action unchanged";

    ASSERT_TRUE(rig.store()->delete_face(10));
    button(dialog, faceTexts::enrol())->click();
    EXPECT_EQ(rig.store()->action.load(), 2) << "below the limit the enrolment starts";
}

TEST_F(FaceDialogTest, DeleteWithoutFacesSaysSoAndOpensNothing)
{
    rig.store()->mode = 0;
    useCamera dialog(nullptr, rig.store());
    boxes->expect(QStringLiteral("WarnBox"), 1, faceTexts::noneEnrolled());
    // Would a delete dialog open, it is closed again and the test fails.
    bool opened = false;
    whenModal<deleteFaceWgt>([&](deleteFaceWgt* d) {
        opened = true;
        d->reject();
    });
    button(dialog, faceTexts::remove())->click();
    EXPECT_EQ(boxes->remaining(), 0);
    EXPECT_FALSE(opened);
}

TEST_F(FaceDialogTest, DeletingTheThirdOfFiveListsFour)
{
    enrolFaces(5);
    rig.store()->mode = 0;
    useCamera dialog(nullptr, rig.store());
    QStringList listed;
    whenModal<deleteFaceWgt>([&](deleteFaceWgt* d) {
        for (int i = 0; i < d->selector()->count(); ++i)
            listed << d->selector()->itemText(i);
        d->selector()->setCurrentIndex(2);
        d->deleteButton()->click();
    });
    boxes->expect(QStringLiteral("ChooseBox"), 1, QStringLiteral("确定删除人脸3"))
        .expect(QStringLiteral("WarnBox"), 1, faceTexts::deleted());
    button(dialog, faceTexts::remove())->click();
    EXPECT_EQ(boxes->remaining(), 0);
    EXPECT_EQ(listed.size(), 5);
    EXPECT_EQ(listed.first(), QStringLiteral("  人脸1"));
    const QVector<Face_data> faces = rig.store()->snapshot();
    ASSERT_EQ(faces.size(), 4);
    const float expected[] = {1, 2, 4, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(faces[i].faceName, QString::number(i + 1));
        EXPECT_EQ(faces[i].descriptor[0], expected[i]);
    }
    deleteFaceWgt again(nullptr, rig.store());
    EXPECT_EQ(again.selector()->count(), 4);
    EXPECT_EQ(again.selector()->itemText(3), QStringLiteral("  人脸4"));
}

TEST_F(FaceDialogTest, ClearAsksFirst)
{
    enrolFaces(3);
    rig.store()->mode = 0;
    useCamera dialog(nullptr, rig.store());
    boxes->expect(QStringLiteral("ChooseBox"), 0, faceTexts::askClear());
    button(dialog, faceTexts::clear())->click();
    EXPECT_EQ(rig.store()->faceCount(), 3) << "answered no";
    boxes->expect(QStringLiteral("ChooseBox"), 1, faceTexts::askClear())
        .expect(QStringLiteral("WarnBox"), 1, faceTexts::cleared());
    button(dialog, faceTexts::clear())->click();
    EXPECT_EQ(boxes->remaining(), 0);
    EXPECT_EQ(rig.store()->faceCount(), 0);
}

// A verification opened on a grey picture.
class VerificationTest : public FaceDialogTest {
protected:
    void SetUp() override
    {
        FaceDialogTest::SetUp();
        rig.store()->mode = 1;
        rig.store()->action = 1;
        rig.show(cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 90, 90)));
        controller = std::make_unique<faceregnize>(rig.store());
        ready = std::make_unique<QSignalSpy>(controller.get(), &faceregnize::readyToClose);
        ASSERT_TRUE(controller->Start());
    }
    void TearDown() override
    {
        ready.reset();
        controller.reset();
        // A worker that was busy when the dialog closed ends on its own and
        // then releases the camera: the rig's camera stays until it has.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.camera->opened.load(); }, 30000)) << "the camera released";
        FaceDialogTest::TearDown();
    }
    std::unique_ptr<faceregnize> controller;
    std::unique_ptr<QSignalSpy> ready;
};

TEST_F(VerificationTest, PasswordButtonEndsVerificationWithFalse)
{
    faceregnize& controller = *this->controller;
    QSignalSpy& ready = *this->ready;
    EXPECT_EQ(rig.camera->openedIndex, 0) << "video device 2 x the face camera's number";
    ASSERT_TRUE(controller.dialog()->isVisible());
    ASSERT_EQ(controller.dialog()->buttons().size(), 1);
    EXPECT_EQ(controller.dialog()->buttons().first()->text(), faceTexts::usePassword());
    // The picture arrives while the worker runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.dialog()->currentFrame().isNull(); }, 30000));
    controller.dialog()->buttons().first()->click();
    ASSERT_EQ(ready.count(), 1);
    EXPECT_FALSE(ready.first().first().toBool());
    EXPECT_TRUE(controller.closed());
    EXPECT_EQ(controller.worker(), nullptr) << "the worker ended";
    // At once, or when a worker busy in a long pass ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.camera->opened.load(); }, 30000)) << "the camera released";
    EXPECT_FALSE(controller.dialog()->isVisible());
    controller.closeCamera(true);
    EXPECT_EQ(ready.count(), 1) << "ends once";
}

// Closing never keeps the GUI thread (and with it the machine cycle) waiting
// for a worker stuck in a long pass: the worker ends on its own and then
// releases the camera.
TEST_F(VerificationTest, ClosingDoesNotWaitForALongPass)
{
    faceregnize& controller = *this->controller;
    QSignalSpy& ready = *this->ready;
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.camera->reads.load() > 0; }, 30000));
    // The worker gets stuck in a read; closing returns while it still is.
    rig.camera->holdReads = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.camera->stuck.load() == 1; }, 30000));
    controller.dialog()->buttons().first()->click();
    EXPECT_EQ(rig.camera->stuck.load(), 1) << "closing waited for the read";
    ASSERT_EQ(ready.count(), 1);
    EXPECT_FALSE(ready.first().first().toBool());
    EXPECT_TRUE(rig.camera->opened.load()) << "the worker releases the camera, not the closing";
    rig.camera->holdReads = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.camera->opened.load(); }, 30000)) << "released once the worker ended";
}

TEST_F(FaceDialogTest, NoFaceCameraStartsNothing)
{
    QFile::remove(rig.file(QStringLiteral("devices")));
    rig.store()->mode = 1;
    faceregnize controller(rig.store());
    EXPECT_FALSE(controller.Start());
    EXPECT_FALSE(controller.dialog()->isVisible());
    boxes->expect(QStringLiteral("WarnBox"), 1, faceTexts::noCamera());
    EXPECT_FALSE(VerifyOperatorFace());
    EXPECT_EQ(boxes->remaining(), 0);
}

// Without the descriptor model the face login ends at once with false and
// says so; the caller then asks for the password.
TEST_F(FaceDialogTest, VerificationWithoutModelsFallsBackToThePassword)
{
    rig.show(cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 90, 90)));
    boxes->expect(QStringLiteral("WarnBox"), 1, faceTexts::modelUnavailable());
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(VerifyOperatorFace());
    EXPECT_EQ(boxes->remaining(), 0);
    // Without waiting for a face or the operator: the models' failed
    // loading alone (seconds on a busy machine).
    EXPECT_LT(t.elapsed(), 30000);
    // The worker may still be ending (the close waits for it only briefly):
    // the camera goes with it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.camera->opened.load(); }, 30000)) << "released once the worker ended";
}

TEST_F(FaceDialogTest, ManagementRunsUntilClosed)
{
    rig.show(cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 90, 90)));
    whenModal<useCamera>([](useCamera* d) {
        QTimer::singleShot(50, d, [d] { d->buttons().last()->click(); });
    });
    EXPECT_TRUE(OpenFaceManagement());
    EXPECT_EQ(FaceFeatureData::getInstance()->mode.load(), 0);
    EXPECT_FALSE(rig.camera->opened.load());
}

// The dialogs as the operator sees them, in every language setting:
// face-dialogs/ in the build folder.
TEST_F(FaceDialogTest, PicturesInEveryLanguage)
{
    const char* const names[4] = {"zh", "en", "tw", "ja"};
    const QString folder = QStringLiteral(FACE_PICTURES);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(DemoPictures::writeAll(QStringLiteral("images")));
    SharedPictures::load(QStringLiteral("./images/"));
    enrolFaces(3);
    cv::Mat face = facetest::webcamFace(1);
    if (face.empty())
        face = cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 90, 90));
    cv::Mat shown;
    cv::cvtColor(face, shown, cv::COLOR_BGR2RGB);
    cv::flip(shown, shown, 1);
    ScopedValue<int> lan(gLan);
    for (int lang = 0; lang < 4; ++lang) {
        gLan = lang;
        for (int mode = 0; mode < 2; ++mode) {
            rig.store()->mode = mode;
            useCamera dialog(nullptr, rig.store());
            dialog.changeShow(shown);
            if (mode == 0) // the longest result text
                dialog.showResult(faceTexts::modelUnavailable());
            const QImage image = dialog.grab().toImage();
            EXPECT_EQ(image.size(), mode == 0 ? QSize(820, 540) : QSize(640, 540));
            EXPECT_TRUE(image.save(QStringLiteral("%1/face_%2_%3.png")
                                       .arg(folder, QLatin1String(mode == 0 ? "manage" : "verify"),
                                            QLatin1String(names[lang]))));
        }
        deleteFaceWgt picker(nullptr, rig.store());
        EXPECT_TRUE(picker.grab().toImage().save(
            QStringLiteral("%1/face_delete_%2.png").arg(folder, QLatin1String(names[lang]))));
    }
}

} // namespace
