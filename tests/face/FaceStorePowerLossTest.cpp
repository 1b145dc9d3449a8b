// The face store after a power cut at every step: a helper process runs one
// enrolment, deletion, clear-all or start of the store and kills itself
// (SIGKILL) right after its n-th step that changes a face file, for every n
// in turn. Then the store starts as the monitor's next start would: every
// face is there once, none is all 0, the files are numbered 1..n in the order
// of the faces, nothing else is left (but the damaged files set aside), and a
// following enrolment replaces none of them. A full disk fails the enrolment
// with its reason and lists nothing new.

#include "face/FaceFeatureData.h"
#include "tests/face/FaceTestSupport.h"
#include "tests/support/KillChildRun.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using facetest::bytesOf;
using facetest::descriptorOf;

using Values = QVector<float>; // the first value of each face, in the store's order
// Files the store sets aside and keeps beside the faces: name -> bytes.
using Kept = QMap<QString, QByteArray>;

KillChildRun runChild(const char* operation, const QString& folder, int step)
{
    return KillChildRun::run(FACE_KILL_CHILD, operation, folder, step);
}

class FaceStorePowerLossTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = QDir::currentPath();
        delete FaceFeatureData::instance;
        FaceFeatureData::instance = nullptr;
    }
    void TearDown() override { QDir::setCurrent(previous_); }

    static void writeFace(const QString& root, const QString& name, const QByteArray& bytes)
    {
        QDir(root).mkpath(QStringLiteral("FaceData"));
        QFile f(QDir(root).filePath(QStringLiteral("FaceData/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Faces numbered 1.., face k holding descriptorOf(values[k - 1]).
    static void writeFaces(const QString& root, const Values& values)
    {
        for (int k = 1; k <= values.size(); ++k)
            writeFace(root, QStringLiteral("%1.dat").arg(k), bytesOf(descriptorOf(values[k - 1])));
    }

    // Starts the store in `root` and checks it: the face files are exactly
    // 1.dat..n.dat (nothing else in the folder but the `kept` files, whole),
    // each holds the face listed under its number, none is all 0, and the
    // installation holds nothing beside the face folder. Returns the faces'
    // first values.
    static Values load(const QString& root, const Kept& kept = {})
    {
        EXPECT_TRUE(QDir::setCurrent(root));
        FaceFeatureData store;
        const QVector<Face_data> faces = store.snapshot();
        QStringList expected;
        Values values;
        for (int i = 0; i < faces.size(); ++i) {
            const QString name = QStringLiteral("%1.dat").arg(i + 1);
            expected << name;
            EXPECT_EQ(faces[i].faceName, QString::number(i + 1));
            EXPECT_EQ(QFile(QDir(root).filePath(QStringLiteral("FaceData/") + name)).size(), 512) << name.toStdString();
            QFile f(QDir(root).filePath(QStringLiteral("FaceData/") + name));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), bytesOf(faces[i].descriptor)) << name.toStdString();
            EXPECT_FALSE(std::all_of(faces[i].descriptor.cbegin(), faces[i].descriptor.cend(), [](float v) { return v == 0; }))
                << "face " << i + 1 << " is all 0";
            values << faces[i].descriptor[0];
        }
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            expected << it.key();
            QFile f(QDir(root).filePath(QStringLiteral("FaceData/") + it.key()));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << it.key().toStdString() << " is kept";
            EXPECT_EQ(f.readAll(), it.value()) << it.key().toStdString() << " is kept as it was";
        }
        const auto entries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        QStringList found = QDir(QDir(root).filePath(QStringLiteral("FaceData"))).entryList(entries);
        const auto order = [](const QString& a, const QString& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        };
        std::sort(found.begin(), found.end(), order);
        std::sort(expected.begin(), expected.end(), order);
        EXPECT_EQ(found, expected) << "the face folder holds the listed faces and nothing else";
        EXPECT_EQ(QDir(root).entryList(entries), QStringList{QStringLiteral("FaceData")})
            << "nothing beside the face folder (no set-aside folder of a clear)";
        return values;
    }

    // Runs `operation` to its end once for its number of steps, then once
    // per step with the kill after it; after each, the store starts twice
    // and must list `before` or `after`, then enrols one face more, which
    // must join them.
    void everyStep(const char* operation, const Values& prepared, const Values& before, const Values& after,
                   const std::function<void(const QString&)>& extra = {}, const Kept& kept = {})
    {
        int total = -1;
        int points = 0, old = 0, fresh = 0;
        for (int step = 0; step <= total || total < 0; ++step) {
            SCOPED_TRACE(testing::Message() << operation << ", killed after step " << step);
            QTemporaryDir dir;
            writeFaces(dir.path(), prepared);
            if (extra)
                extra(dir.path());
            const KillChildRun run = runChild(operation, dir.path(), step);
            if (step == 0) {
                ASSERT_EQ(run.exitCode, 0);
                total = run.steps;
                ASSERT_GT(total, 0);
            } else {
                EXPECT_TRUE(run.killed) << "exit " << run.exitCode;
                ++points;
            }
            const Values first = load(dir.path(), kept);
            EXPECT_EQ(load(dir.path(), kept), first) << "a second start changes nothing";
            EXPECT_TRUE(first == before || first == after) << "neither the old nor the new faces";
            if (step == 0)
                EXPECT_EQ(first, after);
            else
                ++(first == after ? fresh : old);
            {
                ASSERT_TRUE(QDir::setCurrent(dir.path()));
                FaceFeatureData store;
                const FaceDescriptor d = descriptorOf(99);
                ASSERT_TRUE(store.storage_face(d.data()));
            }
            EXPECT_EQ(load(dir.path(), kept), Values(first) << 99.0f) << "the next enrolment replaced a face";
            QDir::setCurrent(previous_);
        }
        std::printf("%s: %d kill points, %d left old, %d new\n", operation, points, old, fresh);
    }

    QString previous_;
};

TEST_F(FaceStorePowerLossTest, EnrolmentCutAtEveryStep)
{
    everyStep("enrol", {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4, 42});
}

TEST_F(FaceStorePowerLossTest, DeletionCutAtEveryStep)
{
    everyStep("delete", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 3, 4, 5});
}

// Revoked faces never come back: a clear-all cut anywhere leaves every face
// or none, and the faces of a set-aside folder are never read.
TEST_F(FaceStorePowerLossTest, ClearAllCutAtEveryStepLeavesAllTheFacesOrNone)
{
    everyStep("clear", {1, 2, 3, 4}, {1, 2, 3, 4}, {});
}

// What cuts of earlier versions left: a gap, a face file of zeros (an
// enrolment cut after its open), an empty one, a part file; and what damage
// from outside left: a face file cut to 100 bytes and one filled with zeros
// at its end, which are set aside (kept whole, never loaded, no face renamed
// over them). The start puts it right, and a start cut at any of its own
// steps leaves no more to do.
TEST_F(FaceStorePowerLossTest, StartPutsRightWhatACutLeftAndCanBeCutItself)
{
    const QByteArray cutShort = bytesOf(descriptorOf(3)).left(100);
    const QByteArray zeroFilled = bytesOf(descriptorOf(9)).left(200) + QByteArray(312, '\0');
    everyStep(
        "load", {1, 2}, {1, 2, 4, 6}, {1, 2, 4, 6},
        [&](const QString& root) {
            writeFace(root, QStringLiteral("3.dat"), cutShort);
            writeFace(root, QStringLiteral("4.dat"), bytesOf(descriptorOf(4)));
            writeFace(root, QStringLiteral("5.dat"), QByteArray(512, '\0'));
            writeFace(root, QStringLiteral("6.dat"), QByteArray());
            writeFace(root, QStringLiteral("7.dat"), bytesOf(descriptorOf(6)));
            writeFace(root, QStringLiteral("8.dat.part"), bytesOf(descriptorOf(8)).left(100));
            writeFace(root, QStringLiteral("9.dat"), zeroFilled);
        },
        {{QStringLiteral("3.dat.damaged"), cutShort}, {QStringLiteral("9.dat.damaged"), zeroFilled}});
}

// What a clear-all cut after its one rename left (the faces set aside, the
// face folder not made anew yet), with a start cut at any of its steps: no
// face comes back, and the set-aside folder goes.
TEST_F(FaceStorePowerLossTest, StartFinishesAClearAllAndCanBeCutItself)
{
    everyStep("load", {}, {}, {}, [](const QString& root) {
        const QDir aside(QDir(root).filePath(QStringLiteral("FaceData.cleared")));
        ASSERT_TRUE(aside.mkpath(QStringLiteral(".")));
        for (int k = 1; k <= 3; ++k) {
            QFile f(aside.filePath(QStringLiteral("%1.dat").arg(k)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(bytesOf(descriptorOf(float(k)))), 512);
        }
        QFile damaged(aside.filePath(QStringLiteral("4.dat.damaged")));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        ASSERT_EQ(damaged.write("cut"), 3);
    });
}

// A disk that takes no more: the enrolment fails and says why, no face is
// listed, nothing is left behind, and the store starts with the old faces.
TEST_F(FaceStorePowerLossTest, FullDiskFailsTheEnrolment)
{
    QTemporaryDir dir;
    writeFaces(dir.path(), {1, 2, 3});
    const KillChildRun run = runChild("full", dir.path(), 0);
    EXPECT_EQ(run.exitCode, 1) << "the enrolment reports its failure";
    EXPECT_TRUE(run.lines.contains("no space 1")) << "the failure is known as no space";
    EXPECT_EQ(load(dir.path()), (Values{1, 2, 3}));
}

} // namespace
