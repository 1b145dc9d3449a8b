// The face worker on pictures: steadiness, the decision on the fifth steady
// frame, matching, enrolment, and frames handed to the dialog as copies.

#include "face/FaceFeatureData.h"
#include "face/FaceModels.h"
#include "face/videoThread.h"
#include "startup/FaceTexts.h"
#include "tests/face/FaceTestSupport.h"

#include <QDir>

#include <opencv2/imgproc.hpp>
#include <QSignalSpy>

#include <gtest/gtest.h>

using facetest::FaceRig;

namespace {

cv::Mat noisy(const cv::Mat& base, int seed, int amplitude = 3)
{
    cv::Mat noise(base.size(), base.type());
    cv::RNG rng{uint64(seed) + 1};
    rng.fill(noise, cv::RNG::UNIFORM, 0, amplitude);
    cv::Mat out;
    cv::add(base, noise, out);
    return out;
}

cv::Mat plainScene(int level = 100)
{
    cv::Mat m(480, 640, CV_8UC3, cv::Scalar(level, level, level));
    cv::rectangle(m, cv::Rect(200, 100, 200, 250), cv::Scalar(30, 90, 160), cv::FILLED);
    return m;
}

TEST(FaceFrames, PeakSignalToNoise)
{
    const cv::Mat a = plainScene();
    EXPECT_EQ(videoThread::GetPSNR(a, a.clone()), 0.0) << "identical frames";
    EXPECT_GT(videoThread::GetPSNR(a, noisy(a, 1)), 20.0) << "a still picture with sensor noise";
    EXPECT_LT(videoThread::GetPSNR(a, plainScene(220)), 20.0) << "a moving picture";
}

TEST(FaceFrames, DistanceOfExactlyPointThreeIsNoMatch)
{
    FaceDescriptor a{}, b{};
    b[0] = 0.3f;
    EXPECT_FLOAT_EQ(videoThread::getSource(a.data(), b.data()), 0.3f);
    EXPECT_FALSE(videoThread::isSameFace(a.data(), b.data()));
    b[0] = 0.2999f;
    EXPECT_TRUE(videoThread::isSameFace(a.data(), b.data()));
    b[0] = 0.3f;
    b[1] = 0.4f;
    EXPECT_FLOAT_EQ(videoThread::getSource(a.data(), b.data()), 0.5f) << "Euclidean";
}

// Steadiness without models: the decision is counted whatever the action.
class SteadinessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.store()->shapeModelPath = rig.file(QStringLiteral("none.dat"));
        rig.store()->descriptorModelPath = rig.file(QStringLiteral("none.dat"));
        rig.store()->action = 0;
    }
    FaceRig rig;
    videoThread worker{rig.store()};
};

TEST_F(SteadinessTest, IdenticalFramesNeverTrigger)
{
    const cv::Mat frame = plainScene();
    for (int i = 0; i < 30; ++i)
        worker.processFrame(frame);
    EXPECT_EQ(worker.decisions.load(), 0);
}

TEST_F(SteadinessTest, FiveSteadyFramesTriggerOnce)
{
    const cv::Mat base = plainScene();
    worker.processFrame(noisy(base, 0)); // no previous frame yet
    for (int i = 1; i <= 4; ++i)
        worker.processFrame(noisy(base, i));
    EXPECT_EQ(worker.decisions.load(), 0) << "four steady frames";
    worker.processFrame(noisy(base, 5));
    EXPECT_EQ(worker.decisions.load(), 1) << "the fifth";
    for (int i = 6; i <= 9; ++i)
        worker.processFrame(noisy(base, i));
    EXPECT_EQ(worker.decisions.load(), 1) << "the count starts again";
}

TEST_F(SteadinessTest, MovementRestartsTheCount)
{
    const cv::Mat base = plainScene();
    worker.processFrame(noisy(base, 0));
    for (int i = 1; i <= 3; ++i)
        worker.processFrame(noisy(base, i));
    worker.processFrame(plainScene(220)); // the operator moves
    worker.processFrame(noisy(base, 10));
    for (int i = 11; i <= 14; ++i)
        worker.processFrame(noisy(base, i));
    EXPECT_EQ(worker.decisions.load(), 0);
    worker.processFrame(noisy(base, 15));
    EXPECT_EQ(worker.decisions.load(), 1);
}

// With the models: the worker on a face picture.
class FaceWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString missing = facetest::missingModels();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        worker = std::make_unique<videoThread>(rig.store());
        worker->okPauseMs = 0;
        worker->askEnrol = [this] {
            ++questions;
            return answerYes;
        };
        QObject::connect(worker.get(), &videoThread::changeReslut, [this](const QString& t) { results << t; });
        QObject::connect(worker.get(), &videoThread::closeCamera, [this](bool ok) { closes << ok; });
    }
    // Six frames of a still face: one decision.
    void look(const cv::Mat& face, int seed = 0)
    {
        for (int i = 0; i < 6; ++i)
            worker->processFrame(noisy(face, seed * 10 + i));
    }
    QStringList faceFiles() const
    {
        return QDir(rig.file(QStringLiteral("FaceData"))).entryList({QStringLiteral("*dat")}, QDir::Files);
    }

    FaceRig rig;
    std::unique_ptr<videoThread> worker;
    QStringList results;
    QList<bool> closes;
    int questions = 0;
    bool answerYes = true;
};

TEST_F(FaceWorkerTest, EnrollingAnEnrolledFaceIsRefused)
{
    const cv::Mat face = facetest::webcamFace(1);
    ASSERT_FALSE(face.empty());
    rig.store()->mode = 0;
    rig.store()->action = 2;
    look(face);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(results.last(), faceTexts::enrolled());
    EXPECT_EQ(faceFiles(), QStringList{QStringLiteral("1.dat")});
    EXPECT_EQ(rig.store()->action.load(), 0);

    rig.store()->action = 2;
    look(face, 1);
    EXPECT_EQ(results.last(), faceTexts::alreadyEnrolled());
    EXPECT_EQ(faceFiles(), QStringList{QStringLiteral("1.dat")}) << "no file written";
    EXPECT_EQ(rig.store()->action.load(), 0);

    // Answering no enrols nothing and ends the enrolment.
    answerYes = false;
    rig.store()->action = 2;
    look(facetest::webcamFace(2), 2);
    EXPECT_EQ(faceFiles().size(), 1);
    EXPECT_EQ(rig.store()->action.load(), 0);
}

TEST_F(FaceWorkerTest, RecognitionInManagementAndVerification)
{
    const cv::Mat known = facetest::webcamFace(1);
    const cv::Mat stranger = facetest::webcamFace(2);
    ASSERT_FALSE(known.empty());
    ASSERT_FALSE(stranger.empty());
    rig.store()->mode = 0;
    rig.store()->action = 1;
    look(known);
    EXPECT_EQ(results.last(), faceTexts::notEnrolled()) << "nobody enrolled";
    EXPECT_EQ(rig.store()->action.load(), 1) << "the attempt repeats";

    rig.store()->action = 2;
    look(known, 1);
    ASSERT_EQ(faceFiles().size(), 1);

    rig.store()->action = 1;
    look(stranger, 2);
    EXPECT_EQ(results.last(), faceTexts::notEnrolled());
    EXPECT_EQ(rig.store()->action.load(), 1);
    look(known, 3);
    EXPECT_EQ(results.last(), faceTexts::success());
    EXPECT_EQ(rig.store()->action.load(), 0);

    // Verification: a stranger gets no message and the dialog stays.
    results.clear();
    rig.store()->mode = 1;
    rig.store()->action = 1;
    look(stranger, 4);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(closes.isEmpty());
    look(known, 5);
    EXPECT_EQ(closes, QList<bool>{true});
}

// Every frame the dialog receives is its own: the worker drawing "OK" on the
// matched frame afterwards must not reach a frame already handed over.
TEST_F(FaceWorkerTest, ShownFramesAreCopies)
{
    const cv::Mat known = facetest::webcamFace(3);
    ASSERT_FALSE(known.empty());
    rig.store()->mode = 0;
    rig.store()->action = 2;
    look(known);
    ASSERT_EQ(faceFiles().size(), 1);

    std::vector<std::pair<cv::Mat, cv::Mat>> shown; // as received, and its contents then
    QObject::connect(worker.get(), &videoThread::changeShow, [&](const cv::Mat& f) { shown.emplace_back(f, f.clone()); });
    rig.store()->mode = 1;
    rig.store()->action = 1;
    look(known, 1);
    ASSERT_EQ(closes, QList<bool>{true});
    ASSERT_GE(shown.size(), 2u);
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(cv::norm(shown[i].first, shown[i].second, cv::NORM_INF), 0.0) << "frame " << i << " changed later";
}

// Without the descriptor model, verification ends at once with false (the
// caller offers the password) and says why.
TEST(FaceWorkerFallback, MissingModelEndsVerificationWithFalse)
{
    FaceRig rig;
    rig.store()->descriptorModelPath = rig.file(QStringLiteral("none.dat"));
    rig.store()->mode = 1;
    rig.store()->action = 1;
    videoThread worker(rig.store());
    QStringList results;
    QList<bool> closes;
    QObject::connect(&worker, &videoThread::changeReslut, [&](const QString& t) { results << t; });
    QObject::connect(&worker, &videoThread::closeCamera, [&](bool ok) { closes << ok; });
    const cv::Mat scene = plainScene();
    for (int i = 0; i < 8; ++i)
        worker.processFrame(noisy(scene, i));
    EXPECT_EQ(closes, QList<bool>{false});
    EXPECT_EQ(results, QStringList{faceTexts::modelUnavailable()});
}

} // namespace
