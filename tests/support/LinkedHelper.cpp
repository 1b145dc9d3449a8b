/*
 * Puts the fake helper's port into NetPolicy until destruction, and opens a link by running its
 * start calls and then polling its send gate while Qt events run.
 */
#include "tests/support/LinkedHelper.h"

#include "platform/NetPolicy.h"
#include "records/ZAF_NETMN.h"
#include "tests/support/RecordingSystemPort.h"

#include <QTest>

LinkedHelper::LinkedHelper(FakeRemoteHelper::Mode mode) : savedPort_(NetPolicy::instance().helperPort)
{
    started_ = helper.start(mode, 0);
    NetPolicy::instance().helperPort = helper.port();
}

LinkedHelper::~LinkedHelper()
{
    NetPolicy::instance().helperPort = savedPort_;
}

bool LinkedHelper::open(ZAF_NETMN& link, int timeoutMs)
{
    RecordingSystemPort& port = RecordingSystemPort::current();
    // Allowed before InitStart, because the recording port fails the test on any action it does
    // not expect.
    port.allow(QStringLiteral("re:^start: .*pynet_monitor .*cnt_net/config\\.json$"));
    port.allow(QStringLiteral("re:^kill: \\d+$"));
    link.setWorkTask(true, false);
    link.InitStart();
    link.sndHeartBeat();
    return QTest::qWaitFor([&] { return link.isAllowSnd() == 1; }, timeoutMs);
}
