// The task record, its payload kind and the timing record.

#include "NetCore/CTask_FormData.h"
#include "platform/Clock.h"

#include <QJsonObject>

#include <gtest/gtest.h>

TEST(TcpTaskRecord, DefaultsAndPayloadKinds)
{
    const CTask_FormData def;
    EXPECT_EQ(def.method, "POST");
    EXPECT_EQ(def.sessionid, -1);
    EXPECT_TRUE(def.url.isEmpty() && def.taskid.isEmpty());

    // The name is streamed into the failure text, because one EXPECT in the loop below serves
    // every case and its line alone would not tell which message failed.
    struct Case {
        const char* name;
        CTask_FormData msg;
        int kind;
    };
    std::vector<Case> cases;
    cases.push_back({"default", CTask_FormData(), 1});
    CTask_FormData imageAndFile;
    imageAndFile.imageparts.insert("K", cv::Mat(2, 2, CV_8UC1));
    imageAndFile.fileparts.insert("/tmp/x", QByteArray());
    cases.push_back({"image and file", imageAndFile, 0});
    CTask_FormData image;
    image.imageparts.insert("K", cv::Mat(2, 2, CV_8UC1));
    cases.push_back({"image", image, 2});
    CTask_FormData file;
    file.fileparts.insert("/tmp/x", QByteArray());
    cases.push_back({"file", file, 3});
    // This case and the next hold the same two kinds of value with the keys swapped. Text under
    // "a" gives 0 and an object under "a" gives 1, so the first value alone decides, whatever
    // follows it.
    CTask_FormData firstIsText;
    firstIsText.jsonparts.insert("a", QStringLiteral("text"));
    firstIsText.jsonparts.insert("b", QJsonObject{{"x", 1}});
    cases.push_back({"first JSON value is text", firstIsText, 0});
    CTask_FormData firstIsObject;
    firstIsObject.jsonparts.insert("a", QJsonObject{{"x", 1}});
    firstIsObject.jsonparts.insert("b", QStringLiteral("text"));
    cases.push_back({"first JSON value is an object", firstIsObject, 1});
    for (const Case& c : cases)
        EXPECT_EQ(c.msg.getTaskPkgType(), c.kind) << c.name;
}

TEST(TcpTaskRecord, TimingRecordReportAndCopies)
{
    const TcpTsk_Info def;
    const QVariantMap report = def.getReportParam();
    EXPECT_EQ(report.size(), 8);
    // A key missing from the map would convert to 0, so a result of -1 also proves that the key is
    // present.
    for (const char* key : {"_tsk_create_timing", "_tsk_firstrecv_timing", "_tsk_finishrecv_timing",
                            "_tsk_finishact_timing", "_tsk_recv_times", "_tsk_recvpacklength"})
        EXPECT_EQ(report.value(key).toLongLong(), -1) << key;
    EXPECT_EQ(report.value("_tsk_url").toString(), "");
    EXPECT_EQ(report.value("_tsk_uuid").toString(), "");
    // toLongLong above would accept an int as well, so the stored type is checked on its own.
    EXPECT_EQ(report.value("_tsk_recv_times").userType(), int(QMetaType::LongLong));

    // install() takes over the clock. The raw pointer is kept to move the time and must not be
    // used once the previous clock is back.
    auto* manual = new ManualClock;
    auto previous = Clock::install(std::unique_ptr<Clock>(manual));
    TcpTsk_Info info(QStringLiteral("task-1"));
    EXPECT_EQ(info.create_timing, manual->wallMs());
    info.url = "/u";
    info.tskup_firstrecv_timing();
    info.tskup_recv_times();
    manual->advanceMs(25);
    info.tskup_finishrecv_timing();
    info.tskup_chg_recvpacklength({QVariant(int(77))});
    Clock::install(std::move(previous));

    // The first receipt already counts as one read, and the single tskup_recv_times call makes it
    // 2, although the field starts at -1.
    EXPECT_EQ(info.recv_times, 2);
    EXPECT_EQ(info.finishrecv_timing - info.firstrecv_timing, 25);
    EXPECT_EQ(info.recvpacklength, 77);

    CTask_FormData msg;
    msg.tskinfo = info;
    // The values have to survive both the assignment into the message and the copy of that
    // message, while the copy belongs to no parent.
    const CTask_FormData copy = msg;
    EXPECT_EQ(copy.tskinfo.getReportParam(), info.getReportParam());
    EXPECT_EQ(copy.tskinfo.parent(), nullptr);
}

TEST(TcpTaskRecord, PacketLengthChangesOnlyForAnInt)
{
    // No argument, a 64-bit 5 and the text "5". QVariant could convert the last two to int, so the
    // stored type must be what is tested, not whether a conversion works.
    const QVariantList leaveAlone[] = {{}, {QVariant(qlonglong(5))}, {QVariant(QStringLiteral("5"))}};
    for (const QVariantList& args : leaveAlone) {
        TcpTsk_Info info;
        info.tskup_chg_recvpacklength(args);
        EXPECT_EQ(info.recvpacklength, -1);
    }
    TcpTsk_Info info;
    // Only the first argument counts; the text behind it does not spoil the update.
    info.tskup_chg_recvpacklength({QVariant(int(5)), QVariant(QStringLiteral("x"))});
    EXPECT_EQ(info.recvpacklength, 5);
}
