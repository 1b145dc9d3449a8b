// The messages of the remote-monitor link as the fake helper receives them
// over loopback: every body, the send gate of each sender, the region-result
// queue of the detection report and the alarm report's states.

#include "tests/records/RemoteLinkTestSupport.h"

#include "platform/PlatformPaths.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"

#include <QJsonArray>

namespace {

using Message = FakeRemoteHelper::Message;

// Every value that varies comes from the arguments: algorithm_result is ten times the id, so
// regions 2 and 3 report 20 and 30 and a body shows which region it came from. The result counts
// as good unless `ok` is 0.
param_roi region(int camera, int detect, int id, int ok = 1)
{
    param_roi r;
    r.camera = camera;
    r.detect = detect;
    r.roi_id = id;
    r.algorithm_type = 5;
    r.algorithm_result = 10 * id;
    r.algorithm_premin = 1;
    r.algorithm_premax = 99;
    r.is_alarm = ok;
    return r;
}

// Each test starts with the link up, the gate open and the helper's list empty, so message counts
// and indexes start at zero.
class RemoteMessages : public RemoteLinkTest {
protected:
    void SetUp() override
    {
        RemoteLinkTest::SetUp();
        startLink();
        // A failure here ends SetUp, and the test body does not run against a link whose gate
        // never opened.
        ASSERT_TRUE(bringUp());
        // Drops the heartbeat that opened the gate; otherwise a test's own first heartbeat would
        // be number 1 instead of 0.
        helper().clearMessages();
    }
    // The n-th message on `name`, once it came.
    Message received(const QString& name, int n = 0)
    {
        // Message n needs n + 1 arrivals. If the wait runs out, the size check below yields an
        // empty Message, so the caller's comparison fails instead of reading past the list.
        countWhen(name, n + 1);
        const QList<Message> got = helper().messages(name);
        return n < got.size() ? got[n] : Message{};
    }
    // Closes the gate (the server is not connected).
    void closeGate()
    {
        // Set directly on the link, with the helper still running, so heartbeats keep arriving and
        // countAfterAll() works with the gate closed too.
        link->serverConnected = false;
        ASSERT_EQ(link->isAllowSnd(), -3);
    }
    // Makes sure nothing more arrives: a heartbeat goes last and comes.
    int countAfterAll(const QString& name)
    {
        // The count is taken before sending, so the wait is for this heartbeat and not an earlier
        // one. It relies on messages arriving in the order they were sent: once the heartbeat is
        // there, anything posted before it is too, and a count of zero needs no fixed delay.
        const int beats = helper().count(QStringLiteral("heartbeat"));
        link->sndHeartBeat();
        countWhen(QStringLiteral("heartbeat"), beats + 1);
        return helper().count(name);
    }
    // Only the fields a caller supplies; sndAlarmPicture() adds the path and the alarm's id.
    QJsonObject picture(int camera, int detect, int result)
    {
        return QJsonObject{{QStringLiteral("camera"), camera},
                           {QStringLiteral("detect"), detect},
                           {QStringLiteral("result"), result}};
    }
};

} // namespace

// OK pictures only when the server asked for them; NG pictures always.
TEST_F(RemoteMessages, AlarmPicturesAndTheOkPictureRule)
{
    // Has to be written after SetUp, because makeLink() removes the proc folder. The line end does
    // not become part of the id, as the body below shows.
    ASSERT_TRUE(dir.write(QStringLiteral("proc/sys/kernel/random/uuid"), "5e0a-77\n"));
    PlatformPaths::instance().set(QStringLiteral("procRoot"), dir.file(QStringLiteral("proc")));
    // The pictures carry the id of the current alarm, so an alarm is started before the first one
    // is sent.
    link->sndAlarmStartTiming(1);
    struct Case {
        bool okWanted;
        int result;
        bool sent;
    };
    // Only an OK picture nobody asked for is held back, so the running total goes 0, 1, 2, 3 over
    // the four cases.
    const Case cases[] = {{false, 1, false}, {false, 0, true}, {true, 1, true}, {true, 0, true}};
    int sent = 0;
    for (const Case& c : cases) {
        link->needOkImage = c.okWanted;
        link->sndAlarmPicture(picture(1, 1, c.result), QStringLiteral("./alarmimage/x.jpg"));
        sent += c.sent ? 1 : 0;
        EXPECT_EQ(countAfterAll(QStringLiteral("alarmpicture")), sent) << c.okWanted << " " << c.result;
    }
    // The first message to arrive belongs to the second case, since the first case sent nothing;
    // hence result 0 in the body.
    const QJsonObject body = received(QStringLiteral("alarmpicture")).body;
    EXPECT_EQ(body, (QJsonObject{{QStringLiteral("camera"), 1},
                                 {QStringLiteral("detect"), 1},
                                 {QStringLiteral("result"), 0},
                                 {QStringLiteral("alarmpic_path"), QStringLiteral("./alarmimage/x.jpg")},
                                 {QStringLiteral("uuid"), QStringLiteral("5e0a-77")}}));
    // An NG picture is used here because it would go out whatever needOkImage says, so only the
    // gate can stop it.
    closeGate();
    link->sndAlarmPicture(picture(0, 1, 0), QStringLiteral("y.jpg"));
    EXPECT_EQ(countAfterAll(QStringLiteral("alarmpicture")), sent) << "gate closed";
}

// The alarm report: start (new id), clear methods, finish only in state 2.
TEST_F(RemoteMessages, AlarmReportStates)
{
    // The explicit length keeps the bytes behind the NUL in the file; the id must still end before
    // the line break.
    ASSERT_TRUE(dir.write(QStringLiteral("proc/sys/kernel/random/uuid"), QByteArray("d1b2-4c\n\0trailing", 18)));
    PlatformPaths::instance().set(QStringLiteral("procRoot"), dir.file(QStringLiteral("proc")));
    link->sndAlarmStartTiming(3);
    EXPECT_EQ(link->alarmTimingState, 1);
    EXPECT_EQ(received(QStringLiteral("alarm_starttiming")).body,
              (QJsonObject{{QStringLiteral("alarm_detect"), 3}, {QStringLiteral("uuid"), QStringLiteral("d1b2-4c")}}));

    // The alarm is in state 1, started but not cleared: the finish must neither send nor change
    // the state.
    link->sndAlarmFinishTiming();
    EXPECT_EQ(link->alarmTimingState, 1) << "not cleared yet";
    EXPECT_EQ(countAfterAll(QStringLiteral("alarm_finishtiming")), 0);

    // Cameras are counted from 0 here and from 1 in the text. Each call appends an entry with a
    // leading space, so (0, 5) and (1, 8) become the two entries of the finish body.
    link->addClearMethod(0, 5);
    link->addClearMethod(1, 8);
    // Set by hand, since state 2 is what lets the finish go out; sending it returns the state to
    // 0.
    link->alarmTimingState = 2;
    link->sndAlarmFinishTiming();
    EXPECT_EQ(link->alarmTimingState, 0);
    EXPECT_EQ(received(QStringLiteral("alarm_finishtiming")).body,
              (QJsonObject{{QStringLiteral("clear_method"), QStringLiteral(" 相机1:添加为模板解除 相机2:重检检测OK")},
                           {QStringLiteral("uuid"), QStringLiteral("d1b2-4c")}}));
    // The state is 0 again, so this call sends nothing and the count stays at 1.
    link->sndAlarmFinishTiming();
    EXPECT_EQ(countAfterAll(QStringLiteral("alarm_finishtiming")), 1) << "one finish per alarm";

    // Clear-method texts.
    const QStringList names = {QStringLiteral("不检测此模解除"), QStringLiteral("添加为模板解除"),
                               QStringLiteral("重新检测切换到模腔检测"), QStringLiteral("进行重检检测"),
                               QStringLiteral("重检检测OK")};
    // Codes 4 to 8 map to names[0] to names[4]; 9, used below, is outside the range and gives the
    // fallback text.
    for (int m = 4; m <= 8; ++m)
        EXPECT_EQ(ZAF_NETMN::clearMethodName(m), names[m - 4]);
    link->sndAlarmStartTiming(1);
    link->addClearMethod(0, 9);
    // Only the new entry is left, so the two entries of the finished alarm do not leak into this
    // one.
    EXPECT_EQ(link->clearMethodText, QStringLiteral(" 相机1:unknow"));

    // Gate closed: the start leaves state and id as they were; a clear
    // method empties the text.
    link->alarmTimingState = 2;
    // State 2 differs from the 1 a successful start would set, so a start that slipped through the
    // gate would show.
    closeGate();
    link->sndAlarmStartTiming(0);
    EXPECT_EQ(link->alarmTimingState, 2);
    EXPECT_EQ(link->currentAlarmUuid(), QStringLiteral("d1b2-4c"));
    link->addClearMethod(1, 4);
    EXPECT_TRUE(link->clearMethodText.isEmpty());
    // State 2 alone is not enough: with the gate closed the finish is not sent and the state stays
    // 2.
    link->sndAlarmFinishTiming();
    EXPECT_EQ(link->alarmTimingState, 2);

    // Without the kernel's id the id is the time in milliseconds.
    link->serverConnected = true;
    // A folder that was never created, so reading the kernel's id fails. The manual clock does not
    // move between the start and the comparison, so the times match exactly.
    PlatformPaths::instance().set(QStringLiteral("procRoot"), dir.file(QStringLiteral("no-proc")));
    link->sndAlarmStartTiming(1);
    EXPECT_EQ(link->currentAlarmUuid(), QString::number(Clock::instance().wallMs()));
}

// The detection report takes the queue, groups it by camera and detection
// as text and leaves it empty; with the gate closed it only empties it.
TEST_F(RemoteMessages, DetectionReportTakesTheQueue)
{
    // Four results in mixed order over three camera and detection pairs; two of them share camera
    // 0, detection 1.
    link->roiResultList = {region(1, 0, 0), region(0, 1, 2, 0), region(0, 0, 0), region(0, 1, 3)};
    link->sndDetectOnceInfo(false);
    // The queue is empty as soon as the call returns, before the message is known to have arrived.
    EXPECT_TRUE(link->roiResultList.isEmpty());
    const QJsonObject first = received(QStringLiteral("detectonceinfo")).body;
    EXPECT_EQ(first.value(QStringLiteral("result")), QJsonValue(false));
    const QJsonArray detail = first.value(QStringLiteral("detect_detail")).toArray();
    // Stops the test on a wrong size, because the loop below indexes three entries.
    ASSERT_EQ(detail.size(), 3);
    // Groups come out by camera, then detection, not in queue order: camera 1 was queued first and
    // is reported last.
    const int order[3][2] = {{0, 0}, {0, 1}, {1, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(detail[i].toObject().value(QStringLiteral("camera")).toInt(), order[i][0]);
        EXPECT_EQ(detail[i].toObject().value(QStringLiteral("detect")).toInt(), order[i][1]);
    }
    // Within a group the queue order holds, region 2 before region 3. is_alarm 0 is the last
    // argument given for region 2.
    EXPECT_EQ(detail[1].toObject().value(QStringLiteral("roi_detail")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("roi_id"), 2},
                                      {QStringLiteral("algorithm_type"), 5},
                                      {QStringLiteral("algorithm_result"), 20},
                                      {QStringLiteral("algorithm_premin"), 1},
                                      {QStringLiteral("algorithm_premax"), 99},
                                      {QStringLiteral("is_alarm"), 0}},
                          QJsonObject{{QStringLiteral("roi_id"), 3},
                                      {QStringLiteral("algorithm_type"), 5},
                                      {QStringLiteral("algorithm_result"), 30},
                                      {QStringLiteral("algorithm_premin"), 1},
                                      {QStringLiteral("algorithm_premax"), 99},
                                      {QStringLiteral("is_alarm"), 1}}}));

    // The second report holds only what came since.
    link->roiResultList = {region(2, 1, 7)};
    link->sndDetectOnceInfo(true);
    const QJsonArray second = received(QStringLiteral("detectonceinfo"), 1).body.value(QStringLiteral("detect_detail")).toArray();
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0].toObject().value(QStringLiteral("camera")).toInt(), 2);
    EXPECT_EQ(second[0].toObject().value(QStringLiteral("roi_detail")).toArray().size(), 1);

    // An empty queue is still reported.
    link->sndDetectOnceInfo(true);
    // The key must be present with an empty array; a missing key would not compare equal.
    EXPECT_EQ(received(QStringLiteral("detectonceinfo"), 2).body.value(QStringLiteral("detect_detail")), QJsonArray());

    closeGate();
    link->roiResultList = {region(0, 0, 1)};
    link->sndDetectOnceInfo(true);
    EXPECT_TRUE(link->roiResultList.isEmpty()) << "emptied with the gate closed";
    EXPECT_EQ(countAfterAll(QStringLiteral("detectonceinfo")), 3) << "and nothing sent";
}

// Heartbeat, video announcement, record line and template list bodies;
// the device state follows the main window.
TEST_F(RemoteMessages, OtherBodies)
{
    // A global read for cameracount; it is set back to 0 at the end so that later tests do not
    // inherit it.
    numCamera = 3;
    link->__WorkVideo = true;
    link->sndHeartBeat();
    QJsonObject beat = received(QStringLiteral("heartbeat")).body;
    // Compared before a main window exists, which is why the device state is UNKNOW.
    EXPECT_EQ(beat, (QJsonObject{{QStringLiteral("deviceBaseinfo"), QStringLiteral("cpu：10%，memory：10%，disk：10%")},
                                 {QStringLiteral("deviceState"), QStringLiteral("UNKNOW")},
                                 {QStringLiteral("isPutVideo"), true},
                                 {QStringLiteral("cameracount"), 3}}));

    // deviceState() takes no argument, so constructing the window is enough for it to be found.
    ViZiDorivoBase window;
    struct Case {
        int show, detect;
        const char* text;
    };
    // A showState other than 0 decides the text: detectState 3 reads as finished OK with showState
    // 1 but as stopped with 0. With showState 0, detectState picks among the last four.
    const Case states[] = {{2, 1, "检测完毕NG"}, {3, 1, "设置区域中"}, {1, 3, "检测完毕OK"}, {0, 2, "模板训练中"},
                           {0, 1, "运行中"},     {0, 3, "停止检测"},   {0, 0, "UNKNOW"}};
    for (const Case& s : states) {
        window.showState = s.show;
        window.detectState = s.detect;
        EXPECT_EQ(ZAF_NETMN::deviceState(), QString::fromUtf8(s.text));
    }

    VideoShareInfo share;
    share.cameraid = 0;
    share.width = 1920;
    share.height = 1080;
    // 1920 * 1080 * 3 / 2, one and a half bytes per pixel.
    share.size = 3110400;
    share.shmid = 17;
    share.semid = 23;
    link->videoShares.insert(0, share);
    link->sndVideoMeminfo();
    // fps is not set on the share above, yet the body carries 20.
    EXPECT_EQ(received(QStringLiteral("offervideomem")).body,
              (QJsonObject{{QStringLiteral("memoryinfo"),
                            QJsonArray{QJsonObject{{QStringLiteral("shmid"), 17},
                                                   {QStringLiteral("semid"), 23},
                                                   {QStringLiteral("cameraid"), 0},
                                                   {QStringLiteral("size"), 3110400},
                                                   {QStringLiteral("width"), 1920},
                                                   {QStringLiteral("height"), 1080},
                                                   {QStringLiteral("fps"), 20}}}}}));

    const QJsonObject record{{QStringLiteral("recordtime"), QStringLiteral("08.15.00")},
                             {QStringLiteral("recordpassword"), QStringLiteral("Admin")},
                             {QStringLiteral("remarks"), QStringLiteral("Camera 1 NG")},
                             {QStringLiteral("extra"), 1}};
    link->sndRecordOperate(record);
    // Only the three known fields are passed on; `extra` must not reach the helper.
    QJsonObject wanted = record;
    wanted.remove(QStringLiteral("extra"));
    EXPECT_EQ(received(QStringLiteral("recordoperate")).body, wanted);

    // The keys change on the way: camera and detect go out as cameraId and detectId, with the
    // first page of ten added.
    link->syncTempList(QJsonObject{{QStringLiteral("camera"), 2}, {QStringLiteral("detect"), 1}});
    EXPECT_EQ(received(QStringLiteral("synctemplist")).body,
              (QJsonObject{{QStringLiteral("cameraId"), 2},
                           {QStringLiteral("detectId"), 1},
                           {QStringLiteral("pagenum"), 1},
                           {QStringLiteral("pagesize"), 10}}));

    // Gated senders send nothing with the gate closed; the heartbeat and the
    // video announcement go anyway.
    closeGate();
    link->sndRecordOperate(record);
    link->syncTempList(QJsonObject{{QStringLiteral("camera"), 2}, {QStringLiteral("detect"), 1}});
    link->sndVideoMeminfo();
    // The closing heartbeat goes after all three calls, so the two counts below need no wait of
    // their own. The video announcement rises from 1 to 2, while the gated two stay at 1.
    EXPECT_EQ(countAfterAll(QStringLiteral("recordoperate")), 1);
    EXPECT_EQ(helper().count(QStringLiteral("synctemplist")), 1);
    EXPECT_EQ(helper().count(QStringLiteral("offervideomem")), 2);
    numCamera = 0;
}

// Without a reactor every message is dropped; what a sender does before it
// posts still happens.
TEST_F(RemoteMessages, NoReactorDropsTheMessageButKeepsTheState)
{
    // InitStart() is not called on this second link, so it has no reactor; the gate then answers
    // -2, not the -3 of a lost server.
    ZAF_NETMN bare;
    bare.setWorkTask(true, false);
    EXPECT_EQ(bare.isAllowSnd(), -2);
    bare.roiResultList = {region(0, 0, 1)};
    bare.sndDetectOnceInfo(true);
    EXPECT_TRUE(bare.roiResultList.isEmpty());
    // The heartbeat and the video announcement pass the gate check, so this covers the drop at
    // posting.
    bare.sndHeartBeat();
    bare.sndVideoMeminfo();
    EXPECT_EQ(countAfterAll(QStringLiteral("detectonceinfo")), 0);
    // The one heartbeat is the one countAfterAll() sent through the fixture's link; a second would
    // have come from `bare`.
    EXPECT_EQ(helper().count(QStringLiteral("heartbeat")), 1) << "only this test's own heartbeat";
}
