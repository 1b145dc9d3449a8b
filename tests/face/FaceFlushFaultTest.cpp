// A disk that fails one flush (EIO from fsync, played by the C library's
// calls of this program, tests/support/KillAtCall.h) at any one of the
// flushes of a face enrolment, deletion or clear-all: the store says it
// failed, with the disk's reason, and holds what the next start loads: a
// face told as not enrolled is not there; a deleted or cleared face is gone
// here and now (only a power loss could bring it back, which is why the
// failure is told). The face dialogs show the failure with that reason.

#include "face/FaceFeatureData.h"
#include "face/deleteFaceWgt.h"
#include "face/useCamera.h"
#include "startup/FaceTexts.h"
#include "startup/Globals.h"
#include "startup/WriteFailureTexts.h"
#include "tests/face/FaceTestSupport.h"
#include "tests/support/KillAtCall.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallDir.h"
#include "tests/support/ScopedValue.h"
#include "widgets/BoxResponder.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>

namespace {

using facetest::bytesOf;
using facetest::descriptorOf;

using Values = QVector<float>; // the first value of each face, in the store's order

Values valuesOf(const FaceFeatureData& store)
{
    Values values;
    for (const Face_data& face : store.snapshot())
        values << face.descriptor[0];
    return values;
}

// Faces 1..4 in the installation folder, face k holding descriptorOf(k).
void writeFaces(const ScopedInstallDir& dir)
{
    for (int k = 1; k <= 4; ++k)
        ASSERT_TRUE(dir.write(QStringLiteral("FaceData/%1.dat").arg(k), bytesOf(descriptorOf(float(k)))));
}

struct Operation {
    const char* name;
    std::function<bool(FaceFeatureData& store)> run;
    Values failed; // the faces after it failed at a flush, here and at the next start
};

const Operation kOperations[] = {
    {"enrolment",
     [](FaceFeatureData& store) {
         const FaceDescriptor d = descriptorOf(42);
         return store.storage_face(d.data());
     },
     {1, 2, 3, 4}},
    {"deletion of face 2", [](FaceFeatureData& store) { return store.delete_face(2); }, {1, 3, 4}},
    {"clear-all", [](FaceFeatureData& store) { return store.clear_face(); }, {}},
};

class FaceFlushFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        delete FaceFeatureData::instance;
        FaceFeatureData::instance = nullptr;
    }
};

TEST_F(FaceFlushFaultTest, AFailedFlushIsAFailureWithItsReason)
{
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.name);
        int flushes = 0;
        {
            ScopedInstallDir dir;
            writeFaces(dir);
            FaceFeatureData store;
            failSyncArm(0);
            EXPECT_TRUE(op.run(store));
            flushes = failSyncDisarm();
        }
        ASSERT_GE(flushes, 2) << "the file and the folder, or the folder after each change";
        std::printf("%s: %d flushes\n", op.name, flushes);
        for (int failing = 1; failing <= flushes; ++failing) {
            SCOPED_TRACE(QStringLiteral("flush %1 of %2 fails").arg(failing).arg(flushes).toStdString());
            ScopedInstallDir dir;
            writeFaces(dir);
            FaceFeatureData store;
            LogCapture log;
            failSyncArm(failing);
            const bool done = op.run(store);
            failSyncDisarm();
            EXPECT_FALSE(done);
            EXPECT_EQ(store.lastFailure().reason, WriteFailure::Reason::Other);
            EXPECT_TRUE(log.contains(QStringLiteral("Input/output error"))) << "the reason is not logged";
            EXPECT_EQ(valuesOf(store), op.failed);
            // The next start loads the same faces.
            EXPECT_EQ(valuesOf(FaceFeatureData()), op.failed);
            if (HasFailure())
                break;
        }
    }
}

// The management dialogs: a deletion and a clear-all whose flush fails
// show the failure with the reason on a line of its own.
class FaceFlushFaultDialogTest : public FaceFlushFaultTest {
protected:
    void SetUp() override
    {
        FaceFlushFaultTest::SetUp();
        auto scripted = std::make_unique<ScriptedBoxResponder>();
        boxes = scripted.get();
        boxes->onUnexpected = [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
        previous_ = BoxResponder::install(std::move(scripted));
        writeFaces(dir);
        store = std::make_unique<FaceFeatureData>();
        store->mode = 0;
        told = [](const QString& message) { return withWriteFailure(message, WriteFailure::fromErrno(EIO)); };
    }
    void TearDown() override
    {
        store.reset();
        BoxResponder::install(std::move(previous_));
    }

    ScopedValue<int> w_{gShowW, 1920};
    ScopedValue<int> h_{gShowH, 1080};
    ScopedInstallDir dir;
    std::unique_ptr<FaceFeatureData> store;
    ScriptedBoxResponder* boxes = nullptr;
    std::unique_ptr<BoxResponder> previous_;
    std::function<QString(const QString&)> told;
};

TEST_F(FaceFlushFaultDialogTest, DeletionTellsTheFailure)
{
    ASSERT_NE(told(faceTexts::deleteFailed()), faceTexts::deleteFailed());
    deleteFaceWgt dialog(nullptr, store.get());
    dialog.selector()->setCurrentIndex(1);
    boxes->expect(QStringLiteral("ChooseBox"), 1, faceTexts::askDelete().arg(2))
        .expect(QStringLiteral("WarnBox"), 1, told(faceTexts::deleteFailed()));
    failSyncArm(1);
    dialog.deleteButton()->click();
    failSyncDisarm();
    EXPECT_EQ(boxes->remaining(), 0);
    EXPECT_EQ(valuesOf(*store), (Values{1, 3, 4}));
}

TEST_F(FaceFlushFaultDialogTest, ClearAllTellsTheFailure)
{
    useCamera dialog(nullptr, store.get());
    ColorButton* clear = nullptr;
    for (ColorButton* b : dialog.buttons())
        if (b->text() == faceTexts::clear())
            clear = b;
    ASSERT_NE(clear, nullptr);
    boxes->expect(QStringLiteral("ChooseBox"), 1, faceTexts::askClear())
        .expect(QStringLiteral("WarnBox"), 1, told(faceTexts::clearFailed()));
    failSyncArm(1);
    clear->click();
    failSyncDisarm();
    EXPECT_EQ(boxes->remaining(), 0);
    EXPECT_EQ(store->faceCount(), 0);
}

} // namespace
