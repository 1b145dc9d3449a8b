#pragma once
// What the thermal camera tests share: the simulated SDK reset around each
// test, login settings that point at its devices (addresses 127.0.<n>.64),
// and a wait for conditions that the SDK's threads fulfil.

#include "platform/PlatformPaths.h"
#include "platform/thermal/ThermalSimulation.h"

#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

class ThermalSimulationScope {
public:
    static constexpr const char* kUser = "operator";
    static constexpr const char* kPassword = "test-secret";

    ThermalSimulationScope()
    {
        ThermalSimulation::instance().reset();
        PlatformPaths& paths = PlatformPaths::instance();
        paths.set(QStringLiteral("thermalAddressPattern"), QStringLiteral("127.0.%1.64"));
        paths.set(QStringLiteral("thermalPort"), QStringLiteral("8000"));
        paths.set(QStringLiteral("thermalUser"), QString::fromLatin1(kUser));
        paths.set(QStringLiteral("thermalPassword"), QString::fromLatin1(kPassword));
    }
    ~ThermalSimulationScope()
    {
        ThermalSimulation::instance().reset();
        PlatformPaths& paths = PlatformPaths::instance();
        for (const char* key : {"thermalAddressPattern", "thermalPort", "thermalUser", "thermalPassword"})
            paths.set(QString::fromLatin1(key), QString());
    }
    ThermalSimulationScope(const ThermalSimulationScope&) = delete;
    ThermalSimulationScope& operator=(const ThermalSimulationScope&) = delete;

    static FakeThermalCamera::Settings settings(const QString& address, const QString& serial = QStringLiteral("TH-1"))
    {
        FakeThermalCamera::Settings s;
        s.address = address;
        s.user = QString::fromLatin1(kUser);
        s.password = QString::fromLatin1(kPassword);
        s.serial = serial;
        s.framesPerSecond = 50;
        return s;
    }
    std::shared_ptr<FakeThermalCamera> addCamera(const QString& address, const QString& serial = QStringLiteral("TH-1"))
    {
        return ThermalSimulation::instance().addCamera(settings(address, serial));
    }
};

// True once done() holds, polling for at most timeoutMs (a bound that only
// catches a hang).
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QThread::msleep(5);
    }
    return true;
}
