// Throughput of 1920x1080 image messages (grey and colour) from a client
// reactor to a server reactor over 127.0.0.1, with up to four messages in
// flight, beside a plain TCP socket copy of the very same bytes and the
// writer and reader alone. Messages/s and bytes/s are reported per run.

#include "NetCore/SCI_ExecObj_Recv.h"
#include "NetCore/SCI_ExecObj_Send.h"
#include "NetCore/TcpCliReactor.h"
#include "NetCore/TcpServReactor.h"
#include "NetCore/TcpStreamFramer.h"
#include "platform/NetPolicy.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSemaphore>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
constexpr int kInFlight = 4;
const QHostAddress kLoopback(QStringLiteral("127.0.0.1"));

CTask_FormData imageMessage(int channels)
{
    cv::Mat image(1080, 1920, channels == 1 ? CV_8UC1 : CV_8UC3);
    // Pixels times bytes per pixel: 2073600 bytes for one channel and 6220800 for three. A freshly
    // allocated matrix has no gaps between rows, so one index can run over all of it.
    const size_t n = image.total() * image.elemSize();
    for (size_t i = 0; i < n; ++i)
        image.data[i] = uchar((i * 13) >> 3);
    // Each message carries one JSON part and exactly one image; the loss check in the reactor
    // benchmark relies on that single image.
    CTask_FormData msg;
    msg.url = QStringLiteral("/picture");
    msg.jsonparts.insert(QStringLiteral("head"), QJsonObject{{"frame", 1}});
    msg.imageparts.insert(QStringLiteral("img"), image);
    return msg;
}

void BM_ReactorImageMessages(benchmark::State& state)
{
    const int channels = int(state.range(0));
    ZAFC::TcpServReactor server;
    QSemaphore arrived;
    std::atomic<int> images{0};
    // A direct connection runs the lambda in whichever thread emits the signal. No event loop runs
    // here, so a queued call would never be delivered. The image count is raised before the
    // semaphore is released, so whoever has acquired a permit also sees the image it stands for.
    QObject::connect(&server, &ZAFC::TcpServReactor::sigRequest, &server,
                     [&](const CTask_FormData& m) {
                         images += m.imageparts.size();
                         arrived.release();
                     },
                     Qt::DirectConnection);
    // Port 0 lets the system pick a free port, which the client then asks the server for.
    if (!server.reAction(kLoopback, 0)) {
        state.SkipWithError("server cannot listen");
        return;
    }
    ZAFC::TcpCliReactor client;
    if (!client.reAction(kLoopback, server.serverPort())) {
        state.SkipWithError("client cannot connect");
        return;
    }
    const CTask_FormData msg = imageMessage(channels);
    // The message is encoded once outside the loop, only to learn its size for the byte rate.
    const qint64 wire = SCI_ExecObj_Send::encode(msg).size();
    int sent = 0;
    int inFlight = 0;
    for (auto _ : state) {
        // Arrivals so far are collected without blocking. The loop waits only when four messages
        // are still out: the first four iterations send at once, and the fifth blocks only if none
        // has arrived yet.
        while (arrived.tryAcquire())
            --inFlight;
        if (inFlight == kInFlight) {
            arrived.acquire();
            --inFlight;
        }
        CTask_FormData m = msg;
        m.taskid = QStringLiteral("bench");  // no new task per message
        client.addSendQueue(m);
        ++sent;
        ++inFlight;
    }
    // Every outstanding message is waited for before the totals are compared; otherwise those
    // still on their way would look lost.
    for (; inFlight > 0; --inFlight)
        arrived.acquire();
    if (images.load() != sent)
        state.SkipWithError("images lost");
    state.SetItemsProcessed(sent);
    state.SetBytesProcessed(qint64(sent) * wire);
    state.counters["wire_bytes"] = double(wire);
}

// The same bytes through one plain TCP connection: the writer sends each
// message whole, a reader thread takes everything with recv.
void BM_PlainSocketCopy(benchmark::State& state)
{
    const QByteArray bytes = SCI_ExecObj_Send::encode(imageMessage(int(state.range(0))));
    // This benchmark opens its sockets directly, so it asks the network policy itself before
    // binding.
    if (!NetPolicy::instance().permits(kLoopback, "bind")) {
        state.SkipWithError("loopback refused");
        return;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind picks a free one. getsockname then writes the chosen port
    // back into addr, which connect uses below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        state.SkipWithError("cannot listen");
        ::close(listener);
        return;
    }
    const int writer = ::socket(AF_INET, SOCK_STREAM, 0);
    // The listen backlog completes the connection, so connect can return before accept is called
    // and one thread can do both in turn.
    if (::connect(writer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        state.SkipWithError("cannot connect");
        ::close(writer);
        ::close(listener);
        return;
    }
    const int reader = ::accept(listener, nullptr, nullptr);
    std::atomic<qint64> received{0};
    std::atomic<bool> done{false};
    std::thread sink([&] {
        std::vector<char> buf(1 << 20);
        for (;;) {
            // Up to 1 MiB is taken at a time and only counted. A result of 0 means the writer has
            // shut down its side, a negative one an error; both end the thread.
            const ssize_t n = ::recv(reader, buf.data(), buf.size(), 0);
            if (n <= 0)
                break;
            received += n;
        }
        done = true;
    });
    qint64 sent = 0;
    for (auto _ : state) {
        qint64 off = 0;
        while (off < bytes.size()) {
            // send may take only part of the buffer, so off moves on by what was accepted until
            // the whole message is out.
            const ssize_t n = ::send(writer, bytes.constData() + off, size_t(bytes.size() - off), 0);
            if (n <= 0)
                break;
            off += n;
        }
        sent += off;
    }
    ::shutdown(writer, SHUT_WR);
    // The shutdown above makes recv return 0 once all bytes are read, which lets the thread
    // finish. Only after the join is the received total final and fit to compare.
    sink.join();
    if (received.load() != sent)
        state.SkipWithError("bytes lost");
    ::close(writer);
    ::close(reader);
    ::close(listener);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(sent);
    state.counters["wire_bytes"] = double(bytes.size());
}

// Writer and reader without sockets: encode one message, cut and parse it.
void BM_EncodeAndParse(benchmark::State& state)
{
    const CTask_FormData msg = imageMessage(int(state.range(0)));
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray wire = SCI_ExecObj_Send::encode(msg);
        // A new framer for each message, so no state carries over between iterations. The
        // dispatcher is set before feed because the image count is read as soon as feed returns.
        TcpStreamFramer framer(1);
        int images = 0;
        framer.setDispatcher([&](SCI_ExecObj_Recv& r) {
            // The form data is read only after the integrity analysis has succeeded; a message
            // that fails it adds no image.
            if (r.analysisIntegrality())
                images += r.getFormData().imageparts.size();
        });
        framer.feed(wire);
        benchmark::DoNotOptimize(images);
        bytes += wire.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}
} // namespace

// The argument is the channel count, 1 for grey and 3 for colour. Wall clock time is used because
// part of the work runs outside the benchmark thread, whose CPU time would miss it.
BENCHMARK(BM_ReactorImageMessages)->Arg(1)->Arg(3)->ArgName("channels")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSocketCopy)->Arg(1)->Arg(3)->ArgName("channels")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeAndParse)->Arg(1)->Arg(3)->ArgName("channels")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so whatever is left is reported and the
    // program ends with 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
