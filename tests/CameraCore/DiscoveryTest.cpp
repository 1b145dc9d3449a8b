// Camera discovery over the registered makes, the order by saved serial
// numbers and the serial binding written to SN.db.

#include "CameraCore/CameraDiscovery.h"
#include "CameraCore/CameraRegistry.h"
#include "CameraCore/CameraSerialBinding.h"
#include "CameraCore/SimulateCamera.h"
#include "settings/CameraSlotNumbers.h"
#include "startup/DefaultDatabases.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "tests/NetCore/QtPrinters.h"
#include "tests/support/ScopedInstallDir.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

// A make whose prototype reports the devices it is given.
class TestMakeCamera : public SimulateCamera {
public:
    // Differs from SimulateCamera's key, so that both makes can stand in the registry side by
    // side.
    static constexpr const char* kKey = "testcamera_IID";
    explicit TestMakeCamera(QStringList devices = {}) : devices_(std::move(devices)) {}
    QString GetIID() override { return QString::fromLatin1(kKey); }
    // Makes one record per string, with its position as index. An empty string gives a camera
    // without a serial; an empty list gives a make that finds nothing. Creating working drivers is
    // left to SimulateCamera.
    QList<cameraInfo> FindCameras() override
    {
        QList<cameraInfo> list;
        for (int i = 0; i < devices_.size(); ++i) {
            cameraInfo info;
            info.index = i;
            info.IID = GetIID();
            info.setIdentity(devices_[i]);
            list.append(info);
        }
        return list;
    }
    CAMERA_TYPE GetCameraType() override { return CAMERA_TYPE_NORMAL; }

private:
    QStringList devices_;
};

// Keeps the remarks that saving a binding reports, in order, so that tests can compare them and
// see when none was made.
class RecordingWindow : public ViZiDorivoBase {
public:
    void InsertRecord(const QString& remark) override { records.append(remark); }
    QStringList records;
};

// Flattens cameraList into strings so that one comparison checks both content and order. Simulated
// cameras are shown by their index, as in "sim0".
QStringList identities()
{
    QStringList out;
    for (const cameraInfo& info : cameraList)
        out.append(info.IID == QLatin1String(SimulateCamera::kIID) ? QStringLiteral("sim%1").arg(info.index)
                                                                    : info.identityText());
    return out;
}

// Runs discovery and saving against a real SN.db in an installation directory of its own. The
// registries, saved serials, slot table and view source are globals, so SetUp puts them into a
// known state and TearDown removes what a test registered.
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DefaultDatabases::writeSnDb(dir.file(QStringLiteral("SN.db"))));
        {
            // The connection stays registered under its name after this handle goes out of scope.
            // Keeping no handle in the fixture lets TearDown remove the connection cleanly.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbT"));
            db.setDatabaseName(dir.file(QStringLiteral("SN.db")));
            ASSERT_TRUE(db.open());
        }
        window = std::make_unique<RecordingWindow>();
        resetRegistries();
        // An empty entry is not neutral: it binds a camera without a serial. Tests that want
        // nothing bound write "0" instead.
        for (QString& entry : gSerialNB)
            entry.clear();
        // Used as a mask of make bits. This value includes the two makes that the helpers below
        // register; the first test narrows it to one of them.
        gUseCameraType = 700;
        numCamera = 0;
        SetCameraSlotTable(nullptr);
        // The views, as the main window makes them: one per entry of cameraList.
        SetViewIdentitySource([](int view) {
            // Reads cameraList at the time of the call, so the views follow the order discovery
            // has settled on. A view past the end has an empty identity.
            return view < cameraList.size() ? QByteArray(cameraList[view].identity) : QByteArray();
        });
    }

    void TearDown() override
    {
        SetViewIdentitySource({});
        SetCameraSlotTable(nullptr);
        // An empty factory takes the place of the test's own, so the next test does not find this
        // one's cameras.
        for (int bit : {CAMERA_MAKE_HIK, CAMERA_MAKE_MIND, CAMERA_MAKE_ANALOG, CAMERA_MAKE_ZUVO, CAMERA_MAKE_DO3THINK})
            RegisterCameraMake(bit, {});
        resetRegistries();
        window.reset();
        // The false argument fetches the connection without opening it, since a test may have
        // closed it already. The temporary handle is gone before removeDatabase runs, which Qt
        // requires.
        QSqlDatabase::database(QStringLiteral("dbT"), false).close();
        QSqlDatabase::removeDatabase(QStringLiteral("dbT"));
        numCamera = 0;
    }

    // Here the registry's prototypes came from factories and have no other owner, so they are
    // deleted through the map. This must happen before the map is cleared, or the pointers would
    // be lost.
    static void resetRegistries()
    {
        cameraList.clear();
        cameraTypeList.clear();
        qDeleteAll(cameraInterfaceMap);
        cameraInterfaceMap.clear();
    }

    // Reads the file over a second connection, so the result is what was really stored and does
    // not depend on dbT being open. If the file cannot be opened, the map is empty.
    QMap<QString, QString> snRows() const
    {
        QMap<QString, QString> rows;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(dir.file(QStringLiteral("SN.db")));
        if (db.open()) {
            QSqlQuery q(QStringLiteral("select name, value from sysparam"), db);
            while (q.next())
                rows.insert(q.value(0).toString(), q.value(1).toString());
        }
        // Drops the last handle; the query has already ended with its block. Qt warns about a
        // connection removed while still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return rows;
    }

    // The factory keeps its own copy of the device list and makes a new prototype per call.
    // Registering again under the same bit replaces the earlier devices, which the tests use to
    // play a later start.
    void registerTestMake(const QStringList& devices)
    {
        RegisterCameraMake(CAMERA_MAKE_HIK, [devices] { return new TestMakeCamera(devices); });
    }
    void registerSimulatedMake()
    {
        RegisterCameraMake(CAMERA_MAKE_MIND, [] { return new SimulateCamera; });
    }

    ScopedInstallDir dir;
    std::unique_ptr<RecordingWindow> window;
};

} // namespace

TEST_F(DiscoveryTest, MakesAreSearchedInOrderAndEveryPrototypeIsRegistered)
{
    // No saved entry binds anything ("0" stands for a missing row).
    for (QString& entry : gSerialNB)
        entry = QStringLiteral("0");
    registerTestMake({QStringLiteral("SER-000001"), QStringLiteral("SER-000002")});
    registerSimulatedMake();
    RegisterCameraMake(CAMERA_MAKE_DO3THINK, [] { return new TestMakeCamera(QStringList()); });
    // Do3think's prototype shares the test key: the later search replaces it.
    CheckCameraID();

    EXPECT_EQ(identities(), QStringList({"SER-000001", "SER-000002", "sim0", "sim1"}));
    // Three makes were searched, but the one with an empty device list adds no entry here.
    ASSERT_EQ(cameraTypeList.size(), 2) << "only makes that found cameras";
    EXPECT_EQ(cameraTypeList[0].IID, QLatin1String(TestMakeCamera::kKey));
    EXPECT_EQ(cameraTypeList[0].count, 2);
    EXPECT_EQ(cameraTypeList[1].IID, QLatin1String(SimulateCamera::kIID));
    EXPECT_EQ(getCameraTypeCount(QString::fromLatin1(SimulateCamera::kIID)), 2);
    EXPECT_EQ(getCameraTypeCount(QStringLiteral("nothing_IID")), 0);
    EXPECT_TRUE(cameraInterfaceMap.contains(QString::fromLatin1(TestMakeCamera::kKey)));
    EXPECT_TRUE(cameraInterfaceMap.contains(QString::fromLatin1(SimulateCamera::kIID)));

    // A make whose bit is not set is not searched.
    resetRegistries();
    // With one bit left in the mask, the test make is still registered but not searched, so its
    // key stays out of the map.
    gUseCameraType = CAMERA_MAKE_MIND;
    CheckCameraID();
    EXPECT_EQ(identities(), QStringList({"sim0", "sim1"}));
    EXPECT_FALSE(cameraInterfaceMap.contains(QString::fromLatin1(TestMakeCamera::kKey)));
}

TEST_F(DiscoveryTest, MakeWithoutCamerasStillRegistersItsPrototype)
{
    registerTestMake({});
    CheckCameraID();
    EXPECT_TRUE(cameraList.isEmpty());
    EXPECT_TRUE(cameraTypeList.isEmpty());
    // Drivers are created by looking up the record's IID in this map, so the prototype has to be
    // there even when the search found nothing.
    ASSERT_TRUE(cameraInterfaceMap.contains(QString::fromLatin1(TestMakeCamera::kKey)));
    cameraInfo info;
    info.IID = QString::fromLatin1(TestMakeCamera::kKey);
    std::unique_ptr<CameraInterface> working(CreateCameraFromPrototype(info));
    EXPECT_NE(working, nullptr) << "the make still creates working drivers";
}

TEST_F(DiscoveryTest, SavedSerialsComeFirstInTheOrderOfTheirNumbers)
{
    struct Case {
        const char* name;
        QStringList saved;   // gSerialNB 0..
        QStringList found;   // discovery order
        QStringList ordered; // expected cameraList
    };
    // A saved number decides the order, not the position: with only number 5 saved, its camera
    // comes first in the list, not sixth, because numbers that match no camera leave no gap.
    // Cameras without a saved number follow in the order they were found.
    const Case cases[] = {
        {"saved A,B,C found C,X,A,B", {"CAM-AAAA-01", "CAM-BBBB-02", "CAM-CCCC-03"},
         {"CAM-CCCC-03", "CAM-XXXX-09", "CAM-AAAA-01", "CAM-BBBB-02"},
         {"CAM-AAAA-01", "CAM-BBBB-02", "CAM-CCCC-03", "CAM-XXXX-09"}},
        {"saved under number 5 only", {"", "", "", "", "", "CAM-FIVE-05"},
         {"CAM-XXXX-09", "CAM-FIVE-05"}, {"CAM-FIVE-05", "CAM-XXXX-09"}},
        {"two cameras of one serial: the later found first", {"CAM-TWIN-00"},
         {"CAM-OTHER-1", "CAM-TWIN-00", "CAM-TWIN-00"}, {"CAM-TWIN-00", "CAM-TWIN-00", "CAM-OTHER-1"}},
        {"nothing saved keeps discovery order", {}, {"CAM-B-000002", "CAM-A-000001"},
         {"CAM-B-000002", "CAM-A-000001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetRegistries();
        // Rewrites all eight entries, so that a longer case leaves nothing behind for a shorter
        // one.
        for (int k = 0; k < 8; ++k)
            gSerialNB[k] = k < c.saved.size() ? c.saved[k] : QString();
        registerTestMake(c.found);
        CheckCameraID();
        EXPECT_EQ(identities(), c.ordered);
    }
}

// A camera without a serial (a USB camera) is bound by an empty saved entry:
// saved under number 1, it stays number 1 in front of a camera found later,
// so that its regions stay on its own picture.
TEST_F(DiscoveryTest, CamerasWithoutSerialAreBoundByEmptyEntries)
{
    gSerialNB[0] = QStringLiteral("CAM-AAAA-01");
    registerTestMake({QStringLiteral("CAM-XXXX-09"), QStringLiteral("CAM-AAAA-01"), QString()});
    CheckCameraID();
    // Entry 0 takes CAM-AAAA-01 and the empty entry 1 takes the camera without a serial.
    // CAM-XXXX-09 matches nothing and goes last, although it was found first.
    EXPECT_EQ(identities(), QStringList({"CAM-AAAA-01", "", "CAM-XXXX-09"}));

    // A saved "0" (a missing row) binds nothing.
    resetRegistries();
    for (QString& entry : gSerialNB)
        entry = QStringLiteral("0");
    gSerialNB[0] = QStringLiteral("CAM-AAAA-01");
    registerTestMake({QStringLiteral("CAM-XXXX-09"), QStringLiteral("CAM-AAAA-01"), QString()});
    CheckCameraID();
    EXPECT_EQ(identities(), QStringList({"CAM-AAAA-01", "CAM-XXXX-09", ""}));
}

// At most 99 characters of an identity are saved, however many bytes they take.
TEST_F(DiscoveryTest, SavedSerialsAreCutAtNinetyNineCharacters)
{
    // Below the 95 bytes a record can hold, so discovery itself cuts nothing.
    const QString wide = QString(31, QChar(0x76F8)); // 93 bytes
    registerTestMake({wide});
    CheckCameraID();
    numCamera = 1;
    // Supplies 360 bytes directly, past the record's own limit. A cut by bytes would leave far
    // fewer than the 99 characters, 297 bytes, expected below.
    SetViewIdentitySource([](int) { return QString(120, QChar(0x76F8)).toUtf8(); });
    SaveSN(0);
    EXPECT_EQ(snRows().value("serialNB0"), QString(99, QChar(0x76F8)));
}

TEST_F(DiscoveryTest, NewCameraTakesAFreeNumberAndTheBindingIsSaved)
{
    gSerialNB[0] = QStringLiteral("CAM-AAAA-01");
    gSerialNB[1] = QStringLiteral("CAM-BBBB-02");
    registerTestMake({QStringLiteral("CAM-NEW0-77"), QStringLiteral("CAM-BBBB-02"), QStringLiteral("CAM-AAAA-01")});
    CheckCameraID();
    ASSERT_EQ(identities(), QStringList({"CAM-AAAA-01", "CAM-BBBB-02", "CAM-NEW0-77"}));

    numCamera = cameraList.size();
    // Comes after the list has its final order and numCamera is set, as the numbers given out here
    // belong to those views.
    InitCameraSlotNumbers();
    SaveSN(0);

    const QMap<QString, QString> rows = snRows();
    EXPECT_EQ(rows.value("serialNB0"), "CAM-AAAA-01");
    EXPECT_EQ(rows.value("serialNB1"), "CAM-BBBB-02");
    EXPECT_EQ(rows.value("serialNB2"), "CAM-NEW0-77") << "the new camera keeps the free number it took";
    for (int k = 3; k < 8; ++k)
        EXPECT_EQ(rows.value(QStringLiteral("serialNB%1").arg(k)), "0");
    // Remarks count from 1 and rows from 0: the camera in serialNB2 is reported as SN 3.
    EXPECT_EQ(window->records, QStringList({"Save SN 1: CAM-AAAA-01", "Save SN 2: CAM-BBBB-02",
                                            "Save SN 3: CAM-NEW0-77"}));

    // The next start finds them in another order and still numbers them the same.
    for (int k = 0; k < 8; ++k)
        gSerialNB[k] = rows.value(QStringLiteral("serialNB%1").arg(k));
    resetRegistries();
    registerTestMake({QStringLiteral("CAM-NEW0-77"), QStringLiteral("CAM-AAAA-01"), QStringLiteral("CAM-BBBB-02")});
    CheckCameraID();
    EXPECT_EQ(identities(), QStringList({"CAM-AAAA-01", "CAM-BBBB-02", "CAM-NEW0-77"}));
}

TEST_F(DiscoveryTest, ChosenNumbersPerViewAreSaved)
{
    registerTestMake({QStringLiteral("CAM-VIEW-000"), QStringLiteral("CAM-VIEW-001")});
    CheckCameraID();
    numCamera = 2;
    InitCameraSlotNumbers();
    // The views swap numbers. View 0 shows CAM-VIEW-000 and now has number 1, so its serial goes
    // to serialNB1. The remarks come in the order of the numbers, not of the views.
    gCamNO[0] = 1;
    gCamNO[1] = 0;
    SaveSN(0);
    const QMap<QString, QString> rows = snRows();
    EXPECT_EQ(rows.value("serialNB0"), "CAM-VIEW-001");
    EXPECT_EQ(rows.value("serialNB1"), "CAM-VIEW-000");
    EXPECT_EQ(rows.value("serialNB2"), "0");
    EXPECT_EQ(window->records, QStringList({"Save SN 1: CAM-VIEW-001", "Save SN 2: CAM-VIEW-000"}));
    // Saving also updates the serials in memory, not just the database.
    EXPECT_EQ(gSerialNB[0], "CAM-VIEW-001");

    // A number outside 1..8 is refused; the others are still saved.
    window->records.clear();
    gCamNO[0] = 9;
    SaveSN(0);
    EXPECT_EQ(snRows().value("serialNB0"), "CAM-VIEW-001");
    // View 0 held this row before. With its number refused no view claims the row, so the save
    // resets it to "0" instead of leaving the old serial.
    EXPECT_EQ(snRows().value("serialNB1"), "0");
}

TEST_F(DiscoveryTest, ClearingWritesZeroEverywhere)
{
    registerTestMake({QStringLiteral("CAM-VIEW-000")});
    CheckCameraID();
    numCamera = 1;
    SaveSN(0);
    ASSERT_EQ(snRows().value("serialNB0"), "CAM-VIEW-000");
    window->records.clear();
    // An argument of 1 clears the binding, where 0 saves it.
    SaveSN(1);
    for (const QString& value : snRows())
        EXPECT_EQ(value, "0");
    EXPECT_EQ(window->records, QStringList({"Save SN 1: 0"}));
}

TEST_F(DiscoveryTest, IdentityWithQuotesIsStoredAsGiven)
{
    // The quotes would end an SQL literal if the serial were pasted into the statement. The second
    // serial's %1 and %2 would be filled in if it were used as a pattern for QString::arg.
    const QString hostile = QStringLiteral("CAM'7\"QX'); drop table sysparam; --");
    registerTestMake({hostile, QStringLiteral("CAM-%1-%2")});
    CheckCameraID();
    numCamera = 2;
    SaveSN(0);
    const QMap<QString, QString> rows = snRows();
    ASSERT_EQ(rows.size(), 8) << "the table is intact";
    EXPECT_EQ(rows.value("serialNB0"), hostile);
    EXPECT_EQ(rows.value("serialNB1"), "CAM-%1-%2");
    EXPECT_EQ(window->records.value(0), QStringLiteral("Save SN 1: ") + hostile);
    EXPECT_EQ(window->records.value(1), QStringLiteral("Save SN 2: CAM-%1-%2"));

    // Read back, it binds the same camera again.
    for (int k = 0; k < 8; ++k)
        gSerialNB[k] = rows.value(QStringLiteral("serialNB%1").arg(k));
    resetRegistries();
    // Found in the reverse order, so only a match with the stored text can restore the first
    // order.
    registerTestMake({QStringLiteral("CAM-%1-%2"), hostile});
    CheckCameraID();
    EXPECT_EQ(identities(), QStringList({hostile, "CAM-%1-%2"}));
}

TEST_F(DiscoveryTest, FailedWriteLeavesTheStoredBinding)
{
    registerTestMake({QStringLiteral("CAM-VIEW-000")});
    CheckCameraID();
    numCamera = 1;
    SaveSN(0);
    ASSERT_EQ(snRows().value("serialNB0"), "CAM-VIEW-000");
    window->records.clear();
    // With its connection closed the save cannot write. snRows still can read the file, because it
    // opens its own.
    QSqlDatabase::database(QStringLiteral("dbT"), false).close();
    SaveSN(1); // logged, nothing written
    EXPECT_EQ(snRows().value("serialNB0"), "CAM-VIEW-000");
    EXPECT_TRUE(window->records.isEmpty()) << "no record line for a binding that was not stored";
}

TEST_F(DiscoveryTest, MissingSerialRowIsCreatedBySaving)
{
    {
        // The block ends the query before saving uses the same connection.
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("dbT"), false));
        ASSERT_TRUE(q.exec(QStringLiteral("delete from sysparam where name='serialNB0'")));
    }
    registerTestMake({QStringLiteral("CAM-VIEW-000")});
    CheckCameraID();
    numCamera = 1;
    SaveSN(0);
    // An SQL update that matches no row succeeds without storing anything, so a missing row has to
    // be inserted.
    EXPECT_EQ(snRows().value("serialNB0"), "CAM-VIEW-000");
    EXPECT_EQ(window->records, QStringList({"Save SN 1: CAM-VIEW-000"}));
}

TEST_F(DiscoveryTest, NoCameraFallsBackToTheSimulatedCamera)
{
    // No make is registered here, and discovery leaves the list empty: the fallback is a separate
    // call.
    CheckCameraID();
    ASSERT_TRUE(cameraList.isEmpty());
    gisUseSimulateCamera = 0;
    // The registered prototype is freed by resetRegistries in TearDown, so the test must not
    // delete it.
    SimulateCamera* prototype = UseSimulateCamera();
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(gisUseSimulateCamera, 1);
    EXPECT_EQ(identities(), QStringList({"sim0", "sim1"}));
    EXPECT_EQ(getCameraTypeCount(QString::fromLatin1(SimulateCamera::kIID)), 2);
    for (const cameraInfo& info : cameraList) {
        std::unique_ptr<CameraInterface> camera(CreateCameraFromPrototype(info));
        ASSERT_NE(camera, nullptr);
        EXPECT_TRUE(camera->CameraOpen());
    }
    gisUseSimulateCamera = 0;
    SimulateCamera::setFrameScript(nullptr);
}
