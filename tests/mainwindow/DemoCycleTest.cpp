// The demo installation as a new user starts it: laid out and trained by
// the layout tool's own code, the real main window on it with the IO board
// emulator. An empty mould releases the clamp after the mould check; a part
// left in a cavity stops the machine in the alarm with that cavity's region
// NG, and the safety door clears it once the part is out. Screens at start,
// after the good cycle, in the alarm and after it are written beside the test
// program, in English and in simplified Chinese.

#include "tests/mainwindow/CycleTestSupport.h"

#include "inspection/CammerWidget.h"
#include "platform/NetPolicy.h"
#include "startup/Globals.h"
#include "startup/SharedPictures.h"
#include "tools/DemoLayout.h"
#include "tools/DemoTraining.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTcpServer>

namespace {

constexpr int O0 = 0x001; // clamp interlock
constexpr int O1 = 0x002; // ejector interlock
constexpr int O2 = 0x004; // alarm
constexpr int kInterlocks = O0 | O1 | O2;

class DemoCycle : public CycleTest, public ::testing::WithParamInterface<int> {
protected:
    void startDemo()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server of the demo's size (runs under xvfb-run)";
        // The peers on loopback are this test's own: the fake helper, and a
        // time service that never answers (the clock is not set), so that
        // a demo running on this machine is never reached.
        linked = std::make_unique<LinkedHelper>();
        ASSERT_TRUE(linked->started());
        ASSERT_TRUE(silentTimeService.listen(QHostAddress::LocalHost, 0));
        DemoLayout::Ports ports;
        ports.helper = NetPolicy::instance().helperPort;
        ports.time = silentTimeService.serverPort();
        ports.modbus = DemoLayout::Ports::kAnyPort;
        QString error;
        ASSERT_TRUE(DemoLayout::write(dir->path(), nullptr, &error, QString(), ports)) << error.toStdString();
        ASSERT_EQ(SharedPictures::load(QStringLiteral("./images/")), 0); // as the start-up loads them
        const QSize screen = QGuiApplication::primaryScreen()->size();
        ASSERT_TRUE(DemoTraining::trainDemo(cameras, screen, &error)) << error.toStdString();
        ASSERT_TRUE(DemoTraining::storeLanguage(GetParam(), &error)) << error.toStdString();
        // The simulated camera's question, in the screen's language: NO.
        simulated = false;
        boxes().expect(QStringLiteral("ChooseBox"), 0, gaLanStr[134][GetParam()].left(5));
        launchWindow();
        ASSERT_EQ(gLan, GetParam());
    }
    bool waitInterlocks(int word)
    {
        const bool ok = waitFor([&] { return (board.outputs() & kInterlocks) == word; });
        if (!ok)
            ADD_FAILURE() << "board outputs " << std::hex << board.outputs();
        return ok;
    }
    // The mould opens: the product check 0.5 s later, the mould check 1.0 s
    // after that (the input counts once held 0.1 s), showing `kind`
    // throughout.
    void cycle(MouldScene::Kind kind, int afterMouldCheck)
    {
        showScene(kind);
        setInput(0, true);
        advance(150);
        ASSERT_TRUE(waitInterlocks(O0 | O1)) << "cycle start";
        advance(500);
        ASSERT_TRUE(waitInterlocks(O0)) << "product check";
        setInput(0, false);
        advance(1000);
        ASSERT_TRUE(waitInterlocks(afterMouldCheck)) << "mould check";
    }
    QTcpServer silentTimeService;

    void shoot(const char* stage)
    {
        pump(200);
        const QImage picture = window->grab().toImage();
        const QString name = QStringLiteral("demo_%1_%2.png").arg(GetParam() == 0 ? "zh" : "en", stage);
        EXPECT_TRUE(picture.save(QDir(QCoreApplication::applicationDirPath()).filePath(name))) << name.toStdString();
    }
};

} // namespace

TEST_P(DemoCycle, EmptyMouldReleasesTheClampALeftOverPartAlarmsAndTheDoorClearsIt)
{
    startDemo();
    if (IsSkipped())
        return;
    setInput(1, true); // the safety door is closed while the machine runs
    shoot("start");

    cycle(MouldScene::Empty, 0);
    EXPECT_TRUE(allCamerasGood());
    shoot("ok");
    advance(2500); // the result display ends

    cycle(MouldScene::Occupied, O0 | O2);
    EXPECT_EQ(window->showState, 2) << "the alarm state";
    const std::vector<DemoTraining::Region> regions = DemoTraining::mouldCheckRegions();
    const cv::Rect part = MouldScene::leftOverPartBox();
    for (int c = 0; c < cameras; ++c) {
        ASSERT_NE(view(c), nullptr);
        EXPECT_EQ(view(c)->resultOK, 0) << "camera " << c;
        for (size_t i = 0; i < regions.size(); ++i) {
            // The cavity with the part: its floor is NG; every region of the
            // other cavities and the sprue stays good.
            const bool overPart = (regions[i].box & part).area() > 0;
            if (!overPart) {
                EXPECT_EQ(view(c)->roiOK[1][i], 1) << "camera " << c << " region " << i;
            } else if (regions[i].func == 0) {
                EXPECT_EQ(view(c)->roiOK[1][i], 0) << "camera " << c << " region " << i;
            }
        }
    }
    shoot("alarm");

    // The operator opens the safety door, takes the part out and closes it:
    // the mould is checked again and the alarm ends on the empty mould.
    showScene(MouldScene::Empty);
    setInput(1, false);
    advance(300);
    setInput(1, true);
    EXPECT_TRUE(advanceUntil([&] { return (board.outputs() & kInterlocks) == 0; }, 3000)) << "alarm cleared";
    EXPECT_NE(window->showState, 2);
    shoot("cleared");
}

INSTANTIATE_TEST_SUITE_P(Languages, DemoCycle, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "Chinese" : "English");
                         });
