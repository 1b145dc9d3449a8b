// The network camera's picture path at 1920 x 1080 NV21: from the fake
// camera over loopback through the request client, the picture loop and the
// driver's conversion to the view's RGBA frame (GetImage), beside a plain
// OpenCV conversion of the same picture. The picture path is paced by the
// camera's 20-pictures-per-second gate; its CPU time is the whole process
// (fake camera included), per picture.

#include "ZuvoCameraCore/HandleManager.h"
#include "ZuvoCameraCore/MyZuvoCamera.h"
#include "ZuvoCameraCore/ZuvoCameraSdk.h"
#include "platform/NetPolicy.h"
#include "startup/Globals.h"
#include "tools/zuvo/FakeZuvoCamera.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QThread>

#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {
constexpr int kW = 1920;
constexpr int kH = 1080;

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.serverPort();
}

void BM_NetworkCameraPictureToViewFrame(benchmark::State& state)
{
    NetPolicy& policy = NetPolicy::instance();
    policy.netCameraPort = freePort();
    policy.netCameraStreamPort = freePort();
    while (policy.netCameraStreamPort == policy.netCameraPort)
        policy.netCameraStreamPort = freePort();
    FakeZuvoNetwork net;
    FakeZuvoCamera* camera = net.addCamera(QStringLiteral("ZV-BENCH"), QStringLiteral("127.0.0.1"));
    if (!camera) {
        state.SkipWithError("fake camera not listening");
        return;
    }
    camera->setPictureSize(kW, kH);
    std::memset(&gZuvoCList[0], 0, sizeof(gZuvoCList[0]));
    std::strcpy(gZuvoCList[0].deviceIdentity, "ZV-BENCH");
    std::strcpy(gZuvoCList[0].addressText, "127.0.0.1");

    gisColor = 1;
    MyZuvoCamera prototype;
    cameraInfo info;
    info.index = 0;
    info.setIdentity(QStringLiteral("ZV-BENCH"));
    std::unique_ptr<CameraInterface> driver(prototype.CreateNewCamera(info));
    driver->SetColor(true);
    if (!driver->CameraOpen()) {
        state.SkipWithError("camera did not open");
        return;
    }
    driver->CameraStart();
    std::vector<uchar> frame(size_t(kW) * kH * 4);
    auto next = [&] {
        while (!driver->GetImage(frame.data(), int(frame.size())))
            QThread::usleep(200);
    };
    next();  // the connection is up and the first picture is in
    for (auto _ : state) {
        next();
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["pictures_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    driver->CameraStop();
    driver->CameraClose();
}
BENCHMARK(BM_NetworkCameraPictureToViewFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()
    ->Iterations(60);

// The same picture converted by OpenCV alone, into a buffer of its own.
void BM_PlainCvtColorNV21ToRGBA(benchmark::State& state)
{
    const cv::Mat nv21 = FakeZuvoCamera::nv21Picture(kW, kH);
    cv::Mat rgba(kH, kW, CV_8UC4);
    for (auto _ : state) {
        cv::cvtColor(nv21, rgba, cv::COLOR_YUV2RGBA_NV21);
        benchmark::DoNotOptimize(rgba.data);
    }
    state.counters["pictures_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainCvtColorNV21ToRGBA)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The request and picture log lines would flood the output.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            fprintf(stderr, "%s\n", qPrintable(msg));
    });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
