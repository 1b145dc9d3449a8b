#include "tests/mainwindow/CycleRig.h"

#include "inspection/CammerSingleton.h"
#include "inspection/FrameImageIO.h"
#include "mainwindow/StartupDatabases.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

namespace CycleRig {

namespace {

struct Region {
    cv::Rect box;
    int func, a, b, c;
};

// The regions in image pixels, cavities first.
std::vector<Region> layout(int count)
{
    std::vector<Region> regions;
    for (int c = 0; c < 4 && int(regions.size()) < count; ++c) {
        const cv::Rect cavity = MouldScene::cavityBox(c);
        regions.push_back({cavity, 0, 3, 45, 100});
    }
    const int funcs[] = {0, 6, 4, 5, 1, 7};
    int k = 0;
    for (int row = 0; row < 8 && int(regions.size()) < count; ++row) {
        for (int col = 0; col < 10 && int(regions.size()) < count; ++col) {
            const cv::Rect box(20 + col * 190, 20 + row * 132, 150, 100);
            bool clear = true;
            for (int c = 0; c < 4; ++c) {
                const cv::Rect cavity = MouldScene::cavityBox(c);
                const cv::Rect margin(cavity.x - 40, cavity.y - 40, cavity.width + 80, cavity.height + 80);
                clear = clear && (box & margin).area() == 0;
            }
            if (!clear)
                continue;
            switch (funcs[k++ % 6]) {
            case 0: regions.push_back({box, 0, 3, 45, 100}); break;
            case 6: regions.push_back({box, 6, 0, 50, 0}); break;
            case 4: regions.push_back({box, 4, 0, 60, 30000}); break;
            case 5: regions.push_back({box, 5, 0, 230, 30000}); break;
            case 1: regions.push_back({box, 1, 120 | (180 << 8), 0, 30000}); break;
            default: regions.push_back({box, 7, 3, 230, 100}); break;
            }
        }
    }
    return regions;
}

QSizeF screenScale()
{
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                          : QRect(0, 0, 1920, 1080);
    return QSizeF(double(screen.width()) / MouldScene::kWidth, double(screen.height()) / MouldScene::kHeight);
}

// Runs `work` with a main-window stand-in whose queries use PARAM.db and SN.db.
template <typename Work>
bool withDatabases(Work work)
{
    bool ok = false;
    {
        ViZiDorivoBase base;
        QSqlDatabase param = StartupDatabases::open(QStringLiteral("rig-param"), QStringLiteral("PARAM.db"));
        QSqlDatabase serial = StartupDatabases::open(QStringLiteral("rig-sn"), QStringLiteral("SN.db"));
        base.paramQuery = QSqlQuery(param);
        base.serialQuery = QSqlQuery(serial);
        ok = work();
        base.paramQuery = QSqlQuery();
        base.serialQuery = QSqlQuery();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rig-param"));
    QSqlDatabase::removeDatabase(QStringLiteral("rig-sn"));
    return ok;
}

} // namespace

std::map<int, int> baseParameters()
{
    std::map<int, int> p;
    p[170] = 0;
    p[65] = 0;
    p[66] = 2;
    p[56] = 5;
    p[57] = 10;
    for (int k = 0; k < 8; ++k)
        p[102 + k] = k < 2 ? 1 : 0;
    p[116] = 1;
    for (int n : {101, 111, 113, 114, 115, 126, 129, 130, 133, 134, 135, 136, 137, 138, 139, 140, 150, 152, 153, 169,
                  172, 173, 274})
        p[n] = 0;
    for (int n = 83; n <= 100; ++n)
        p[n] = 0;
    p[119] = 5;
    p[120] = 5;
    p[127] = 5;
    p[128] = 10;
    p[121] = 0;
    p[124] = 0;
    p[161] = 0;
    p[162] = 0;
    // Inspection: each region's own parameters, no alignment or positioning.
    p[112] = -1;
    p[160] = 0;
    p[149] = 1;
    p[131] = 3;
    p[132] = 100;
    p[165] = 3;
    p[159] = 0;
    p[155] = 0;
    p[118] = 1;
    return p;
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

bool writeTemplates(int cameras, int detections, QString* error)
{
    QVector<QRgb> grey(256);
    for (int i = 0; i < 256; ++i)
        grey[i] = qRgb(i, i, i);
    const cv::Mat& frame = sceneGrey(MouldScene::Empty);
    const QImage picture = FrameImageIO::indexedGrey(frame.data, frame.cols, frame.rows, grey);
    for (int c = 0; c < cameras; ++c) {
        for (int d = 0; d < detections; ++d) {
            const QString folder = QStringLiteral("./cammer%1%2").arg(c + 1).arg(d + 1);
            const QString path = folder + QStringLiteral("/template0.bmp");
            if (!QDir().mkpath(folder) || !picture.save(path)) {
                if (error)
                    *error = QStringLiteral("template %1 not written").arg(path);
                return false;
            }
        }
    }
    return true;
}

int partRegion()
{
    const cv::Rect part = MouldScene::leftOverPartBox();
    for (int c = 0; c < 4; ++c) {
        if ((MouldScene::cavityBox(c) & part).area() > 0)
            return c;
    }
    return -1;
}

bool writeRegions(int cameras, int detections, int regions, int partOutput, QString* error)
{
    const std::vector<Region> list = layout(std::min(regions, CammerSingleton::kRegions));
    const QSizeF scale = screenScale();
    const int part = partRegion();
    const bool ok = withDatabases([&] {
        for (int c = 0; c < cameras; ++c) {
            auto store = std::make_unique<CammerSingleton>(c);
            for (int d = 0; d < detections; ++d) {
                store->roiCount[d] = int(list.size());
                for (size_t i = 0; i < list.size(); ++i) {
                    const int s = CammerSingleton::slot(d, int(i));
                    const Region& r = list[i];
                    store->shapeKind[s] = CammerSingleton::KindRect;
                    store->rects[s].rect = QRect(qRound(r.box.x * scale.width()), qRound(r.box.y * scale.height()),
                                                 qRound(r.box.width * scale.width()),
                                                 qRound(r.box.height * scale.height()));
                    store->function[s] = r.func;
                    store->minWH[s] = r.a;
                    store->sensitivity[s] = r.b;
                    store->area[s] = r.c;
                }
            }
            for (int i = 0; i < CammerSingleton::kRegions; ++i)
                store->outputNo[i] = i == part ? partOutput : 0;
            if (!store->SaveDatatoFile())
                return false;
        }
        return true;
    });
    if (!ok && error)
        *error = QStringLiteral("regions not stored");
    return ok;
}

} // namespace CycleRig
