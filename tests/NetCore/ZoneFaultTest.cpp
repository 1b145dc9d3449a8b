// Set-time on a disk that fails the time zone's replacement part-way: the
// rename of the new link refused (nothing changed), or the flush of the
// folder once the new link is in place (changed, not flushed). The clock is
// always set in the zone that is in place after the replacement, which
// `date` reads: the earlier zone when nothing changed, the new one as soon
// as its link is in place; a failed flush is told as such, never as a zone
// kept. The faults are played by the C library's calls of this program
// (tests/support/KillAtCall.h), armed at the replacement's own steps.

#include "NetCore/GvcpPacket.h"
#include "NetCore/UDP_ACam_Server.h"
#include "platform/FileSteps.h"
#include "tests/NetCore/UdpTestEnv.h"
#include "tests/NetCore/ZoneOnRealPort.h"
#include "tests/support/KillAtCall.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ZoneLayout.h"

#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr qint64 kStamp = 1700000000000LL;

sockaddr_in host()
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(40000);
    a.sin_addr.s_addr = ::inet_addr(los("127.0.0.3").c_str());
    return a;
}

QByteArray setTimeDatagram()
{
    const std::string d = gvcpBuildPrivate(GVCP_PRIVATE_UPDATETIME, kStamp);
    QByteArray buf(2048, '\0');
    std::memcpy(buf.data(), d.data(), d.size());
    return buf;
}

// This process in a zone of its own, far from the one set-time sets.
class ProcessZone {
public:
    explicit ProcessZone(const char* zone)
    {
        const char* was = std::getenv("TZ");
        had_ = was != nullptr;
        if (had_)
            previous_ = was;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ProcessZone()
    {
        if (had_)
            ::setenv("TZ", previous_.constData(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool had_ = false;
    QByteArray previous_;
};

// The fault to play: the kind of call failed, once the replacement has
// passed `step`.
const char* gFaultStep = nullptr;
const char* gFaultKind = nullptr;

void armAtStep(const char* step)
{
    if (gFaultStep && std::strcmp(step, gFaultStep) == 0)
        failCallArm(gFaultKind, 1, EIO, 0);
}

} // namespace

TEST(ZoneFaultTest, TheClockIsSetInTheZoneInPlaceAndAFailedFlushIsToldAsSuch)
{
    UdpTestEnv env;
    env.useCard(QStringLiteral("tst0"), QStringLiteral("127.0.0.2"));
    const ZoneLayout zones(env.dir.path());
    ASSERT_TRUE(zones.ok());
    zones.useInSettings();
    const ProcessZone utc("UTC0");
    const QString shanghai = zones.zoneFile(QStringLiteral("Asia/Shanghai"));
    const QString berlin = zones.zoneFile(QStringLiteral("Europe/Berlin"));
    // 2023-11-14 22:13:20 UTC: 06:13:20 the next day in Shanghai.
    const QString inShanghai = QStringLiteral("20231115 06:13:20");
    const QString inThisProcess = QStringLiteral("20231114 22:13:20");

    struct Case {
        const char* name;
        const char* step;  // the replacement's step after which...
        const char* kind;  // ...this kind of call fails
        bool inPlace;      // the new link is in place afterwards
        const char* told;  // what the log says
    };
    const Case cases[] = {
        {"the link's rename refused", "zone: link made", "rename", false, "set-time keeps the time zone it had"},
        {"the folder's flush failed", "zone: link renamed over the local time file", "fsync", true,
         "is in place but not flushed to the disk; the clock is set in it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zones.pointTo(QStringLiteral("Europe/Berlin")));
        auto installed = std::make_unique<ZoneOnRealPort>();
        ZoneOnRealPort& port = *installed;
        port.allow(QStringLiteral("re:zone: .*"))
            .allow(QStringLiteral("re:exec: date -s .*"))
            .allow(QStringLiteral("exec: hwclock --systohc"));
        std::unique_ptr<SystemPort> recording = SystemPort::install(std::move(installed));
        UDP_ACam_Server server;
        QSignalSpy updated(&server, &UDP_ACam_Server::sig_updatetime);

        LogCapture log;
        gFaultStep = c.step;
        gFaultKind = c.kind;
        FileSteps::setHook(armAtStep);
        server.AnalysisRecvMessage(host(), setTimeDatagram());
        FileSteps::setHook(nullptr);
        const int failed = failCallDisarm();
        gFaultStep = nullptr;

        EXPECT_GE(failed, 1) << "the fault was never played";
        EXPECT_EQ(ZoneLayout::linkTarget(zones.localtime()), c.inPlace ? shanghai : berlin);
        EXPECT_EQ(port.zoneResults, QList<bool>{false});
        // `date` reads the zone in place: the time is given in it.
        EXPECT_EQ(port.count(QStringLiteral("exec: date -s ") + (c.inPlace ? inShanghai : inThisProcess)), 1)
            << port.calls().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(port.count(QStringLiteral("exec: hwclock --systohc")), 1);
        EXPECT_EQ(updated.size(), 1);
        EXPECT_TRUE(log.contains(QLatin1String(c.told))) << log.lines().join(QLatin1Char('\n')).toStdString();
        if (c.inPlace) {
            EXPECT_FALSE(log.contains(QStringLiteral("keeps the time zone it had")));
            EXPECT_FALSE(log.contains(QStringLiteral("the time zone is not set")));
            EXPECT_TRUE(log.contains(QStringLiteral("but not flushed to the disk")));
        }
        SystemPort::install(std::move(recording));
    }
}
