// The face store: settings, face files, enrolment, deletion with
// renumbering, clearing, the lock around list and files, and the models
// loaded on first need without ever stopping the program.

#include "face/FaceFeatureData.h"
#include "face/FaceFolder.h"
#include "face/FaceModels.h"
#include "tests/face/FaceTestSupport.h"
#include "tests/support/ScopedInstallDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

namespace {

using facetest::bytesOf;
using facetest::descriptorOf;

class FaceStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        delete FaceFeatureData::instance;
        FaceFeatureData::instance = nullptr;
    }
    void TearDown() override
    {
        delete FaceFeatureData::instance;
        FaceFeatureData::instance = nullptr;
    }
    // Writes faces 1..n, face k holding descriptorOf(k).
    void writeFaces(int n)
    {
        for (int k = 1; k <= n; ++k)
            ASSERT_TRUE(dir.write(QStringLiteral("FaceData/%1.dat").arg(k), bytesOf(descriptorOf(float(k)))));
    }
    QStringList faceFiles() const
    {
        return QDir(dir.file(QStringLiteral("FaceData"))).entryList({QStringLiteral("*dat")}, QDir::Files,
                                                                    QDir::Name);
    }
    static float firstValueOf(const QByteArray& file)
    {
        float v = -1;
        if (file.size() >= 4)
            std::memcpy(&v, file.constData(), 4);
        return v;
    }

    ScopedInstallDir dir;
};

TEST_F(FaceStoreTest, SettingsFromTheFileOrTheDefaults)
{
    struct Case {
        const char* what;
        QByteArray json; // empty: no file
        QString vid;
        int max, expose, gain, sharp, contrast, gamma;
    };
    const Case cases[] = {
        {"no file", QByteArray(), QString(), 10, 80, 0, 60, 25, 160},
        {"not JSON", "{max:", QString(), 10, 80, 0, 60, 25, 160},
        {"only the ids", R"({"vid":"1bcf","pid":"2284"})", QStringLiteral("1bcf"), 0, 0, 0, 0, 0, 0},
        {"every key", R"({"vid":"a","pid":"b","max":3,"expose":1,"gain":2,"sharp":4,"contrast":5,"gamma":6})",
         QStringLiteral("a"), 3, 1, 2, 4, 5, 6},
    };
    for (const Case& c : cases) {
        QFile::remove(dir.file(QStringLiteral("face_config.json")));
        if (!c.json.isEmpty()) {
            ASSERT_TRUE(dir.write(QStringLiteral("face_config.json"), c.json));
        }
        FaceFeatureData store;
        EXPECT_EQ(store.vid, c.vid) << c.what;
        EXPECT_EQ(store.max, c.max) << c.what;
        EXPECT_EQ(store.expose, c.expose) << c.what;
        EXPECT_EQ(store.gain, c.gain) << c.what;
        EXPECT_EQ(store.sharp, c.sharp) << c.what;
        EXPECT_EQ(store.contrast, c.contrast) << c.what;
        EXPECT_EQ(store.gamma, c.gamma) << c.what;
    }
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("FaceData"))).exists()) << "the face folder is made";
}

TEST_F(FaceStoreTest, TenFilesLoadInNumericOrder)
{
    writeFaces(10);
    FaceFeatureData store;
    const QVector<Face_data> faces = store.snapshot();
    ASSERT_EQ(faces.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(faces[i].faceName, QString::number(i + 1));
        EXPECT_EQ(faces[i].descriptor[0], float(i + 1)) << "face " << i + 1;
    }
}

// A face file that holds something but not one whole face (cut short, too
// long, filled with zeros at its end, a quarter of it zeroed anywhere, or
// values that are no descriptor's: no number, infinite, of an astronomic
// size or more than a quarter of them in a row of almost no size) is never
// loaded: it is set aside under a free name the store does not read, kept
// whole, and the faces above it move down without any of them renamed over
// it (nor over an earlier one).
TEST_F(FaceStoreTest, AFaceFileThatIsNotOneWholeFaceIsSetAsideNotLoaded)
{
    const QByteArray face = bytesOf(descriptorOf(2));
    QByteArray lastValueZero = face;
    lastValueZero.replace(508, 4, QByteArray(4, '\0'));
    QByteArray lastByteZero = face;
    lastByteZero[511] = '\0';
    QByteArray firstHalfZero = face;
    firstHalfZero.replace(0, 256, QByteArray(256, '\0'));
    QByteArray quarterZeroInside = face; // 128 zero bytes across value boundaries
    quarterZeroInside.replace(202, 128, QByteArray(128, '\0'));
    QByteArray quarterZeroAtEnd = face; // its last byte a value's
    quarterZeroAtEnd.replace(383, 128, QByteArray(128, '\0'));
    // A file of one 4-byte pattern repeated, and the face with values put in.
    const auto repeated = [](const QByteArray& unit) {
        QByteArray bytes;
        while (bytes.size() < 512)
            bytes += unit;
        return bytes.left(512);
    };
    const auto withValues = [&face](int from, int count, float value) {
        FaceDescriptor d = descriptorOf(2);
        std::fill(d.begin() + from, d.begin() + from + count, value);
        return bytesOf(d);
    };
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"cut to 100 bytes", face.left(100)},
        {"one byte short", face.left(511)},
        {"one byte too long", face + '\x01'},
        {"twice a face", face + face},
        {"zero-filled after 100 bytes", face.left(100) + QByteArray(412, '\0')},
        {"its last value zero-filled", lastValueZero},
        {"its last byte zero-filled", lastByteZero},
        {"its first half zero-filled", firstHalfZero},
        {"a quarter zero-filled inside it", quarterZeroInside},
        {"a quarter zero-filled up to its last byte", quarterZeroAtEnd},
        {"every byte 0xFF (an erased block: values that are no number)", QByteArray(512, '\xff')},
        {"its second half 0xFF", face.left(256) + QByteArray(256, '\xff')},
        {"one value no number", withValues(5, 1, std::numeric_limits<float>::quiet_NaN())},
        {"one value infinite", withValues(70, 1, -std::numeric_limits<float>::infinity())},
        {"one value of size 1e30", withValues(127, 1, 1e30f)},
        {"text of that length", repeated("a text file, not a face; ")},
        {"every value 2^-125 (00 00 00 01)", repeated(QByteArray("\x00\x00\x00\x01", 4))},
        {"every value a tiny subnormal with a last byte set", repeated(QByteArray("\x01\x00\x00\x80", 4))},
        {"every byte 0x01", QByteArray(512, '\x01')},
        {"33 values in a row below a millionth", withValues(40, 33, 1e-9f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(dir.file(QStringLiteral("FaceData"))).removeRecursively());
        writeFaces(3);
        ASSERT_TRUE(dir.write(QStringLiteral("FaceData/2.dat"), c.bytes));
        ASSERT_TRUE(dir.write(QStringLiteral("FaceData/2.dat.damaged"), "set aside before"));
        for (int start = 0; start < 2; ++start) {
            FaceFeatureData store;
            const QVector<Face_data> faces = store.snapshot();
            ASSERT_EQ(faces.size(), 2) << "start " << start;
            EXPECT_EQ(faces[0].descriptor[0], 1.0f);
            EXPECT_EQ(faces[1].descriptor[0], 3.0f);
            EXPECT_EQ(faces[1].faceName, QStringLiteral("2"));
        }
        EXPECT_EQ(faceFiles(), (QStringList{"1.dat", "2.dat"}));
        EXPECT_EQ(firstValueOf(dir.read(QStringLiteral("FaceData/2.dat"))), 3.0f);
        EXPECT_EQ(dir.read(QStringLiteral("FaceData/2.dat.damaged")), QByteArray("set aside before"));
        EXPECT_EQ(dir.read(QStringLiteral("FaceData/2.dat.damaged.2")), c.bytes) << "kept whole";
        FaceFeatureData store;
        const FaceDescriptor d = descriptorOf(42);
        ASSERT_TRUE(store.storage_face(d.data()));
        EXPECT_EQ(faceFiles(), (QStringList{"1.dat", "2.dat", "3.dat"}));
        EXPECT_EQ(dir.read(QStringLiteral("FaceData/2.dat.damaged.2")), c.bytes) << "the enrolment left it";
    }
}

// A descriptor may hold zeros: shorter runs than a quarter of a face load
// as the face they are (a run of 31 zero values, or 127 zero bytes across
// value boundaries, or 32 values of almost no size), and so do values up to
// the largest a descriptor may hold.
TEST_F(FaceStoreTest, AFaceWithAShorterRunOfZerosLoads)
{
    const QByteArray face = bytesOf(descriptorOf(2));
    QByteArray values31 = face;
    values31.replace(40, 124, QByteArray(124, '\0'));
    QByteArray bytes127 = face;
    bytes127.replace(202, 127, QByteArray(127, '\0'));
    FaceDescriptor tiny32 = descriptorOf(2);
    std::fill(tiny32.begin() + 60, tiny32.begin() + 92, 1e-9f);
    FaceDescriptor largest = descriptorOf(2);
    largest[9] = -FaceFolder::kLargestValue;
    for (const QByteArray& bytes : {values31, bytes127, bytesOf(tiny32), bytesOf(largest)}) {
        writeFaces(3);
        ASSERT_TRUE(dir.write(QStringLiteral("FaceData/2.dat"), bytes));
        FaceFeatureData store;
        const QVector<Face_data> faces = store.snapshot();
        ASSERT_EQ(faces.size(), 3);
        EXPECT_EQ(bytesOf(faces[1].descriptor), bytes);
        EXPECT_EQ(faceFiles(), (QStringList{"1.dat", "2.dat", "3.dat"}));
    }
}

// A whole face in a file the store would not name so ("01.dat", "x.dat") is
// never loaded: the delete dialog names a face by its number, so such a face
// could log in while no delete revokes it ("01" would delete face 1 instead).
// It is left as it is, and the next enrolment takes the next number.
TEST_F(FaceStoreTest, AFaceFileNotOfTheStoresOwnNameIsNeverLoaded)
{
    const char* names[] = {"0.dat",  "01.dat", "+1.dat", " 1.dat",         "1 .dat", "-1.dat",
                           "1.5.dat", "1dat",  "x.dat",  "2147483648.dat"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(QDir(dir.file(QStringLiteral("FaceData"))).removeRecursively());
        writeFaces(2);
        const QByteArray stray = bytesOf(descriptorOf(7));
        ASSERT_TRUE(dir.write(QStringLiteral("FaceData/") + name, stray));
        FaceFeatureData store;
        const QVector<Face_data> faces = store.snapshot();
        ASSERT_EQ(faces.size(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(faces[i].faceName, QString::number(i + 1));
            EXPECT_EQ(faces[i].descriptor[0], float(i + 1));
        }
        EXPECT_EQ(dir.read(QStringLiteral("FaceData/") + name), stray) << "left as it is";
        const FaceDescriptor d = descriptorOf(42);
        ASSERT_TRUE(store.storage_face(d.data()));
        EXPECT_EQ(firstValueOf(dir.read(QStringLiteral("FaceData/3.dat"))), 42.0f);
        EXPECT_EQ(store.snapshot().last().faceName, QStringLiteral("3"));
    }
}

// A damaged face file that cannot be set aside (every name for it taken)
// stays where it is: still not loaded, and no face renamed over it.
TEST_F(FaceStoreTest, ADamagedFaceFileThatCannotBeSetAsideIsNeitherLoadedNorRenamedOver)
{
    writeFaces(3);
    const QByteArray cut = bytesOf(descriptorOf(2)).left(100);
    ASSERT_TRUE(dir.write(QStringLiteral("FaceData/2.dat"), cut));
    ASSERT_TRUE(dir.write(QStringLiteral("FaceData/2.dat.damaged"), "taken"));
    for (int k = 2; k <= 100; ++k)
        ASSERT_TRUE(dir.write(QStringLiteral("FaceData/2.dat.damaged.%1").arg(k), "taken"));
    FaceFeatureData store;
    const QVector<Face_data> faces = store.snapshot();
    ASSERT_EQ(faces.size(), 2);
    EXPECT_EQ(faces[0].descriptor[0], 1.0f);
    EXPECT_EQ(faces[1].descriptor[0], 3.0f);
    EXPECT_EQ(faceFiles(), (QStringList{"1.dat", "2.dat", "3.dat"}));
    EXPECT_EQ(dir.read(QStringLiteral("FaceData/2.dat")), cut) << "no face renamed over it";
}

// What the store writes it reads again: a descriptor that would look like a
// file of zeros, one filled with zeros at its end, one holding a quarter of
// a face in zeros or a value that is no number, is not enrolled.
TEST_F(FaceStoreTest, EnrolmentRefusesADescriptorThatWouldNotLoadAgain)
{
    FaceDescriptor allZero{};
    FaceDescriptor lastZero = descriptorOf(5);
    lastZero[kFaceDescriptorSize - 1] = 0;
    FaceDescriptor quarterZero = descriptorOf(5);
    std::fill(quarterZero.begin() + 50, quarterZero.begin() + 50 + kFaceDescriptorSize / 4, 0.0f);
    FaceDescriptor notANumber = descriptorOf(5);
    notANumber[3] = std::numeric_limits<float>::quiet_NaN();
    FaceFeatureData store;
    EXPECT_FALSE(store.storage_face(allZero.data()));
    EXPECT_FALSE(store.storage_face(lastZero.data()));
    EXPECT_FALSE(store.storage_face(quarterZero.data()));
    EXPECT_FALSE(store.storage_face(notANumber.data()));
    EXPECT_FALSE(store.lastFailureWasNoSpace());
    EXPECT_TRUE(faceFiles().isEmpty());
    EXPECT_EQ(store.faceCount(), 0);
}

TEST_F(FaceStoreTest, EnrolmentWritesTheNextNumber)
{
    writeFaces(3);
    FaceFeatureData store;
    const FaceDescriptor d = descriptorOf(42);
    ASSERT_TRUE(store.storage_face(d.data()));
    EXPECT_EQ(dir.read(QStringLiteral("FaceData/4.dat")), bytesOf(d)) << "512 bytes, little-endian floats";
    EXPECT_EQ(store.faceCount(), 4);
    EXPECT_EQ(store.snapshot().last().faceName, QStringLiteral("4"));
}

// A face file of the highest number put there while the program runs
// leaves no number above it: the enrolment fails rather than write a face
// under a name the store never loads; the next start moves the file down.
TEST_F(FaceStoreTest, EnrolmentAboveTheHighestNumberFailsAndTheStartMovesItDown)
{
    writeFaces(1);
    const FaceDescriptor d = descriptorOf(42);
    {
        FaceFeatureData store;
        ASSERT_TRUE(dir.write(QStringLiteral("FaceData/2147483647.dat"), bytesOf(descriptorOf(2))));
        EXPECT_FALSE(store.storage_face(d.data()));
        EXPECT_EQ(store.faceCount(), 1);
        EXPECT_EQ(faceFiles(), (QStringList{"1.dat", "2147483647.dat"}));
    }
    FaceFeatureData store;
    EXPECT_EQ(faceFiles(), (QStringList{"1.dat", "2.dat"}));
    ASSERT_TRUE(store.storage_face(d.data()));
    EXPECT_EQ(store.snapshot().last().faceName, QStringLiteral("3"));
}

TEST_F(FaceStoreTest, DeletingFaceTwoOfFourRenumbers)
{
    writeFaces(4);
    FaceFeatureData store;
    ASSERT_TRUE(store.delete_face(2));
    EXPECT_EQ(faceFiles(), (QStringList{"1.dat", "2.dat", "3.dat"}));
    const float expected[] = {1, 3, 4};
    const QVector<Face_data> faces = store.snapshot();
    ASSERT_EQ(faces.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(firstValueOf(dir.read(QStringLiteral("FaceData/%1.dat").arg(i + 1))), expected[i]);
        EXPECT_EQ(faces[i].descriptor[0], expected[i]);
        EXPECT_EQ(faces[i].faceName, QString::number(i + 1));
    }
}

// Clearing takes every face and what was set aside with them, and leaves an
// empty face folder that takes new faces from 1.
TEST_F(FaceStoreTest, ClearingRemovesEveryFace)
{
    writeFaces(5);
    ASSERT_TRUE(dir.write(QStringLiteral("FaceData/6.dat"), "cut short"));
    FaceFeatureData store;
    ASSERT_TRUE(QFile::exists(dir.file(QStringLiteral("FaceData/6.dat.damaged"))));
    ASSERT_TRUE(store.clear_face());
    const auto entries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("FaceData"))).entryList(entries).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("FaceData.cleared"))));
    EXPECT_EQ(store.faceCount(), 0);
    const FaceDescriptor d = descriptorOf(7);
    ASSERT_TRUE(store.storage_face(d.data()));
    EXPECT_EQ(faceFiles(), QStringList{"1.dat"});
}

// A set-aside folder of a clear that cannot be removed (here a tree deeper
// than the removal goes) never keeps a later clear from revoking the faces:
// that one takes the next free name. A start removes the set-aside folders of
// the store's own names and leaves any other.
TEST_F(FaceStoreTest, ASetAsideFolderThatCannotBeRemovedNeverBlocksAClear)
{
    writeFaces(2);
    QString deep = QStringLiteral("FaceData");
    for (int i = 0; i < 20; ++i)
        deep += QStringLiteral("/d");
    ASSERT_TRUE(QDir().mkpath(dir.file(deep)));
    {
        FaceFeatureData store;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            const FaceDescriptor d = descriptorOf(float(10 + round));
            ASSERT_TRUE(store.storage_face(d.data()));
            ASSERT_TRUE(store.clear_face());
            EXPECT_EQ(store.faceCount(), 0);
            EXPECT_TRUE(faceFiles().isEmpty());
            EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("FaceData.cleared.2"))));
        }
        EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("FaceData.cleared")))) << "it cannot be removed";
    }
    const QStringList theirs = {QStringLiteral("FaceData.cleared.1"), QStringLiteral("FaceData.cleared.02"),
                                QStringLiteral("FaceData.cleared.101"), QStringLiteral("FaceData.clearedx")};
    for (const QString& name : theirs + QStringList{QStringLiteral("FaceData.cleared.7")})
        ASSERT_TRUE(dir.write(name + QStringLiteral("/1.dat"), bytesOf(descriptorOf(5))));
    FaceFeatureData store;
    EXPECT_EQ(store.faceCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("FaceData.cleared.7"))));
    for (const QString& name : theirs)
        EXPECT_TRUE(QFileInfo::exists(dir.file(name + QStringLiteral("/1.dat")))) << name.toStdString();
}

// The worker enrols while the GUI deletes: every enrolment must land as the
// next number of a gap-free folder, and the list must keep the files' order.
TEST_F(FaceStoreTest, EnrolmentAndDeletionFromTwoThreadsKeepListAndFilesInStep)
{
    FaceFeatureData store;
    constexpr int kEnrol = 300;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kEnrol; ++i) {
            const FaceDescriptor d = descriptorOf(float(1000 + i));
            store.storage_face(d.data());
        }
        done = true;
    });
    int deleted = 0;
    while (!done.load()) {
        if (store.faceCount() > 3 && store.delete_face(2))
            ++deleted;
    }
    worker.join();
    const QStringList files = faceFiles();
    const QVector<Face_data> faces = store.snapshot();
    ASSERT_EQ(files.size(), faces.size()) << deleted << " deletions";
    EXPECT_EQ(faces.size(), kEnrol - deleted);
    for (int i = 0; i < faces.size(); ++i) {
        ASSERT_TRUE(QFile::exists(dir.file(QStringLiteral("FaceData/%1.dat").arg(i + 1)))) << "no gap at " << i + 1;
        EXPECT_EQ(firstValueOf(dir.read(QStringLiteral("FaceData/%1.dat").arg(i + 1))), faces[i].descriptor[0])
            << "face " << i + 1;
    }
}

// The store comes up without loading any model; a missing or broken model
// is reported once, never thrown, and the store keeps working.
TEST_F(FaceStoreTest, MissingOrBrokenModelsLeaveTheEngineUnavailable)
{
    ASSERT_TRUE(dir.write(QStringLiteral("garbage.dat"), QByteArray(4096, 'x')));
    struct Case {
        const char* what;
        QString shape, descriptor;
    };
    const Case cases[] = {
        {"missing shape model", dir.file(QStringLiteral("none.dat")), facetest::descriptorModel()},
        {"missing descriptor model", facetest::shapeModel(), dir.file(QStringLiteral("none.dat"))},
        {"garbage descriptor model", facetest::shapeModel(), dir.file(QStringLiteral("garbage.dat"))},
    };
    for (const Case& c : cases) {
        FaceFeatureData store;
        EXPECT_FALSE(store.engineReady()) << c.what << ": nothing loaded at start";
        EXPECT_FALSE(store.engineFailed()) << c.what;
        store.shapeModelPath = c.shape;
        store.descriptorModelPath = c.descriptor;
        bool ok = true;
        EXPECT_NO_THROW(ok = store.initEngine()) << c.what;
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(store.engineFailed()) << c.what;
        EXPECT_FALSE(store.engineError().isEmpty()) << c.what;
        EXPECT_EQ(store.copyModels(), nullptr) << c.what;
        const FaceDescriptor d = descriptorOf(1);
        EXPECT_TRUE(store.storage_face(d.data())) << c.what << ": enrolled faces stay usable";
        ASSERT_TRUE(store.clear_face());
    }
}

} // namespace
