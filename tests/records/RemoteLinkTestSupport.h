#pragma once
// Fixture of the remote-link tests: a temporary installation folder, the
// manual clock, the fake helper on a loopback port with the machine seam
// playing its process, and one link whose heartbeat ticks come from the
// test (tick()) instead of its timer.

#include "platform/Clock.h"
#include "platform/PlatformPaths.h"
#include "records/ZAF_NETMN.h"
#include "tests/records/HelperProcessPort.h"
#include "tests/support/LinkedHelper.h"
#include "tests/support/ScopedInstallDir.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class RemoteLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto c = std::make_unique<ManualClock>();
        clock = c.get();
        Clock::install(std::move(c));
        // Processes the seam plays show in a proc folder of the test.
        PlatformPaths::instance().set(QStringLiteral("procRoot"), dir.file(QStringLiteral("proc")));
    }
    void TearDown() override
    {
        link.reset();
        linked.reset();
    }

    // The fake helper in `mode` and a link with the network function on,
    // started (InitStart) against it; the link's own timer is stopped.
    void startLink(FakeRemoteHelper::Mode mode = FakeRemoteHelper::Mode::Healthy)
    {
        makeLink(mode);
        link->setWorkTask(true, false);
        link->InitStart();
        link->__TimersndHB->stop();
    }
    void makeLink(FakeRemoteHelper::Mode mode)
    {
        link.reset();
        linked.reset();  // gives the helper port back first
        // A fresh machine: no process and no helper id of an earlier link.
        QDir(dir.file(QStringLiteral("proc"))).removeRecursively();
        QFile::remove(ZAF_NETMN::helperPidFile());
        linked = std::make_unique<LinkedHelper>(mode);
        ASSERT_TRUE(linked->started());
        auto p = std::make_unique<HelperProcessPort>(&linked->helper);
        port = p.get();
        SystemPort::install(std::move(p));
        link = std::make_unique<ZAF_NETMN>();
    }
    // One heartbeat tick one second later on the clock; then `settleMs` of
    // real time for the messages to go and come.
    void tick(int settleMs = 2)
    {
        clock->advanceMs(1000);
        link->TimerHeartBeat();
        QTest::qWait(settleMs);
    }
    // A tick on which a heartbeat goes out (every third), waiting until the
    // helper's answer has come in.
    bool tickAnswered()
    {
        tick(0);
        return QTest::qWaitFor(
            [&] {
                auto* core = link->_netcore.data();
                return core && core->getActFinallyMono() == clock->monotonicMs();
            },
            30000);
    }
    // Waits until the gate is `gate`.
    bool waitGate(int gate, int timeoutMs = 30000)
    {
        return QTest::qWaitFor([&] { return link->isAllowSnd() == gate; }, timeoutMs);
    }
    FakeRemoteHelper& helper() { return linked->helper; }
    // Brings the link up: a heartbeat answered with every flag true.
    bool bringUp()
    {
        link->sndHeartBeat();
        return waitGate(1);
    }
    // Messages the helper received on `name` after `done` held.
    int countWhen(const QString& name, int want, int timeoutMs = 30000)
    {
        QTest::qWaitFor([&] { return helper().count(name) >= want; }, timeoutMs);
        return helper().count(name);
    }

    ScopedInstallDir dir;
    ManualClock* clock = nullptr;
    std::unique_ptr<LinkedHelper> linked;
    HelperProcessPort* port = nullptr;
    std::unique_ptr<ZAF_NETMN> link;
};
