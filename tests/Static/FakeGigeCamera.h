#pragma once
// A fake GigE camera link for tests: one UDP socket on the control port that
// answers discovery (256-byte acknowledges, one per camera on the link),
// the standard and vendor force-IP commands (changing the camera's address)
// and the vendor service commands, and, when given a device, an ARP
// responder for the cameras' addresses and for extra "neighbour" addresses.
// Every datagram it receives is recorded. It runs one thread; its sockets
// live in the network namespace of the thread that constructs it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeGigeCamera {
public:
    struct Camera {
        unsigned char mac[6] = {0x02, 0x4d, 0x57, 0, 0, 1};
        unsigned char ip[4] = {0, 0, 0, 0};
        unsigned char mask[4] = {255, 255, 255, 0};
        unsigned char gateway[4] = {0, 0, 0, 0};
        std::string info = "F622 fake camera";
        std::string model = "FK-GE200";
        std::string serial = "FK0001";
    };
    // How the link answers commands that ask for an acknowledge (discovery
    // is always answered).
    enum class Mode { Healthy, Silent, Refuse, WrongId, WrongCode };

    struct Link {
        std::string bindIp = "0.0.0.0";   // address of the control socket
        unsigned short port = 3956;         // 0: any free port
        std::string device;                // bind to this interface (and answer ARP on it)
        std::string broadcast = "255.255.255.255";   // where broadcast acknowledges go
    };

    FakeGigeCamera(const Link& link, std::vector<Camera> cameras);
    ~FakeGigeCamera();

    bool ok() const { return udp_ > 0; }
    unsigned short port() const;    // the control port actually bound
    void setMode(Mode mode) { mode_ = mode; }
    // Further addresses (network order bytes) the ARP responder claims.
    void addArpNeighbour(const unsigned char* ip);

    std::vector<Camera> cameras() const;
    std::vector<std::vector<unsigned char>> received() const;
    // Received commands with the given code.
    int receivedCount(unsigned short code) const;
    int arpRequests() const { return arpRequests_; }

    // The discovery acknowledge the link sends for a camera.
    static std::vector<unsigned char> discoveryAck(const Camera& camera, unsigned short requestId);
    static Camera camera(const char* mac, const char* ip, const char* mask, const char* info = "F622 fake camera");

private:
    void loop();
    void handleUdp();
    void handleArp();
    void reply(const unsigned char* request, const std::vector<unsigned char>& answer, const void* from);
    std::vector<unsigned char> answerFor(const unsigned char* request, unsigned short code, unsigned short status);

    Link link_;
    mutable std::mutex mutex_;
    std::vector<Camera> cameras_;
    std::vector<std::vector<unsigned char>> received_;
    std::vector<std::vector<unsigned char>> neighbours_;
    std::atomic<Mode> mode_{Mode::Healthy};
    std::atomic<int> arpRequests_{0};
    std::atomic<bool> stop_{false};
    int udp_ = -1;
    int arp_ = -1;
    int ifindex_ = 0;
    std::thread thread_;
};
