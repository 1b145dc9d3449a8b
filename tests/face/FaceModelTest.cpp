// The converted descriptor model on the sample pictures of its package:
// every face the detector finds gets a descriptor that the store enrols and
// loads again, the same face moved, scaled and brightened stays the same
// face, different people stay apart.

#include "face/FaceFeatureData.h"
#include "face/FaceFolder.h"
#include "face/FaceModels.h"
#include "face/videoThread.h"
#include "tests/face/FaceTestSupport.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct Found {
    int picture;
    dlib::rectangle box;
    FaceDescriptor descriptor;
};

class FaceModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        skip_ = facetest::missingModels();
        if (!skip_.isEmpty())
            return;
        models_ = new FaceModels;
        dlib::deserialize(facetest::shapeModel().toStdString()) >> models_->shapePredictor;
        dlib::deserialize(facetest::descriptorModel().toStdString()) >> models_->descriptorNet;
        for (int n = 1; n <= 6; ++n) {
            cv::Mat picture = cv::imread(facetest::samplePicture(n).toStdString());
            if (picture.empty())
                continue;
            // Webcam-sized, as the face dialog sees the operator.
            cv::resize(picture, picture, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
            // The same faces in their true colours, for comparison.
            for (const dlib::rectangle& box : models_->detect(picture))
                trueColour_->push_back({n, box, models_->describe(picture, box)});
            // The worker hands its RGB frames to the models, which read the
            // bytes as blue, green, red: the descriptors are made that way.
            cv::cvtColor(picture, picture, cv::COLOR_BGR2RGB);
            pictures_[n] = picture;
            for (const dlib::rectangle& box : models_->detect(picture))
                found_->push_back({n, box, models_->describe(picture, box)});
        }
    }
    static void TearDownTestSuite()
    {
        delete models_;
        models_ = nullptr;
    }
    void SetUp() override
    {
        if (!skip_.isEmpty())
            GTEST_SKIP() << skip_.toStdString();
    }

    // The descriptor of the largest face found in a picture.
    static bool describeLargest(const cv::Mat& picture, FaceDescriptor& out)
    {
        const auto boxes = models_->detect(picture);
        if (boxes.empty())
            return false;
        dlib::rectangle best = boxes.front();
        for (const auto& b : boxes)
            if (b.area() > best.area())
                best = b;
        out = models_->describe(picture, best);
        return true;
    }

    static QString skip_;
    static FaceModels* models_;
    static std::vector<Found>* found_;
    static std::vector<Found>* trueColour_;
    static std::map<int, cv::Mat> pictures_;
};

QString FaceModelTest::skip_;
FaceModels* FaceModelTest::models_ = nullptr;
std::vector<Found>* FaceModelTest::found_ = new std::vector<Found>;
std::vector<Found>* FaceModelTest::trueColour_ = new std::vector<Found>;
std::map<int, cv::Mat> FaceModelTest::pictures_;

TEST_F(FaceModelTest, EveryDetectedFaceGetsADescriptor)
{
    ASSERT_GE(found_->size(), 6u) << "the sample pictures show several people each";
    for (const Found& f : *found_) {
        double norm = 0;
        for (float v : f.descriptor) {
            ASSERT_TRUE(std::isfinite(v));
            norm += double(v) * v;
        }
        EXPECT_GT(std::sqrt(norm), 0.1) << "picture " << f.picture;
    }
    std::printf("faces found: %zu\n", found_->size());

    // They are what the store enrols and loads again: none holds a run of
    // zeros that the store would take for a damaged file.
    ScopedInstallDir dir;
    std::vector<FaceDescriptor> descriptors;
    for (const std::vector<Found>* run : {found_, trueColour_})
        for (const Found& f : *run)
            descriptors.push_back(f.descriptor);
    int zeros = 0;
    int longestRun = 0;
    float largest = 0;
    int longestTiny = 0;
    for (const FaceDescriptor& d : descriptors) {
        zeros += int(std::count(d.cbegin(), d.cend(), 0.0f));
        int tiny = 0;
        for (const float v : d) {
            largest = std::max(largest, std::fabs(v));
            tiny = std::fabs(v) < FaceFolder::kTinyValue ? tiny + 1 : 0;
            longestTiny = std::max(longestTiny, tiny);
        }
        int run = 0;
        for (const char c : QByteArray(reinterpret_cast<const char*>(d.data()), int(sizeof(float) * d.size()))) {
            run = c == 0 ? run + 1 : 0;
            longestRun = std::max(longestRun, run);
        }
    }
    {
        FaceFeatureData store;
        for (const FaceDescriptor& d : descriptors)
            ASSERT_TRUE(store.storage_face(d.data()));
    }
    FaceFeatureData store;
    const QVector<Face_data> faces = store.snapshot();
    ASSERT_EQ(size_t(faces.size()), descriptors.size());
    for (size_t i = 0; i < descriptors.size(); ++i)
        EXPECT_EQ(faces[int(i)].descriptor, descriptors[i]) << "face " << i + 1;
    std::printf("%zu descriptors enrolled and loaded: %d values exactly 0 in all, longest run of zero bytes %d "
                "(damaged from %d), largest value %g in size (damaged above %g), longest run of values below %g %d "
                "(damaged from %d)\n",
                descriptors.size(), zeros, longestRun, FaceFolder::kZeroRunLimit, double(largest),
                double(FaceFolder::kLargestValue), double(FaceFolder::kTinyValue), longestTiny,
                FaceFolder::kTinyRunLimit);
}

struct PairFigures {
    int pairs = 0;
    int belowPointSix = 0;
    double nearest = 1e9, farthest = 0, sum = 0;
};

// Pairs of faces of one picture: the people of one picture are different people.
PairFigures differentPeople(const std::vector<Found>& faces)
{
    PairFigures f;
    for (size_t i = 0; i < faces.size(); ++i)
        for (size_t j = i + 1; j < faces.size(); ++j) {
            if (faces[i].picture != faces[j].picture)
                continue;
            const double d = videoThread::getSource(faces[i].descriptor.data(), faces[j].descriptor.data());
            f.nearest = std::min(f.nearest, d);
            f.farthest = std::max(f.farthest, d);
            f.sum += d;
            f.belowPointSix += d <= 0.6 ? 1 : 0;
            ++f.pairs;
        }
    return f;
}

// Different people are never taken for one another at the face gate (0.3),
// and nearly all stay beyond dlib's published same-person threshold of 0.6.
TEST_F(FaceModelTest, DifferentPeopleStayApart)
{
    for (const auto& run : {std::make_pair("as the worker sees them", found_),
                            std::make_pair("in true colours", trueColour_)}) {
        const PairFigures f = differentPeople(*run.second);
        ASSERT_GT(f.pairs, 10);
        std::printf("different people %s: %d pairs, distance min %.3f mean %.3f max %.3f, %d at or below 0.6\n",
                    run.first, f.pairs, f.nearest, f.sum / f.pairs, f.farthest, f.belowPointSix);
        EXPECT_GT(f.nearest, videoThread::kSameFace + 0.2) << run.first << ": well clear of the face gate";
        EXPECT_LE(f.belowPointSix * 10, f.pairs) << run.first << ": at most one pair in ten within 0.6";
        EXPECT_GT(f.sum / f.pairs, 0.6) << run.first;
    }
}

TEST_F(FaceModelTest, TheSameFaceMovedScaledAndBrightenedStaysWithinPointThree)
{
    double worst = 0;
    int checked = 0;
    for (const Found& f : *found_) {
        const cv::Mat& picture = pictures_[f.picture];
        const cv::Rect faceRect(int(f.box.left()), int(f.box.top()), int(f.box.width()), int(f.box.height()));
        // A window around the face, as a webcam would frame it.
        const cv::Rect window = cv::Rect(faceRect.x - faceRect.width, faceRect.y - faceRect.height,
                                         faceRect.width * 3, faceRect.height * 3)
            & cv::Rect(0, 0, picture.cols, picture.rows);
        const cv::Mat base = picture(window).clone();
        FaceDescriptor reference;
        if (!describeLargest(base, reference))
            continue;
        cv::Mat shifted;
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 17, 0, 1, 11);
        cv::warpAffine(base, shifted, shift, base.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        cv::Mat scaled;
        cv::resize(base, scaled, cv::Size(), 1.1, 1.1, cv::INTER_LINEAR);
        cv::Mat brighter;
        base.convertTo(brighter, -1, 1.0, 25);
        for (const cv::Mat* variant : {&shifted, &scaled, &brighter}) {
            FaceDescriptor d;
            ASSERT_TRUE(describeLargest(*variant, d)) << "the face is still found, picture " << f.picture;
            const double distance = videoThread::getSource(reference.data(), d.data());
            worst = std::max(worst, distance);
            EXPECT_LT(distance, 0.3) << "picture " << f.picture;
        }
        ++checked;
    }
    ASSERT_GT(checked, 0);
    std::printf("same face moved/scaled/brightened: %d faces, largest distance %.3f (limit 0.3)\n", checked, worst);
}

} // namespace
