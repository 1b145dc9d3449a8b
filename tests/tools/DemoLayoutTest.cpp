// The demo installation folder: the generated pictures, the platform
// settings that keep the demo inside its folder, the databases and the
// simulated cameras of the makes.

#include "platform/NetPolicy.h"
#include "platform/PlatformPaths.h"
#include "startup/Globals.h"
#include "startup/SharedPictures.h"
#include "tests/support/ScopedInstallDir.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoLayout.h"
#include "tools/DemoPictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>

#include <gtest/gtest.h>

TEST(DemoPictures, EveryPictureTheStartUpAndTheKitReadIsDrawn)
{
    QStringList needed = SharedPictures::fileNames();
    // These names are added by hand to the list the start-up itself gives, so a picture newly
    // needed outside that list has to be added here too.
    needed << "check.png" << "right.png" << "left.png" << "wait.png" << "CheckBox1.png" << "CheckBox2.png"
           << "error.png" << "wifi.png" << "modify.png" << "Rotate.png";
    const QStringList drawn = DemoPictures::names();
    for (const QString& name : needed) {
        EXPECT_TRUE(drawn.contains(name)) << name.toStdString();
        const QImage image = DemoPictures::draw(name);
        EXPECT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_GT(image.width() * image.height(), 0) << name.toStdString();
    }
    // An unknown name gives a null image and no substitute picture, which is what lets the isNull
    // check in the loop catch a name that cannot be drawn.
    EXPECT_TRUE(DemoPictures::draw(QStringLiteral("nothing.png")).isNull());
}

// Writes the whole set into two folders and compares the files byte by byte, so a picture that
// depended on the time, on chance or on its folder would fail here.
TEST(DemoPictures, SameFilesEveryTime)
{
    ScopedInstallDir dir;
    ASSERT_TRUE(DemoPictures::writeAll(dir.file(QStringLiteral("a"))));
    ASSERT_TRUE(DemoPictures::writeAll(dir.file(QStringLiteral("b"))));
    for (const QString& name : DemoPictures::names())
        EXPECT_EQ(dir.read("a/" + name), dir.read("b/" + name)) << name.toStdString();
}

TEST(DemoLayout, StartUpFindsEveryPictureAndTheDevicesStayInsideTheFolder)
{
    ScopedInstallDir dir;
    QStringList report;
    QString error;
    ASSERT_TRUE(DemoLayout::write(dir.path(), &report, &error)) << error.toStdString();
    EXPECT_FALSE(report.isEmpty());

    // The path is relative, so it is looked up from the working directory, which has to be the
    // demo folder at this point.
    EXPECT_EQ(SharedPictures::load(QStringLiteral("./images/")), 0);
    EXPECT_FALSE(gpPixmapBG->isNull());

    PlatformPaths& paths = PlatformPaths::instance();
    ASSERT_TRUE(paths.load(dir.path()));
    EXPECT_EQ(paths.absoluteInstallDir(), QDir(dir.path()).absolutePath());
    // These settings name devices and system folders. Each value must begin with "./", so an
    // absolute path such as one below /dev or /etc fails, and so does an empty value.
    for (const QString& key : {QStringLiteral("serialDevicePattern"), QStringLiteral("ledDevice"),
                               QStringLiteral("backlightPower"), QStringLiteral("netplanDir"), QStringLiteral("networkDir"),
                               QStringLiteral("usbMountPoint"), QStringLiteral("localtimeFile")}) {
        EXPECT_TRUE(paths.value(key).startsWith(QLatin1String("./"))) << key.toStdString();
    }
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("cnt_net"))).exists());
}

TEST(DemoLayout, DatabasesAreWrittenOnceAndThenKept)
{
    ScopedInstallDir dir;
    QString error;
    ASSERT_TRUE(DemoLayout::write(dir.path(), nullptr, &error)) << error.toStdString();
    for (const char* rel : {"PARAM.db", "SN.db", "RECORDNULL.db", "RECORD.db", "paraGroup/default/PARAM.db",
                            "paraGroup/default/SN.db"})
        EXPECT_TRUE(QFile::exists(dir.file(QLatin1String(rel)))) << rel;
    // In a new folder the record database equals RECORDNULL.db, and the current parameters equal
    // those of the default group.
    EXPECT_EQ(dir.read("RECORD.db"), dir.read("RECORDNULL.db"));
    EXPECT_EQ(dir.read("PARAM.db"), dir.read("paraGroup/default/PARAM.db"));

    // The text is no database at all: if the second write recreated, repaired or copied over
    // PARAM.db, the comparison below would show it.
    ASSERT_TRUE(dir.write(QStringLiteral("PARAM.db"), "the demo's own settings"));
    ASSERT_TRUE(DemoLayout::write(dir.path(), nullptr, &error)) << error.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("PARAM.db")), "the demo's own settings");
}

// The simulated camera's settings answer its start-up question (keep the
// saved serial numbers) so the demo starts without a touch; a file of the
// installation gets the answer and keeps the rest, an answer already given
// and a file that is no JSON object stay as they are.
TEST(DemoLayout, SimulatedCameraSettingsAnswerTheStartUpQuestion)
{
    // The rows in order: no file, so one is made with the answer false; a file without the answer,
    // which gains false and keeps its other keys; a file that already says true, which stays true;
    // and a text that does not parse, which stays byte for byte.
    struct Case {
        const char* before; // nullptr: no file
        const char* clear;  // the answer after the layout; nullptr: the file untouched
    } cases[] = {
        {nullptr, "false"},
        {R"({"holdMs": 6000, "frames": [ {"scene": "occupied"} ]})", "false"},
        {R"({"clearSerialNumbers": true, "frames": [ {"scene": "occupied"} ]})", "true"},
        {"{ not json", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before ? c.before : "no file");
        // Each row gets a folder of its own, so the first one really starts without a file.
        ScopedInstallDir dir;
        if (c.before) {
            ASSERT_TRUE(dir.write(QStringLiteral("simulatecamera.json"), c.before));
        }
        QString error;
        ASSERT_TRUE(DemoLayout::write(dir.path(), nullptr, &error)) << error.toStdString();
        const QByteArray after = dir.read(QStringLiteral("simulatecamera.json"));
        // The unparsable text is compared as bytes and the row ends here, since the JSON checks
        // below could not read it.
        if (!c.clear) {
            EXPECT_EQ(after, QByteArray(c.before));
            continue;
        }
        const QJsonObject o = QJsonDocument::fromJson(after).object();
        EXPECT_EQ(o.value(QStringLiteral("clearSerialNumbers")).toBool(), QByteArray(c.clear) == "true");
        // toBool also gives false for a missing key, so the comparison above would pass without
        // any answer in the rows that expect false. This check requires a real boolean.
        EXPECT_TRUE(o.value(QStringLiteral("clearSerialNumbers")).isBool());
        const QJsonArray frames = o.value(QStringLiteral("frames")).toArray();
        ASSERT_EQ(frames.size(), 1);
        const QString scene = frames[0].toObject().value(QStringLiteral("scene")).toString();
        // The scene tells whose frames these are: "occupied" comes from the row's own file,
        // "empty" from the file the layout makes when there was none.
        EXPECT_EQ(scene, c.before ? QStringLiteral("occupied") : QStringLiteral("empty"));
        // Only the second row has holdMs; its 6000 shows that adding the answer keeps unrelated
        // keys.
        if (c.before && QByteArray(c.before).contains("holdMs")) {
            EXPECT_EQ(o.value(QStringLiteral("holdMs")).toInt(), 6000);
        }
    }
}

// The camera layout names one simulated camera per make given, each with a
// serial of its own; an unknown make writes nothing; no makes removes it.
TEST(DemoLayout, CameraLayoutNamesTheMakesGiven)
{
    ScopedInstallDir dir;
    QString error;
    ASSERT_TRUE(DemoLayout::writeCameraLayout(dir.path(), {"mindvision", "mindvision", "hikvision"}, &error))
        << error.toStdString();
    const QJsonArray cameras =
        QJsonDocument::fromJson(dir.read(QStringLiteral("cameralayout.json"))).object().value("cameras").toArray();
    ASSERT_EQ(cameras.size(), 3);
    QStringList serials;
    for (const QJsonValue& c : cameras)
        serials << c.toObject().value("serial").toString();
    // The number counts within a make: the second mindvision is 0002, and hikvision begins again
    // at 0001. The cameras keep the order in which the makes were given.
    EXPECT_EQ(serials, (QStringList{"MV-DEMO-0001", "MV-DEMO-0002", "HK-DEMO-0001"}));

    // One unknown make refuses the whole list, even though a known one stands before it, and the
    // error names the one refused. Had the known make been written, the file would hold one camera
    // and not the three checked below.
    EXPECT_FALSE(DemoLayout::writeCameraLayout(dir.path(), {"mindvision", "webcam9"}, &error));
    EXPECT_TRUE(error.contains("webcam9"));
    EXPECT_EQ(QJsonDocument::fromJson(dir.read(QStringLiteral("cameralayout.json"))).object().value("cameras").toArray().size(), 3)
        << "the file is kept as it was";
    EXPECT_TRUE(DemoLayout::writeCameraLayout(dir.path(), {}, &error));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("cameralayout.json"))));
}

// The ports of the demo's peers: those given go into the folder's settings
// and the monitor takes them at its start; without them the settings keep
// the monitor's defaults.
TEST(DemoLayout, ThePortsGivenReachTheMonitorsSettings)
{
    NetPolicy& policy = NetPolicy::instance();
    // The policy is one object shared by the whole process, so its ports are kept here, both to
    // compare with and to put back at the end.
    const quint16 savedPorts[3] = {policy.helperPort, policy.modbusPort, policy.updateServerPort};
    ScopedInstallDir dir;
    QString error;
    ASSERT_TRUE(DemoLayout::write(dir.path(), nullptr, &error)) << error.toStdString();
    // Reads the file anew at each call, so the same check serves before and after the second
    // write.
    const auto serverPort = [&] {
        return QJsonDocument::fromJson(dir.read(QStringLiteral("cnt_net/config.json"))).object().value(QStringLiteral("serverport"));
    };
    // The port is stored as a JSON string; a number 10432 would not compare equal.
    EXPECT_EQ(serverPort(), QJsonValue(QStringLiteral("10432")));
    PlatformPaths& paths = PlatformPaths::instance();
    // Clears what earlier code left in the shared settings, so that the values checked next come
    // from this folder's files or the defaults.
    paths.resetToDefaults();
    ASSERT_TRUE(paths.load(dir.path()));
    for (const char* key : {"helperPort", "modbusPort", "updateServerPort"})
        EXPECT_TRUE(paths.value(QLatin1String(key)).isEmpty()) << key;
    // With all three settings empty, loadPorts leaves the policy's ports alone, so they still
    // equal the saved ones.
    policy.loadPorts();
    EXPECT_EQ(policy.helperPort, savedPorts[0]) << "left as it is";
    EXPECT_EQ(policy.modbusPort, savedPorts[1]);
    EXPECT_EQ(policy.updateServerPort, savedPorts[2]);

    DemoLayout::Ports ports;
    ports.helper = 20431;
    ports.time = 20432;
    ports.modbus = DemoLayout::Ports::kAnyPort;
    ports.update = 20440;
    // This second write goes into the same folder. Unlike the databases, the port settings already
    // there are changed: the time port goes to serverport in cnt_net/config.json, the other three
    // reach the policy through the platform settings.
    ASSERT_TRUE(DemoLayout::write(dir.path(), nullptr, &error, QString(), ports)) << error.toStdString();
    EXPECT_EQ(serverPort(), QJsonValue(QStringLiteral("20432")));
    paths.resetToDefaults();
    ASSERT_TRUE(paths.load(dir.path()));
    policy.loadPorts();
    EXPECT_EQ(policy.helperPort, 20431);
    EXPECT_EQ(policy.modbusPort, 0) << "any free port";
    EXPECT_EQ(policy.updateServerPort, 20440);

    // A setting that is no port keeps the port.
    paths.set(QStringLiteral("helperPort"), QStringLiteral("70000"));
    // 70000 is above 65535, the largest port, and cut to 16 bits it would become 4464; 0 is
    // refused for the update server as well. Both ports therefore stay at 20431 and 20440 from the
    // load before.
    paths.set(QStringLiteral("updateServerPort"), QStringLiteral("0"));
    policy.loadPorts();
    EXPECT_EQ(policy.helperPort, 20431);
    EXPECT_EQ(policy.updateServerPort, 20440);
    // Settings and policy both outlive this test, so each is put back for the tests that run after
    // it in the same process.
    paths.resetToDefaults();
    policy.helperPort = savedPorts[0];
    policy.modbusPort = savedPorts[1];
    policy.updateServerPort = savedPorts[2];
}
