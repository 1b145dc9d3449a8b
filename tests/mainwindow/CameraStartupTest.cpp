// The camera steps of the start-up: one view per camera that opens, numbered
// without gaps, at most eight tried; the simulated camera when none opens;
// the camera-count question when the saved identities no longer match.

#include "tests/mainwindow/MainWindowTestSupport.h"

#include "CameraCore/CameraDiscovery.h"
#include "CameraCore/SimulateCamera.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/StartupDatabases.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstring>

namespace {

// A camera make for the tests: `count` cameras with small pictures, of which
// those in `failing` do not open.
struct TestMake {
    // Shared by all instances, since the registered factory and FindCameras create the cameras
    // themselves. SetUp resets failing and opened but not count, so a test sets count before it
    // calls start.
    static int count;
    static QSet<int> failing;
    static int opened;   // open attempts
};
int TestMake::count = 0;
QSet<int> TestMake::failing;
int TestMake::opened = 0;

// Builds on the simulated camera and overrides what the start-up asks of a make: searching,
// creating, opening and reading a picture. The base's camInfo carries the index that CameraOpen
// looks up.
class TestMakeCamera : public SimulateCamera {
public:
    static constexpr const char* kIID = "testcamera_IID";
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    bool CameraOpen() override
    {
        // Counted before the result is known, so a camera that refuses to open is an attempt as
        // well.
        ++TestMake::opened;
        return !TestMake::failing.contains(camInfo.index);
    }
    void GetImageResolution(int& width, int& height) override
    {
        width = kWidth;
        height = kHeight;
    }
    bool GetImage(uchar* dst, int capacity) override
    {
        // One byte per pixel for grey and four for colour: 64 x 48 gives 3072 or 12288 bytes. The
        // size is checked before the write, so a buffer that is too small is left untouched.
        const int length = kWidth * kHeight * (gisColor ? 4 : 1);
        if (length > capacity)
            return false;
        std::memset(dst, 0x40, size_t(length));
        return true;
    }
    QString GetIID() override { return QLatin1String(kIID); }
    QList<cameraInfo> FindCameras() override
    {
        QList<cameraInfo> list;
        for (int i = 0; i < TestMake::count; ++i) {
            cameraInfo info;
            info.index = i;
            info.IID = QLatin1String(kIID);
            // Padded with zeros to four decimal digits: index 2 becomes TESTCAM0002. The tests
            // compare saved and shown identities with this form.
            info.setIdentity(QStringLiteral("TESTCAM%1").arg(i, 4, 10, QLatin1Char('0')));
            list << info;
        }
        return list;
    }
    CameraInterface* CreateNewCamera(cameraInfo info) override
    {
        auto* camera = new TestMakeCamera;
        // The new camera must take over the found entry, because CameraOpen decides by
        // camInfo.index whether this one fails.
        camera->camInfo = info;
        return camera;
    }
};

class CameraStartupTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        TestMake::failing.clear();
        TestMake::opened = 0;
        // Registered before any test body runs, as start searches the registered makes. The
        // factory is removed again in TearDown, after the base class has ended its part.
        RegisterCameraMake(CAMERA_MAKE_MIND, [] { return new TestMakeCamera; });
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        RegisterCameraMake(CAMERA_MAKE_MIND, {});
    }
    static QString viewIdentity(int view)
    {
        // Only the window pointer is checked, not the view, so ask for a view only when its camera
        // is expected to exist.
        return QString::fromLatin1(gpWin ? reinterpret_cast<ViZiDorivoBase*>(gpWin)->cameraViews[view]->cameraSerial : "");
    }
    // Saved identities in SN.db.
    void saveSerials(const QStringList& serials)
    {
        // All eight rows are written, so nothing of an earlier round stays: with three serials,
        // rows 3 to 7 become "0". A failed ASSERT leaves this helper only, not the test that
        // called it.
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(execOn(QStringLiteral("SN.db"),
                               QStringLiteral("UPDATE sysparam SET value = '%1' WHERE name = 'serialNB%2'")
                                   .arg(i < serials.size() ? serials[i] : QStringLiteral("0")).arg(i)));
    }
    static QStringList storedSerials()
    {
        QStringList out;
        {
            // The connection and its query live in an inner block because Qt wants both gone
            // before removeDatabase is called for their name.
            QSqlDatabase db = StartupDatabases::open(QStringLiteral("sn"), QStringLiteral("SN.db"));
            QSqlQuery q(db);
            // Sorting by name as text gives the slot order, since the slot numbers 0 to 7 have one
            // digit.
            q.exec(QStringLiteral("SELECT value FROM sysparam WHERE name LIKE 'serialNB%' ORDER BY name"));
            while (q.next())
                out << q.value(0).toString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("sn"));
        return out;
    }
};

} // namespace

TEST_F(CameraStartupTest, CamerasThatOpenAreNumberedWithoutGaps)
{
    TestMake::count = 3;
    // The middle one of three cameras fails, so the camera with index 2 has to move up into view
    // 1.
    TestMake::failing = {1};
    ViZiDorivo* w = start(false);

    EXPECT_EQ(numCamera, 2);
    EXPECT_EQ(gisUseSimulateCamera, 0);
    EXPECT_EQ(viewIdentity(0), QStringLiteral("TESTCAM0000"));
    EXPECT_EQ(viewIdentity(1), QStringLiteral("TESTCAM0002"));
    EXPECT_EQ(w->cameraViews[2], nullptr);
    EXPECT_EQ(w->cameraViews[0]->cameraNo, 0);
    EXPECT_EQ(w->cameraViews[1]->cameraNo, 1);
    EXPECT_EQ(w->firstCameraIID(), QLatin1String(TestMakeCamera::kIID));
    const QStringList rows = recordRows(QStringLiteral("RECORD.db"));
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows.last().endsWith(QStringLiteral("The system is ready, there is 2 cameras")));
    // The grid of two views, each half the screen.
    EXPECT_EQ(w->shownCamera, 2);
    EXPECT_EQ(w->cameraViews[1]->geometry(), QRect(gShowW / 2, 0, gShowW / 2, gShowH));
    EXPECT_TRUE(w->cameraViews[1]->isVisibleTo(w));
}

TEST_F(CameraStartupTest, OnlyTheFirstEightCamerasAreTried)
{
    // One more than the limit: index 8 is found but not opened, which the attempt count of 8
    // shows.
    TestMake::count = 9;
    ViZiDorivo* w = start(false);

    EXPECT_EQ(TestMake::opened, 8);
    EXPECT_EQ(numCamera, 8);
    EXPECT_EQ(viewIdentity(7), QStringLiteral("TESTCAM0007"));
    // Four columns, two rows.
    EXPECT_EQ(w->cameraViews[5]->geometry(), QRect(gShowW / 4, gShowH / 2, gShowW / 4, gShowH / 2));
    // The folders count from 1, so camera8 belongs to view 7.
    EXPECT_TRUE(QFileInfo(dir->file(QStringLiteral("alarmimage/camera8/detect8/NG"))).isDir());
}

TEST_F(CameraStartupTest, NoCameraOpenUsesTheSimulatedCameraAndAsksAboutTheSavedIdentities)
{
    TestMake::count = 2;
    TestMake::failing = {0, 1};
    saveSerials({QStringLiteral("TESTCAM0000"), QStringLiteral("TESTCAM0001")});
    // The expected box and its answer are set up before start, because the question comes up
    // during the start-up.
    boxes().expect(QStringLiteral("ChooseBox"), 1, QLatin1String(kCameraQuestion));
    ViZiDorivo* w = start(false);

    EXPECT_EQ(gisUseSimulateCamera, 1);
    // Still 2 although neither camera opened and the simulated one is in use.
    EXPECT_EQ(numCamera, 2);
    EXPECT_EQ(w->firstCameraIID(), QLatin1String(SimulateCamera::kIID));
    // The answer yes cleared the saved identities; no restart for this one.
    EXPECT_EQ(storedSerials(), QVector<QString>(8, QStringLiteral("0")).toList());
    EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 0);
}

// An installation that runs the simulated camera on purpose answers its
// question in the simulated camera's settings file: no box, the answer
// applied. A file without the answer still asks.
TEST_F(CameraStartupTest, SimulatedCameraSettingsAnswerTheIdentityQuestionInAdvance)
{
    // For each settings text: whether the box must appear, and whether the saved identities end up
    // cleared. The text "no" is not a boolean, so it counts as no answer and the box is asked; its
    // answer 0 keeps the identities.
    struct Case {
        const char* settings;
        bool asked;
        bool cleared;
    } cases[] = {
        {R"({"clearSerialNumbers": false})", false, false},
        {R"({"clearSerialNumbers": true})", false, true},
        {R"({"holdMs": 0, "frames": [ {"scene": "empty"} ]})", true, false},
        {R"({"clearSerialNumbers": "no"})", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        TestMake::count = 2;
        TestMake::failing = {0, 1};
        saveSerials({QStringLiteral("TESTCAM0000"), QStringLiteral("TESTCAM0001")});
        ASSERT_TRUE(dir->write(QStringLiteral("simulatecamera.json"), c.settings));
        if (c.asked)
            boxes().expect(QStringLiteral("ChooseBox"), 0, QLatin1String(kCameraQuestion));
        // The list of prompts may already hold those of earlier rounds, so only its growth during
        // this start is compared.
        const int promptsBefore = boxes().prompts().size();

        start(false);

        EXPECT_EQ(gisUseSimulateCamera, 1);
        EXPECT_EQ(boxes().remaining(), 0);
        EXPECT_EQ(boxes().prompts().size() - promptsBefore, c.asked ? 1 : 0)
            << boxes().prompts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(storedSerials().first(), c.cleared ? QStringLiteral("0") : QStringLiteral("TESTCAM0000"));
        stop();
        // The frame script is static and would outlast the window, so it is dropped before the
        // next round writes other settings.
        SimulateCamera::setFrameScript(nullptr);
    }
}

TEST_F(CameraStartupTest, ChangedCameraCountIsReportedAndClearingRestarts)
{
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        TestMake::count = 2;
        // Three identities are saved but two cameras are found, and both open because failing is
        // empty here. That difference brings up the question.
        saveSerials({QStringLiteral("TESTCAM0000"), QStringLiteral("TESTCAM0001"), QStringLiteral("TESTCAM0002")});
        boxes().expect(QStringLiteral("ChooseBox"), answer, QStringLiteral("number of camera has changed"));
        if (answer == 1)
            port().expect(QStringLiteral("exec: reboot"));

        start(false);

        EXPECT_EQ(gpWPara->p(117), 3);
        EXPECT_EQ(numCamera, 2);
        EXPECT_EQ(boxes().remaining(), 0);
        // The answer doubles as the expected number of restarts: 0 keeps the identities and
        // restarts nothing, 1 clears them and reboots once.
        EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), answer);
        EXPECT_EQ(storedSerials().first(), answer == 1 ? QStringLiteral("0") : QStringLiteral("TESTCAM0000"));
        stop();
    }
}
