// The face worker on pictures: steadiness, the decision on the fifth steady
// frame, matching, enrolment, and frames handed to the dialog as copies.

#include "face/FaceFeatureData.h"
#include "face/FaceModels.h"
#include "face/GrabBackoff.h"
#include "face/videoThread.h"
#include "platform/Clock.h"
#include "startup/FaceTexts.h"
#include "tests/face/FaceTestSupport.h"

#include <QDir>

#include <opencv2/imgproc.hpp>
#include <QSignalSpy>

#include <atomic>
#include <vector>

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

TEST(FaceGrabBackoff, PausesGrowAfterEachFailedGrabUpToOneSecondAndAFrameStartsAgain)
{
    GrabBackoff backoff;
    std::vector<int> pauses;
    for (int i = 0; i < 10; ++i)
        pauses.push_back(backoff.failed());
    EXPECT_EQ(pauses, (std::vector<int>{10, 20, 40, 80, 160, 320, 640, 1000, 1000, 1000}));
    backoff.succeeded();
    EXPECT_EQ(backoff.failed(), 10);
}

// A face camera that delivers nothing, or frames now and then, by a script
// of reads (true: a frame); the worker is stopped at the last read.
class ScriptedFaceCapture : public VideoCaptureDevice {
public:
    ScriptedFaceCapture(std::vector<bool> script, std::atomic<bool>& stop) : script_(std::move(script)), stop_(stop) {}
    bool open(int, int) override { return true; }
    bool isOpened() const override { return true; }
    bool set(int, double) override { return true; }
    double get(int) const override { return 0; }
    bool read(cv::Mat& frame) override
    {
        const size_t n = reads++;
        if (n + 1 >= script_.size())
            stop_ = true;
        if (n >= script_.size() || !script_[n])
            return false;
        frame = plainScene();
        return true;
    }
    void release() override {}
    std::atomic<size_t> reads{0};

private:
    std::vector<bool> script_;
    std::atomic<bool>& stop_;
};

// The worker waits after failed grabs, longer after each (so a silent face
// camera does not keep a core busy), and a frame starts the pauses again.
// The waits go through the program's clock: a manual clock counts them.
TEST(FaceGrabBackoff, TheWorkerWaitsAfterFailedGrabs)
{
    struct Case {
        const char* name;
        std::vector<bool> reads;
        qint64 waitedMs; // the last read stops the worker before its pause
    };
    const Case cases[] = {
        {"nothing delivered", std::vector<bool>(11, false), 10 + 20 + 40 + 80 + 160 + 320 + 640 + 1000 + 1000 + 1000},
        {"a frame in between", {false, false, false, true, false, false}, 10 + 20 + 40 + 10},
    };
    FaceRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        std::unique_ptr<Clock> saved = Clock::install(std::make_unique<ManualClock>(clock));
        videoThread thread(rig.store());
        thread.startPauseMs = 0;
        thread.passPauseMs = 0;
        auto capture = std::make_shared<ScriptedFaceCapture>(c.reads, thread.stop);
        thread.setCapture(capture);
        thread.start();
        EXPECT_TRUE(thread.wait(20000)) << "the worker ends at the last read";
        EXPECT_EQ(capture->reads.load(), c.reads.size());
        EXPECT_EQ(clock.sleptMs(), c.waitedMs);
        Clock::install(std::move(saved));
    }
}

} // namespace
