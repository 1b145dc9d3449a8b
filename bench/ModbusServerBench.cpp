// Requests per second the register server answers over 127.0.0.1, to one
// and to eight connected clients, beside libmodbus's own server
// (modbus_mapping + modbus_reply in a select loop, the way libmodbus's
// many-client example serves) answering the very same requests in the same
// run. Every client is a libmodbus client reading registers 0 to 3
// (function 3) in lock-step: one request, wait for its reply, the next.
// Reported: server_req_s and libmodbus_req_s, and vs_libmodbus, the register
// server's rate over libmodbus's.
//
//   ./build/bench/bench_modbus_server

#include "inspection/FailImageHandover.h"
#include "records/ModbusRegisters.h"
#include "records/TcpServer.h"
#include "tests/records/ModbusClient.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kRequestsPerClient = 2000;

// libmodbus's server: one select loop over the listening socket and every
// client, each request received and answered from a register mapping.
class LibmodbusServer {
public:
    bool start()
    {
        ctx_ = modbus_new_tcp("127.0.0.1", 0);
        mapping_ = modbus_mapping_new(0, 0, 10, 0);
        if (!ctx_ || !mapping_)
            return false;
        const uint16_t values[4] = {1, 2, 0x1234, 5};
        std::copy(values, values + 4, mapping_->tab_registers);
        listen_ = modbus_tcp_listen(ctx_, 8);
        if (listen_ < 0)
            return false;
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
        return true;
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listen_ >= 0)
            close(listen_);
        if (mapping_)
            modbus_mapping_free(mapping_);
        if (ctx_)
            modbus_free(ctx_);
    }
    int port() const { return port_; }

private:
    void serve()
    {
        fd_set all;
        FD_ZERO(&all);
        FD_SET(listen_, &all);
        int maxFd = listen_;
        uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!stop_) {
            fd_set ready = all;
            timeval wait{0, 100000};
            if (select(maxFd + 1, &ready, nullptr, nullptr, &wait) <= 0)
                continue;
            for (int fd = 0; fd <= maxFd; ++fd) {
                if (!FD_ISSET(fd, &ready))
                    continue;
                if (fd == listen_) {
                    const int client = accept(listen_, nullptr, nullptr);
                    if (client >= 0) {
                        FD_SET(client, &all);
                        maxFd = std::max(maxFd, client);
                    }
                    continue;
                }
                modbus_set_socket(ctx_, fd);
                const int rc = modbus_receive(ctx_, query);
                if (rc > 0) {
                    modbus_reply(ctx_, query, rc, mapping_);
                } else if (rc == -1) {
                    close(fd);
                    FD_CLR(fd, &all);
                }
            }
        }
        for (int fd = 0; fd <= maxFd; ++fd) {
            if (fd != listen_ && FD_ISSET(fd, &all))
                close(fd);
        }
    }

    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* mapping_ = nullptr;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

LibmodbusServer* gLibmodbus = nullptr;
TcpServer* gServer = nullptr;

// `clients` connected libmodbus clients of one server.
struct ClientSet {
    std::vector<std::unique_ptr<ModbusClient>> clients;

    bool connect(int count, int port)
    {
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<ModbusClient>());
            if (!clients.back()->connect(port))
                return false;
        }
        return true;
    }
    // Every client makes kRequestsPerClient reads at once; requests/s, or
    // -1 when a request failed.
    double run()
    {
        std::atomic<int> failures{0};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (auto& c : clients) {
            threads.emplace_back([&c, &failures] {
                std::vector<uint16_t> values;
                for (int i = 0; i < kRequestsPerClient; ++i) {
                    if (!c->read(0, 4, &values) || values[2] != 0x1234)
                        ++failures;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return failures > 0 ? -1.0 : double(clients.size()) * kRequestsPerClient / s;
    }
};

// Each iteration measures both servers, in alternating order, with the
// same clients and requests.
void BM_RequestsPerSecond(benchmark::State& state)
{
    const int clients = int(state.range(0));
    for (int i = 0; i < 200 && gServer->connectionCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ClientSet ours;
    ClientSet theirs;
    if (!ours.connect(clients, gServer->listeningPort()) || !theirs.connect(clients, gLibmodbus->port())) {
        state.SkipWithError("cannot connect");
        return;
    }
    double oursTotal = 0;
    double theirsTotal = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        const double a = oursFirst ? ours.run() : theirs.run();
        const double b = oursFirst ? theirs.run() : ours.run();
        const double o = oursFirst ? a : b;
        const double t = oursFirst ? b : a;
        if (o < 0 || t < 0) {
            state.SkipWithError("a request failed");
            return;
        }
        oursTotal += o;
        theirsTotal += t;
        oursFirst = !oursFirst;
    }
    const double n = double(state.iterations());
    state.counters["server_req_s"] = oursTotal / n;
    state.counters["libmodbus_req_s"] = theirsTotal / n;
    state.counters["vs_libmodbus"] = oursTotal / theirsTotal;
}

BENCHMARK(BM_RequestsPerSecond)
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("MOULDMON_DRY_RUN", "1");
    // Warnings and errors only: no line per connection.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QCoreApplication app(argc, argv);
    // The registers the clients read: 1, 2, 0x1234, 5 as libmodbus's mapping.
    ModbusRegisters::instance().publishState(1, 2, 1);
    ModbusRegisters::clearCounters();
    gAllNum[0] = 0x1234;
    gFailNum[0] = 5;

    TcpServer server;
    if (!server.reAction(QHostAddress::LocalHost, 0))
        return 1;
    LibmodbusServer libmodbus;
    if (!libmodbus.start())
        return 1;
    gServer = &server;
    gLibmodbus = &libmodbus;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    libmodbus.stop();
    server.deinitialize();
    return 0;
}
