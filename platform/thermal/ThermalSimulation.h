#pragma once
// The simulated thermal cameras behind ThermalNetSdk.h: a "network" of local
// addresses and fake devices that tests and demos configure.
//
// A FakeThermalCamera answers the configuration commands the thermal driver
// sends (device and compression settings, image parameters, focus, measuring
// mode, basic thermometry, the 40 measuring rules, rule temperatures), keeps
// what was written, and streams raw YV12 pictures while it is online. Rule
// temperatures (maximum, minimum, average) are measured on a temperature
// field a test sets: a point rule reads the field at its point, an area rule
// over its quadrilateral.
//
// Faults are switches: offline (no answers, the stream pauses and resumes
// when it is back, as the SDK's reconnection does), a stream picture size
// other than the reported resolution.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class FakeThermalCamera {
public:
    struct Settings {
        QString address;          // device address text, e.g. "127.0.5.64"
        std::uint16_t port = 8000;
        QString user;
        QString password;
        QString serial = QStringLiteral("THERMAL-0001");
        int channels = 1;         // 2: the thermal channel is 2
        int resolutionCode = 76;  // reported by the compression settings
        bool codeInWideField = false; // report it in the 32-bit field (codes >= 255)
        int streamWidth = 0;      // picture size streamed; 0: from the code
        int streamHeight = 0;
        int framesPerSecond = 25;
    };

    explicit FakeThermalCamera(Settings settings);

    const Settings& settings() const { return settings_; }
    // The picture size the device streams.
    int streamWidth() const;
    int streamHeight() const;

    // Temperature field in degrees Celsius, one value per picture pixel
    // (resized to the stream size when it differs). Default 20 degrees.
    void setTemperatureField(const cv::Mat1f& field);
    void fillTemperature(const cv::Rect& area, float degrees);
    // Online: answers and streams. Offline: every request fails with a
    // connection error and the stream pauses; once setOnline(false) returns,
    // no picture is being sent and none follows.
    void setOnline(bool online);
    bool online() const { return online_; }
    // Streamed picture: Y from the temperature field (0..100 degrees over
    // 0..255), chroma 128, unless a test set a picture.
    void setPicture(const std::vector<unsigned char>& yv12);

    // What the driver wrote.
    QByteArray ruleSet() const;          // 8168 bytes
    QByteArray basicThermometry() const; // 136 bytes
    QByteArray measuringMode() const;    // 68 bytes
    QByteArray imageParameters() const;  // 492 bytes
    QByteArray focusRecord() const;      // 76 bytes
    int focusPushes() const;
    int ruleReads() const;

    // Maximum, minimum and average of rule `rule` (1..40); false when the rule
    // is not enabled or has no pixel.
    bool measure(int rule, float& maximum, float& minimum, float& average) const;

    // ---- used by the simulated SDK ------------------------------------------
    // A whole configuration exchange; false with an SDK error code.
    bool getConfig(unsigned command, int channel, unsigned char* out, unsigned outSize, unsigned& error);
    bool setConfig(unsigned command, int channel, const unsigned char* in, unsigned inSize, unsigned& error);
    bool getStd(unsigned command, const unsigned char* condition, unsigned conditionSize, unsigned char* out,
                unsigned outSize, unsigned& error);
    bool setStd(unsigned command, const unsigned char* condition, unsigned conditionSize, const unsigned char* in,
                unsigned inSize, unsigned& error);
    bool compression(int channel, unsigned char* out, unsigned outSize, unsigned& error);
    void pushFocus();
    // The next stream picture (YV12 of the stream size).
    void picture(std::vector<unsigned char>& out) const;
    // While online: send(next picture), and true. False when offline.
    bool sendPicture(std::vector<unsigned char>& buffer,
                     const std::function<void(std::vector<unsigned char>&)>& send);

private:
    bool channelOk(int channel) const;

    Settings settings_;
    mutable std::mutex mutex_;
    std::mutex sendMutex_; // held while a picture is sent
    std::atomic<bool> online_{true};
    cv::Mat1f field_;
    std::vector<unsigned char> picture_;
    QByteArray ruleSet_;
    QByteArray basic_;
    QByteArray mode_;
    QByteArray image_;
    QByteArray focus_;
    int focusPushes_ = 0;
    int ruleReads_ = 0;
};

// The process-wide simulation: local addresses, devices, SDK state.
class ThermalSimulation {
public:
    static ThermalSimulation& instance();

    // Stops every stream and forgets devices, sessions and counters.
    void reset();

    void setLocalAddresses(const QStringList& addresses);
    QStringList localAddresses() const;
    std::shared_ptr<FakeThermalCamera> addCamera(const FakeThermalCamera::Settings& settings);
    std::shared_ptr<FakeThermalCamera> camera(const QString& address) const;

    // SDK state.
    int initCalls() const;
    int cleanupCalls() const;
    bool initialised() const;
    int openSessions() const;
    int runningStreams() const;
    // "Login <address>:<port>", "Logout", "RealPlay <channel>", "Get <command>",
    // "Get <command> <channel>" (per-channel requests), "Set ..."... in order.
    QStringList calls() const;

private:
    ThermalSimulation() = default;
    mutable std::mutex mutex_;
    QStringList addresses_;
    std::vector<std::shared_ptr<FakeThermalCamera>> cameras_;
};
