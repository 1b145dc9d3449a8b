#pragma once
// What the network camera tests share: the loopback UDP bench (a card on
// 127.0.0.3, free discovery ports), free control and picture ports, a fake
// camera network, and the device functions' process-wide state cleared
// before and after.

#include "ZuvoCameraCore/ZuvoCameraDevInfo.h"
#include "tools/zuvo/FakeZuvoCamera.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class UdpTestEnv;

class ZuvoLoopback {
public:
    ZuvoLoopback();
    ~ZuvoLoopback();

    // Makes the bench the working directory's parent: build it before any
    // other installation folder of the test.
    void setUp();
    void tearDown();

    // A fake camera on 127.0.0.<host> of this process's loopback net.
    FakeZuvoCamera* addCamera(const QString& id, int host = 50);

    std::unique_ptr<UdpTestEnv> env;
    std::unique_ptr<FakeZuvoNetwork> net;

private:
    quint16 savedControl_ = 0;
    quint16 savedPicture_ = 0;
};

class ZuvoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    FakeZuvoCamera* addCamera(const QString& id, int host = 50) { return loopback.addCamera(id, host); }
    // A device record of the camera (as enumeration would write it).
    static tZuvoCameraDevInfo deviceOf(const QString& id, const QString& address);
    static tZuvoCameraDevInfo deviceOf(const FakeZuvoCamera& camera);

    // Processes events until done() holds; false on time-out.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000);
    static void pump(int ms);

    ZuvoLoopback loopback;
    FakeZuvoNetwork* net = nullptr;
};

// Clears the handle table, the discovery client and the device list.
void ResetZuvoDeviceFunctions();
