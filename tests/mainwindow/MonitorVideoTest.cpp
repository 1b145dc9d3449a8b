// The screen-video share of the running monitor: the real main window
// through a machine cycle, its link's send gate open, and a reader in a
// process of its own that finds the window in the shared frames. While the
// server has not asked for video, the window is never grabbed.

#include "records/VideoThread.h"
#include "records/ZAF_NETMN.h"
#include "startup/Globals.h"
#include "tests/mainwindow/CycleTestSupport.h"
#include "tests/records/ScopedVideoKeys.h"

#include <QProcess>

namespace {

constexpr int O0 = 0x001; // clamp interlock

class MonitorVideo : public CycleTest {
protected:
    void TearDown() override
    {
        // The copier stops before the window goes.
        if (ZAF_NETMN::__instance)
            ZAF_NETMN::__instance->startVideo(false);
        CycleTest::TearDown();
    }

    // The link with its gate open, sharing the main window under the test's
    // own key file (the window's start puts the installation's paths back).
    ZAF_NETMN& shareWindow(bool videoAsked)
    {
        ZAF_NETMN& link = openRemoteLink();
        keys.install();
        link.videoWindow = []() -> QWidget* { return gpWin; };
        const QSize size = window->grab().size();
        link.createVideoShare(0, size.width(), size.height());
        link.needVideo = videoAsked;
        link.startVideo(true);
        return link;
    }

    ScopedVideoKeys keys;
};

TEST_F(MonitorVideo, ReaderFindsTheWindowWhileTheMonitorRuns)
{
    startWindow();
    ZAF_NETMN& link = shareWindow(true);
    ASSERT_EQ(link.isAllowSnd(), 1);
    ASSERT_TRUE(link.__VideoThread);
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    pump(300);

    const QString expected = keys.file(QStringLiteral("window.png"));
    ASSERT_TRUE(window->grab().toImage().save(expected));
    QProcess reader;
    // A few bytes in a thousand may differ: the clock on the screen moves on.
    reader.start(QStringLiteral(VIDEO_READER_CHILD), {QStringLiteral("check"), keys.path(), QStringLiteral("0"), expected,
                                                    QStringLiteral("5000"), QStringLiteral("5")});
    ASSERT_TRUE(reader.waitForStarted());
    EXPECT_TRUE(waitFor([&] { return reader.state() == QProcess::NotRunning; }, 10000));
    const QByteArray said = reader.readAllStandardOutput();
    EXPECT_EQ(reader.exitCode(), 0) << said.constData();
    EXPECT_TRUE(said.contains("match\n")) << said.constData();
    EXPECT_GT(link.__VideoThread->framesCopied(), 0u);

    link.startVideo(false);
    link.destoryVideoShare();
}

TEST_F(MonitorVideo, WindowIsNotGrabbedUntilTheServerAsksForVideo)
{
    startWindow();
    ZAF_NETMN& link = shareWindow(false);
    ASSERT_EQ(link.isAllowSnd(), 1);
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    pump(400);
    EXPECT_EQ(link.__VideoThread->framesGrabbed(), 0u);
    EXPECT_EQ(link.__VideoThread->framesCopied(), 0u);

    link.needVideo = true;
    EXPECT_TRUE(waitFor([&] { return link.__VideoThread->framesCopied() > 0; }, 3000));
    link.needVideo = false;
    pump(200);
    const quint64 grabbed = link.__VideoThread->framesGrabbed();
    pump(400);
    EXPECT_EQ(link.__VideoThread->framesGrabbed(), grabbed) << "no grab once the server no longer asks";
}

} // namespace
