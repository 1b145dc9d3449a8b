// The remote reports of the inspection cycle, end to end: the real main
// window with the board emulator and the simulated camera, its remote-monitor
// link started against the fake helper over loopback, the picture writer
// running. What the helper receives is checked message by message.

#include "tests/mainwindow/CycleTestSupport.h"

#include "inspection/CammerWidget.h"
#include "records/ZAF_NETMN.h"
#include "startup/Globals.h"
#include "tests/mainwindow/CycleRig.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QJsonArray>

namespace {

constexpr int O0 = 0x001;
constexpr int O1 = 0x002;
constexpr int O2 = 0x004;

using Message = FakeRemoteHelper::Message;

class RemoteReport : public CycleTest {
protected:
    FakeRemoteHelper& helper() { return linked->helper; }
    QList<Message> got(const QString& name) { return helper().messages(name); }
    bool waitCount(const QString& name, int n, int timeoutMs = 5000)
    {
        return waitFor([&] { return helper().count(name) >= n; }, timeoutMs);
    }
    // Position of the first message on `name` whose body holds `key` = `value`
    // (any body when key is empty) in the order received; -1 when none.
    int indexOf(const QString& name, const QString& key = QString(), const QJsonValue& value = QJsonValue())
    {
        const QList<Message> all = helper().messages();
        for (int i = 0; i < all.size(); ++i)
            if (all[i].path.endsWith(QLatin1Char('/') + name) && (key.isEmpty() || all[i].body.value(key) == value))
                return i;
        return -1;
    }
    // Pictures of the mould check (detection 1).
    QList<Message> alarmPictures()
    {
        QList<Message> out;
        for (const Message& m : got(QStringLiteral("alarmpicture")))
            if (m.body.value(QStringLiteral("detect")).toInt() == 1)
                out << m;
        return out;
    }
    // Lets the picture writer work until `done`. The writer rests 200 ms on
    // the fixture's clock after each picture, and how long a picture takes
    // to write and to send is real time: the clock moves on for as long as
    // it takes, within a generous bound, not a fixed number of times.
    bool writePicturesUntil(const std::function<bool()>& done)
    {
        return waitFor(
            [&] {
                if (done())
                    return true;
                advance(200);
                return false;
            },
            60000);
    }
    // ... until the helper has `n` pictures of the mould check.
    bool writeFlaggedPictures(int n)
    {
        return writePicturesUntil([&] { return alarmPictures().size() >= n; });
    }
    static int writtenPictures()
    {
        int n = 0;
        QDirIterator it(QStringLiteral("alarmimage"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++n;
        }
        return n;
    }
    // One machine cycle: the product check on the empty mould, the mould
    // check showing `mould`, ending with `word` at the board.
    void machineCycle(MouldScene::Kind mould, int word)
    {
        setInput(0, true);
        ASSERT_TRUE(waitBoard(O0 | O1, 1000));
        showScene(MouldScene::Empty);
        advance(500);
        ASSERT_TRUE(waitBoard(O0, 1000));
        setInput(0, false);
        showScene(mould);
        setInput(2, true);
        advance(1500);
        ASSERT_TRUE(waitBoard(word, 1000));
        setInput(2, false);
    }
    void goodCycle() { machineCycle(MouldScene::Empty, 0); }
    // A heartbeat answer with these flags, and the gate it gives.
    void answerWith(bool registered, bool okImages, int gate)
    {
        helper().setHeartbeatResult(QJsonObject{{QStringLiteral("cntserver"), true},
                                                {QStringLiteral("register"), registered},
                                                {QStringLiteral("needokimg"), okImages},
                                                {QStringLiteral("needvideo"), false}});
        ZAF_NETMN::__instance->sndHeartBeat();
        ASSERT_TRUE(waitFor([&] { return ZAF_NETMN::__instance->isAllowSnd() == gate; }));
        ASSERT_TRUE(waitFor([&] { return bool(ZAF_NETMN::__instance->needOkImage) == okImages; }));
    }
};

} // namespace

// An NG mould check: the detection reports, the alarm start, the record
// line, and after the re-check of the now empty mould (the operator opened
// and closed the safety door) the alarm pictures and the alarm end, all
// under one alarm id.
TEST_F(RemoteReport, NgCycleReportsTheAlarmFromStartToEnd)
{
    startWindow();
    ZAF_NETMN& link = openRemoteLink();
    helper().clearMessages();

    setInput(1, true);  // the safety door closed
    machineCycle(MouldScene::Occupied, O0 | O2);
    ASSERT_EQ(window->showState, 2);

    // The two detection reports: the product check good, the mould check NG.
    ASSERT_TRUE(waitCount(QStringLiteral("detectonceinfo"), 2));
    const QList<Message> reports = got(QStringLiteral("detectonceinfo"));
    EXPECT_EQ(reports[0].body.value(QStringLiteral("result")), QJsonValue(true));
    EXPECT_EQ(reports[1].body.value(QStringLiteral("result")), QJsonValue(false));
    const QJsonArray detail = reports[1].body.value(QStringLiteral("detect_detail")).toArray();
    ASSERT_EQ(detail.size(), 2) << "both cameras, detection 1";
    for (int c = 0; c < 2; ++c) {
        const QJsonObject group = detail[c].toObject();
        EXPECT_EQ(group.value(QStringLiteral("camera")).toInt(), c);
        EXPECT_EQ(group.value(QStringLiteral("detect")).toInt(), 1);
        const QJsonArray rois = group.value(QStringLiteral("roi_detail")).toArray();
        ASSERT_EQ(rois.size(), regions);
        const QJsonObject part = rois[CycleRig::partRegion()].toObject();
        EXPECT_EQ(part.value(QStringLiteral("roi_id")).toInt(), CycleRig::partRegion());
        EXPECT_EQ(part.value(QStringLiteral("is_alarm")).toInt(), 0) << "the region over the part";
        EXPECT_EQ(part.keys(), (QStringList{QStringLiteral("algorithm_premax"), QStringLiteral("algorithm_premin"),
                                            QStringLiteral("algorithm_result"), QStringLiteral("algorithm_type"),
                                            QStringLiteral("is_alarm"), QStringLiteral("roi_id")}));
    }
    EXPECT_TRUE(link.roiResultList.isEmpty());

    // The alarm start, then its record line.
    ASSERT_TRUE(waitCount(QStringLiteral("alarm_starttiming"), 1));
    const QJsonObject start = got(QStringLiteral("alarm_starttiming"))[0].body;
    EXPECT_EQ(start.value(QStringLiteral("alarm_detect")).toInt(), 1);
    const QString uuid = start.value(QStringLiteral("uuid")).toString();
    EXPECT_FALSE(uuid.isEmpty());
    ASSERT_TRUE(waitCount(QStringLiteral("recordoperate"), 1));
    const QString alarmLine = recordRemarks().filter(gaLanStr[152][gLan]).value(0);
    const int recordAt = indexOf(QStringLiteral("recordoperate"), QStringLiteral("remarks"), alarmLine);
    ASSERT_GE(recordAt, 0);
    EXPECT_LT(indexOf(QStringLiteral("alarm_starttiming")), recordAt);
    const QJsonObject record = helper().messages()[recordAt].body;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d$"))
                    .match(record.value(QStringLiteral("recordtime")).toString())
                    .hasMatch());
    EXPECT_TRUE(record.value(QStringLiteral("recordpassword")).isString());
    for (int i = 0; i < 5; ++i)
        advance(200);
    EXPECT_EQ(alarmPictures().size(), 0) << "alarm pictures wait for the operator";

    // The heartbeat tells the alarm.
    link.sndHeartBeat();
    ASSERT_TRUE(waitFor([&] {
        const QList<Message> beats = got(QStringLiteral("heartbeat"));
        return !beats.isEmpty() && beats.last().body.value(QStringLiteral("deviceState")) == QStringLiteral("检测完毕NG");
    }));

    // The operator takes the part out, opens and closes the door: the mould
    // is checked again, found empty, and the alarm ends.
    setInput(1, false);
    ASSERT_TRUE(waitBoard(O0, 1000));
    showScene(MouldScene::Empty);
    setInput(1, true);
    ASSERT_TRUE(advanceUntil([&] { return board.outputs() == 0; }, 2000));
    ASSERT_TRUE(waitCount(QStringLiteral("alarm_finishtiming"), 1));
    EXPECT_EQ(got(QStringLiteral("alarm_finishtiming"))[0].body,
              (QJsonObject{{QStringLiteral("clear_method"), QString()}, {QStringLiteral("uuid"), uuid}}));
    EXPECT_EQ(link.alarmTimingState, 0);

    // The pictures of the cleared alarm: each camera's NG picture and the good
    // one of the re-check, with the alarm's id and the path of a written file.
    ASSERT_TRUE(writeFlaggedPictures(4));
    int ng = 0, ok = 0;
    for (const Message& m : alarmPictures()) {
        EXPECT_EQ(m.body.value(QStringLiteral("uuid")).toString(), uuid);
        EXPECT_TRUE(QFileInfo::exists(m.body.value(QStringLiteral("alarmpic_path")).toString()))
            << m.body.value(QStringLiteral("alarmpic_path")).toString().toStdString();
        (m.body.value(QStringLiteral("result")).toInt() == 0 ? ng : ok) += 1;
    }
    EXPECT_EQ(ng, 2);
    EXPECT_EQ(ok, 2);
    EXPECT_GT(indexOf(QStringLiteral("alarmpicture"), QStringLiteral("detect"), 1),
              indexOf(QStringLiteral("alarm_starttiming")));
}

// Good pictures reach the helper only while the server asks for them.
TEST_F(RemoteReport, OkPicturesOnlyWhenTheServerWantsThem)
{
    startWindow();
    openRemoteLink();
    answerWith(true, false, 1);
    helper().clearMessages();
    goodCycle();
    ASSERT_TRUE(waitCount(QStringLiteral("detectonceinfo"), 2));
    EXPECT_TRUE(writePicturesUntil([] { return writtenPictures() >= 4; }))
        << "the good pictures are written all the same";
    EXPECT_EQ(helper().count(QStringLiteral("alarmpicture")), 0);

    answerWith(true, true, 1);
    helper().clearMessages();
    goodCycle();
    ASSERT_TRUE(writeFlaggedPictures(2));
    for (const Message& m : got(QStringLiteral("alarmpicture")))
        EXPECT_EQ(m.body.value(QStringLiteral("result")).toInt(), 1);
}

// With the gate closed (device not registered) the cycle sends nothing and
// keeps no region results.
TEST_F(RemoteReport, ClosedGateSendsNothingAndKeepsNoResults)
{
    startWindow();
    ZAF_NETMN& link = openRemoteLink();
    answerWith(false, true, -4);
    // Only the test's own heartbeat goes, as the marker after the cycle (the
    // link's timer runs on real time, which a busy machine stretches).
    link.__TimersndHB->stop();
    helper().clearMessages();
    machineCycle(MouldScene::Occupied, O0 | O2);
    pump(1500);
    link.sndHeartBeat();
    ASSERT_TRUE(waitCount(QStringLiteral("heartbeat"), 1));
    QStringList paths;
    for (const Message& m : helper().messages())
        paths << m.path;
    EXPECT_EQ(paths, QStringList{QStringLiteral("/inline/bymain/heartbeat")}) << "only the heartbeat goes";
    EXPECT_TRUE(link.roiResultList.isEmpty());
    EXPECT_EQ(link.alarmTimingState, 0);
}
