#include "tools/DemoTraining.h"

#include "inspection/CammerSingleton.h"
#include "inspection/FrameImageIO.h"
#include "mainwindow/StartupDatabases.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"

#include <QDir>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVector>

#include <opencv2/imgproc.hpp>

#include <memory>

namespace DemoTraining {

namespace {

// The words of a grey-template region that find a left-over part and pass
// the empty mould: minimum spot size, sensitivity, area.
constexpr int kSpot = 3;
constexpr int kSensitivity = 45;
constexpr int kArea = 100;

cv::Rect sprueBox()
{
    // The sprue bush sits where the runners of the four cavities meet.
    return cv::Rect(890, 470, 140, 140);
}

// Runs `work` with a main-window stand-in whose queries use PARAM.db and
// SN.db of the current directory.
template <typename Work>
bool withDatabases(Work work)
{
    bool ok = false;
    {
        ViZiDorivoBase base;
        QSqlDatabase param = StartupDatabases::open(QStringLiteral("training-param"), QStringLiteral("PARAM.db"));
        QSqlDatabase serial = StartupDatabases::open(QStringLiteral("training-sn"), QStringLiteral("SN.db"));
        base.paramQuery = QSqlQuery(param);
        base.serialQuery = QSqlQuery(serial);
        ok = work();
        base.paramQuery = QSqlQuery();
        base.serialQuery = QSqlQuery();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("training-param"));
    QSqlDatabase::removeDatabase(QStringLiteral("training-sn"));
    return ok;
}

} // namespace

std::vector<Region> mouldCheckRegions()
{
    std::vector<Region> regions;
    for (int c = 0; c < 4; ++c)
        regions.push_back({MouldScene::cavityBox(c), 0, kSpot, kSensitivity, kArea, c});
    regions.push_back({sprueBox(), 0, kSpot, kSensitivity, kArea, 0});
    return regions;
}

std::vector<Region> productCheckRegions()
{
    return {{sprueBox(), 0, kSpot, kSensitivity, kArea, 0}};
}

const cv::Mat& sceneGrey(MouldScene::Kind kind)
{
    static const cv::Mat empty = [] {
        cv::Mat g;
        cv::cvtColor(MouldScene::render(MouldScene::Empty), g, cv::COLOR_BGR2GRAY);
        return g;
    }();
    static const cv::Mat occupied = [] {
        cv::Mat g;
        cv::cvtColor(MouldScene::render(MouldScene::Occupied), g, cv::COLOR_BGR2GRAY);
        return g;
    }();
    return kind == MouldScene::Occupied ? occupied : empty;
}

bool writeTemplate(int camera, int detection, const cv::Mat& frame, QString* error)
{
    static const QVector<QRgb> grey = [] {
        QVector<QRgb> table(256);
        for (int i = 0; i < 256; ++i)
            table[i] = qRgb(i, i, i);
        return table;
    }();
    const QImage picture = FrameImageIO::indexedGrey(frame.data, frame.cols, frame.rows, grey);
    const QString folder = QStringLiteral("./cammer%1%2").arg(camera + 1).arg(detection + 1);
    const QString path = folder + QStringLiteral("/template0.bmp");
    if (!QDir().mkpath(folder) || !picture.save(path)) {
        if (error)
            *error = QStringLiteral("template %1 not written").arg(path);
        return false;
    }
    return true;
}

bool storeRegions(int camera, const std::map<int, std::vector<Region>>& detections, QSizeF screenScale,
                  QString* error)
{
    const bool ok = withDatabases([&] {
        auto store = std::make_unique<CammerSingleton>(camera);
        for (const auto& [d, list] : detections) {
            if (d < 0 || d >= CammerSingleton::kDetections)
                return false;
            store->roiCount[d] = int(std::min<size_t>(list.size(), CammerSingleton::kRegions));
            for (int i = 0; i < store->roiCount[d]; ++i) {
                const int s = CammerSingleton::slot(d, i);
                const Region& r = list[size_t(i)];
                store->shapeKind[s] = CammerSingleton::KindRect;
                store->rects[s].rect = QRect(qRound(r.box.x * screenScale.width()),
                                             qRound(r.box.y * screenScale.height()),
                                             qRound(r.box.width * screenScale.width()),
                                             qRound(r.box.height * screenScale.height()));
                store->function[s] = r.func;
                store->minWH[s] = r.a;
                store->sensitivity[s] = r.b;
                store->area[s] = r.c;
                store->outputNo[i] = r.output;
            }
        }
        return store->SaveDatatoFile();
    });
    if (!ok && error)
        *error = QStringLiteral("regions of camera %1 not stored").arg(camera + 1);
    return ok;
}

bool storeParameters(const std::map<int, int>& params, QString* error)
{
    const bool ok = withDatabases([&] {
        WizardPara w;
        w.LoadDatafromFile();
        for (const auto& p : params)
            w.p(p.first) = p.second;
        // The machine type is stored as chosen on the settings screen.
        if (params.count(170))
            w.p(171) = params.at(170);
        return w.SaveDatatoFile();
    });
    if (!ok && error)
        *error = QStringLiteral("parameters not stored");
    return ok;
}

bool storeLanguage(int language, QString* error)
{
    const bool ok = withDatabases([&] {
        WizardPara w;
        w.LoadDatafromFile();
        gLan = language;
        return w.SaveDatatoFile();
    });
    if (!ok && error)
        *error = QStringLiteral("language not stored");
    return ok;
}

std::map<int, int> demoParameters()
{
    std::map<int, int> p;
    p[170] = 0;  // standard machine: both checks follow the mould-open input
    p[101] = 0;
    p[56] = 5;   // product check 0.5 s after it
    p[57] = 10;  // mould check 1.0 s after that
    p[102] = 1;
    p[103] = 1;
    p[116] = 1;
    p[112] = -1; // regions inspected where they were drawn: the simulated camera does not move
    p[160] = 0;
    p[118] = 1;  // one template per detection
    for (int n = 83; n <= 100; ++n)
        p[n] = 0; // every input and output plain: active is 1 on the board
    return p;
}

bool trainDemo(int cameras, QSize screen, QString* error)
{
    if (!storeParameters(demoParameters(), error))
        return false;
    const QSizeF scale(double(screen.width()) / MouldScene::kWidth, double(screen.height()) / MouldScene::kHeight);
    const cv::Mat& empty = sceneGrey(MouldScene::Empty);
    for (int c = 0; c < cameras; ++c) {
        for (int d = 0; d < 2; ++d) {
            if (!writeTemplate(c, d, empty, error))
                return false;
        }
        if (!storeRegions(c, {{0, productCheckRegions()}, {1, mouldCheckRegions()}}, scale, error))
            return false;
    }
    return true;
}

} // namespace DemoTraining
