#pragma once
// Loopback bench for the GigE tools: this process's own loopback net
// 127.N.39.0/24 (N from the process id, so test processes side by side never
// share an address), an interface on it, a fake camera link whose control
// socket stands for the broadcast destination, and the seams (interface
// list, ARP probe, random source, time limits) restored afterwards.

#include "Static/ArpProbe.h"
#include "Static/GvcpHead.h"
#include "Static/NetIfProvider.h"
#include "tests/Static/FakeGigeCamera.h"
#include "tests/support/LogCapture.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// "127.N.39.<host>" of this process.
std::string gigeLo(int host);
// Network-order value of a dotted text; host-order value.
unsigned int nip(const std::string& text);
unsigned int hip(const std::string& text);
std::string dotted(unsigned int networkOrder);

// Keeps the GigE seams (broadcast destination and port, interface list, ARP
// probe, random source, time limits) as they were and puts them back.
class SavedGigeSeams {
public:
    SavedGigeSeams();
    ~SavedGigeSeams();
    SavedGigeSeams(const SavedGigeSeams&) = delete;
    SavedGigeSeams& operator=(const SavedGigeSeams&) = delete;

private:
    QString broadcast_;
    quint16 port_;
    std::shared_ptr<NetIfProvider> provider_;
    std::shared_ptr<ArpProbe> probe_;
    std::function<int()> random_;
    int limits_[6];
};

class GigeLoopback {
public:
    static constexpr int kInterfaceHost = 20;   // 127.N.39.20
    static constexpr int kBroadcastHost = 9;    // stands for the broadcast address

    GigeLoopback();
    ~GigeLoopback();

    // The interface list: one entry on 127.N.39.20 with the given mask.
    void useInterface(const char* mask = "255.255.255.0");
    void useInterfaces(std::vector<NetIfEntry> entries);
    // Starts the fake link on the broadcast stand-in and aims the tools at it.
    FakeGigeCamera& startCameras(std::vector<FakeGigeCamera::Camera> cameras);
    FakeGigeCamera& link() { return *camera_; }

    std::string interfaceIp() const { return gigeLo(kInterfaceHost); }
    unsigned int interfaceHostOrder() const { return hip(interfaceIp()); }

private:
    SavedGigeSeams saved_;
    std::unique_ptr<FakeGigeCamera> camera_;
};

// A probe answering from a table and recording every address it was asked.
class ScriptedArpProbe : public ArpProbe {
public:
    explicit ScriptedArpProbe(std::function<int(unsigned int)> answer) : answer_(std::move(answer)) {}
    int probe(unsigned int targetIp, unsigned int sourceIp, unsigned char* mac, char* interfaceName) override;
    std::vector<unsigned int> asked() const;
    std::vector<int> answers() const;

private:
    std::function<int(unsigned int)> answer_;
    mutable std::mutex mutex_;
    std::vector<unsigned int> asked_;
    std::vector<int> answers_;
};

// A random source that repeats the given values.
std::function<int()> scriptedRandom(std::vector<int> values);

// Runs fn until it returns true or timeoutMs passed.
bool waitUntil(const std::function<bool()>& fn, int timeoutMs = 30000);
