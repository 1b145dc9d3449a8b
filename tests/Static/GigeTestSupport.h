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
    std::unique_ptr<FakeGigeCamera> camera_;
    QString savedBroadcast_;
    quint16 savedPort_;
    std::shared_ptr<NetIfProvider> savedProvider_;
    std::shared_ptr<ArpProbe> savedProbe_;
    std::function<int()> savedRandom_;
    int savedLimits_[5];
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

// Collects the log lines written while it lives.
class GigeLogCapture {
public:
    GigeLogCapture();
    ~GigeLogCapture();
    int count(const QString& fragment) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& msg);
    QtMessageHandler previous_;
};

// Runs fn until it returns true or timeoutMs passed.
bool waitUntil(const std::function<bool()>& fn, int timeoutMs = 3000);
