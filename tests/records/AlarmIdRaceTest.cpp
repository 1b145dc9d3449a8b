// The picture writer thread reports pictures with the id of the current
// alarm while the GUI thread starts new alarms: every report carries an id
// that one of the alarms had, whole, and nothing crashes (run under the
// sanitizers too).

#include "tests/records/RemoteLinkTestSupport.h"

#include "platform/PlatformPaths.h"

#include <QSet>

#include <atomic>
#include <thread>

TEST_F(RemoteLinkTest, AlarmIdIsReadWholeWhileANewAlarmStarts)
{
    startLink();
    ASSERT_TRUE(bringUp());
    link->needOkImage = true;
    // Ids of varying length, so that a torn read shows.
    PlatformPaths::instance().set(QStringLiteral("procRoot"), dir.file(QStringLiteral("no-proc")));
    std::atomic<bool> stop{false};
    std::atomic<int> pictures{0};
    std::thread writer([&] {
        const QJsonObject picture{{QStringLiteral("camera"), 0}, {QStringLiteral("detect"), 1},
                                  {QStringLiteral("result"), 0}};
        while (!stop) {
            link->sndAlarmPicture(picture, QStringLiteral("./alarmimage/p.jpg"));
            ++pictures;
        }
    });
    QSet<QString> ids;
    for (int n = 0; n < 30000; ++n) {
        clock->setWallTime(clock->now().addMSecs(n % 2 ? 7 : 999993));
        // Every 100th alarm is reported; the id changes each time.
        if (n % 100 == 0)
            link->sndAlarmStartTiming(1);
        else
            link->updataAlarmInfo();
        ids.insert(link->currentAlarmUuid());
    }
    while (pictures < 1000)
        std::this_thread::yield();
    stop = true;
    writer.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !helper().messages(QStringLiteral("alarmpicture")).isEmpty(); }, 30000));
    const QList<FakeRemoteHelper::Message> got = helper().messages(QStringLiteral("alarmpicture"));
    ASSERT_FALSE(got.isEmpty());
    ids.insert(QString());  // pictures before the first alarm
    for (const FakeRemoteHelper::Message& m : got)
        ASSERT_TRUE(ids.contains(m.body.value(QStringLiteral("uuid")).toString()))
            << m.body.value(QStringLiteral("uuid")).toString().toStdString();
}
