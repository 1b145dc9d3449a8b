#include "tests/Static/GigeTestSupport.h"

#include "Static/CIpConfig.h"
#include "platform/NetPolicy.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <chrono>
#include <thread>

namespace {
// Gives the six limits an index, so saving and restoring run over the same order. k must be 0 to
// 5; a new limit also needs the loops and limits_ enlarged.
std::atomic<int>& limitField(int k)
{
    GevLimits& l = gevLimits();
    std::atomic<int>* fields[6] = {&l.sends,           &l.ackWaitMs, &l.receiveSliceMs,
                                   &l.discoveryWaitMs, &l.arpWaitMs, &l.repairSettleMs};
    return *fields[k];
}
} // namespace

// The second number lies between 1 and 253. Process id 1000 gives 1000 % 253 + 1 = 242, so host 9
// becomes 127.242.39.9.
std::string gigeLo(int host)
{
    return "127." + std::to_string(QCoreApplication::applicationPid() % 253 + 1) + ".39." + std::to_string(host);
}

unsigned int nip(const std::string& text)
{
    in_addr a;
    ::inet_pton(AF_INET, text.c_str(), &a);
    return a.s_addr;
}

unsigned int hip(const std::string& text)
{
    return ntohl(nip(text));
}

std::string dotted(unsigned int networkOrder)
{
    char text[INET_ADDRSTRLEN] = {0};
    in_addr a;
    a.s_addr = networkOrder;
    ::inet_ntop(AF_INET, &a, text, sizeof(text));
    return text;
}

SavedGigeSeams::SavedGigeSeams()
{
    NetPolicy& policy = NetPolicy::instance();
    broadcast_ = policy.limitedBroadcast;
    port_ = policy.gvcpCameraPort;
    // install() hands back the previous object, so saving also clears the seam.
    provider_ = NetIfProvider::install(nullptr);
    probe_ = ArpProbe::install(nullptr);
    random_ = CIpConfig::installRandomSource(nullptr);
    for (int k = 0; k < 6; ++k)
        limits_[k] = limitField(k);
}

SavedGigeSeams::~SavedGigeSeams()
{
    NetPolicy& policy = NetPolicy::instance();
    policy.limitedBroadcast = broadcast_;
    policy.gvcpCameraPort = port_;
    NetIfProvider::install(provider_);
    ArpProbe::install(probe_);
    CIpConfig::installRandomSource(random_);
    for (int k = 0; k < 6; ++k)
        limitField(k) = limits_[k];
}

GigeLoopback::GigeLoopback()
{
    // saved_ is a member and is built before this body, so it has already kept the old values.
    NetPolicy::instance().limitedBroadcast = QString::fromStdString(gigeLo(kBroadcastHost));
    NetIfProvider::install(std::make_shared<FixedNetIfProvider>(std::vector<NetIfEntry>{}));
    ArpProbe::install(std::make_shared<ScriptedArpProbe>([](unsigned int) { return 1; }));
}

GigeLoopback::~GigeLoopback()
{
    camera_.reset();
}

void GigeLoopback::useInterface(const char* mask)
{
    useInterfaces({FixedNetIfProvider::entry("lo", interfaceIp().c_str(), mask, "02:00:00:00:00:14")});
}

void GigeLoopback::useInterfaces(std::vector<NetIfEntry> entries)
{
    NetIfProvider::install(std::make_shared<FixedNetIfProvider>(std::move(entries)));
}

FakeGigeCamera& GigeLoopback::startCameras(std::vector<FakeGigeCamera::Camera> cameras)
{
    FakeGigeCamera::Link link;
    link.bindIp = gigeLo(kBroadcastHost);
    // Port 0 lets the system choose a free port, which is read back below.
    link.port = 0;
    link.broadcast = gigeLo(kBroadcastHost);
    camera_ = std::make_unique<FakeGigeCamera>(link, std::move(cameras));
    NetPolicy::instance().gvcpCameraPort = camera_->port();
    return *camera_;
}

int ScriptedArpProbe::probe(unsigned int targetIp, unsigned int, unsigned char*, char*)
{
    const int a = answer_(targetIp);
    std::lock_guard<std::mutex> lock(mutex_);
    asked_.push_back(targetIp);
    answers_.push_back(a);
    return a;
}

std::vector<unsigned int> ScriptedArpProbe::asked() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
}

std::vector<int> ScriptedArpProbe::answers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
}

std::function<int()> scriptedRandom(std::vector<int> values)
{
    // The position is shared, so copies of the returned function continue one sequence. An empty
    // list would divide by zero.
    auto next = std::make_shared<size_t>(0);
    return [values, next] { return values[(*next)++ % values.size()]; };
}

bool waitUntil(const std::function<bool()>& fn, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (fn())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last try after the deadline, so fn runs at least once even with a timeout of 0.
    return fn();
}
