// The fake helper program the demo starts: a link goes up against it, it
// writes what it receives, and in its crash mode the process ends at the
// first connection.

#include "tests/records/RemoteLinkTestSupport.h"

#include "platform/NetPolicy.h"
#include "tests/support/ChildProcess.h"

#include <QFile>

#include <csignal>

namespace {

// The port from the program's first line "fake helper on 127.0.0.1:PORT, ...".
quint16 portOf(const std::string& line)
{
    const QString text = QString::fromStdString(line);
    return quint16(text.section(QLatin1Char(':'), 1).section(QLatin1Char(','), 0, 0).toUInt());
}

class HelperProgram : public RemoteLinkTest {
protected:
    void SetUp() override
    {
        RemoteLinkTest::SetUp();
        savedPort = NetPolicy::instance().helperPort;
        RecordingSystemPort::current().allow(QStringLiteral("re:^start: .*$"));
        RecordingSystemPort::current().allow(QStringLiteral("re:^kill: \\d+$"));
    }
    void TearDown() override
    {
        RemoteLinkTest::TearDown();
        NetPolicy::instance().helperPort = savedPort;
    }
    bool connectTo(quint16 port)
    {
        NetPolicy::instance().helperPort = port;
        link = std::make_unique<ZAF_NETMN>();
        link->setWorkTask(true, false);
        link->InitStart();
        link->__TimersndHB->stop();
        return port != 0;
    }
    quint16 savedPort = 0;
};

} // namespace

TEST_F(HelperProgram, LinkGoesUpAndMessagesAreWritten)
{
    const QString record = dir.file(QStringLiteral("messages.jsonl"));
    ChildProcess child({QByteArray(FAKE_HELPER), "--port", "0", "--record", QFile::encodeName(record),
                        QFile::encodeName(dir.file(QStringLiteral("cnt_net/config.json")))});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(connectTo(portOf(child.readLine())));
    link->sndHeartBeat();
    ASSERT_TRUE(waitGate(1));
    link->sndRecordOperate(QJsonObject{{QStringLiteral("remarks"), QStringLiteral("door opened")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dir.read(QStringLiteral("messages.jsonl")).count('\n') >= 2; }, 30000));
    const QList<QByteArray> lines = dir.read(QStringLiteral("messages.jsonl")).trimmed().split('\n');
    EXPECT_TRUE(lines[0].contains("\"path\":\"/inline/bymain/heartbeat\"")) << lines[0].constData();
    EXPECT_TRUE(lines[1].contains("door opened")) << lines[1].constData();
}

TEST_F(HelperProgram, CrashModeEndsTheProcessAtTheFirstConnection)
{
    ChildProcess child({QByteArray(FAKE_HELPER), "--port", "0", "--mode", "crash-after-accept"});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(connectTo(portOf(child.readLine())));
    // The process is gone: its output ends, and the link finds no helper.
    EXPECT_EQ(child.readLine(30000), std::string());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !link->getSoftCnted(); }, 30000)) << "the link still counts the helper";
    tick();
    EXPECT_EQ(link->isAllowSnd(), -2);
}
