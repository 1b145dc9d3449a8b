/*
 * Turns the current directory into a trained installation by storing parameters, template pictures
 * and inspection regions. trainDemo runs the whole sequence: the rendered empty mould becomes the
 * template of both detections, and the lists from DemoRegions become stored rectangles in screen
 * pixels. The store functions reach the tables through withDatabases, which opens both databases
 * for one piece of work and closes them again, so each can also be called alone. A failure returns
 * false and, when the caller passed an error pointer, a text.
 */
#include "tools/DemoTraining.h"

#include "inspection/CammerSingleton.h"
#include "inspection/FrameImageIO.h"
#include "inspection/PictureFile.h"
#include "mainwindow/StartupDatabases.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"
#include "tools/DemoRegions.h"
#include "tools/SceneSet.h"

#include <QDir>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVector>

#include <opencv2/imgproc.hpp>

#include <memory>

namespace DemoTraining {

namespace {

// Runs `work` with a main-window stand-in whose queries use PARAM.db and
// SN.db of the current directory.
template <typename Work>
bool withDatabases(Work work)
{
    bool ok = false;
    {
        // Declared before the two handles and therefore destroyed after them, so its queries do
        // not let go of the connections by themselves in time.
        ViZiDorivoBase base;
        QSqlDatabase param = StartupDatabases::open(QStringLiteral("training-param"), QStringLiteral("PARAM.db"));
        QSqlDatabase serial = StartupDatabases::open(QStringLiteral("training-sn"), QStringLiteral("SN.db"));
        base.paramQuery = QSqlQuery(param);
        base.serialQuery = QSqlQuery(serial);
        ok = work();
        // A query keeps its connection in use. Both are emptied here and the handles end with this
        // block, because removeDatabase below expects that nothing uses the connection any more.
        base.paramQuery = QSqlQuery();
        base.serialQuery = QSqlQuery();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("training-param"));
    QSqlDatabase::removeDatabase(QStringLiteral("training-sn"));
    return ok;
}

} // namespace

namespace {

// The NG output of a demo region: a cavity's floor and core insert switch
// that cavity's output (N1..N4), the sprue N1.
int outputOf(const DemoRegions::Region& r)
{
    // Overlap is enough, the box need not lie inside the cavity. The lowest cavity number wins
    // when a box touches several, and a box that touches none falls through to output 0.
    for (int c = 0; c < sceneset::SceneSet::kCavities; ++c) {
        if ((r.box & MouldScene::cavityBox(c)).area() > 0)
            return c;
    }
    return 0;
}

Region fromDemo(const DemoRegions::Region& r)
{
    return {r.box, r.func, r.a, r.b, r.c, outputOf(r)};
}

} // namespace

std::vector<Region> mouldCheckRegions()
{
    std::vector<Region> out;
    for (const DemoRegions::Region& r : DemoRegions::regions())
        out.push_back(fromDemo(r));
    return out;
}

std::vector<Region> productCheckRegions()
{
    // The moulded parts come out with the sprue: its bush is compared with
    // the template (a similarity check), clear of the cavities.
    return {{cv::Rect(890, 470, 140, 140), 6, 0, 80, 0, 0}};
}

// The pixels live until the program ends and all callers share them, so code that wants to draw on
// the picture must clone it first.
const cv::Mat& sceneGrey(MouldScene::Kind kind)
{
    // Each kind is rendered when it is first asked for, not both at once.
    const auto grey = [](MouldScene::Kind k) {
        cv::Mat g;
        cv::cvtColor(MouldScene::render(k), g, cv::COLOR_BGR2GRAY);
        return g;
    };
    if (kind == MouldScene::Occupied) {
        static const cv::Mat occupied = grey(MouldScene::Occupied);
        return occupied;
    }
    static const cv::Mat empty = grey(MouldScene::Empty);
    return empty;
}

bool writeTemplate(int camera, int detection, const cv::Mat& frame, QString* error)
{
    static const QVector<QRgb> grey = [] {
        QVector<QRgb> table(256);
        for (int i = 0; i < 256; ++i)
            table[i] = qRgb(i, i, i);
        return table;
    }();
    // No row stride is passed on, so the frame's rows must follow each other without gaps; a
    // cut-out of a larger cv::Mat has to be cloned before it comes here.
    const QImage picture = FrameImageIO::indexedGrey(frame.data, frame.cols, frame.rows, grey);
    // Both numbers count from 1 in the folder name: camera 0 with detection 1 gives ./cammer12.
    const QString folder = QStringLiteral("./cammer%1%2").arg(camera + 1).arg(detection + 1);
    const QString path = folder + QStringLiteral("/template0.bmp");
    QString why;
    if (!PictureFile::write(path, picture, &why)) {
        if (error)
            *error = QStringLiteral("template %1 not written: %2").arg(path, why);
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
            // A detection number out of range ends the work before SaveDatatoFile, so nothing of
            // this camera is saved.
            if (d < 0 || d >= CammerSingleton::kDetections)
                return false;
            // Regions beyond kRegions are dropped without an error.
            store->roiCount[d] = int(std::min<size_t>(list.size(), CammerSingleton::kRegions));
            for (int i = 0; i < store->roiCount[d]; ++i) {
                const int s = CammerSingleton::slot(d, i);
                const Region& r = list[size_t(i)];
                store->shapeKind[s] = CammerSingleton::KindRect;
                // Position and size are rounded separately. On a 1280 x 720 screen the scale is
                // 2/3, so the sprue box (800, 440, 320, 200) is stored as (533, 293, 213, 133).
                store->rects[s].rect = QRect(qRound(r.box.x * screenScale.width()),
                                             qRound(r.box.y * screenScale.height()),
                                             qRound(r.box.width * screenScale.width()),
                                             qRound(r.box.height * screenScale.height()));
                store->function[s] = r.func;
                store->minWH[s] = r.a;
                store->sensitivity[s] = r.b;
                store->area[s] = r.c;
                // Indexed by the position in the list, not by the slot: detections share these
                // entries, and the map's ascending order lets the higher detection number write
                // last.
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
        // Loading first fills the object with the stored values, so parameters missing from
        // `params` are saved back as they were.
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
        // The language travels in a global, not in the object, so it stays changed for the running
        // program even when the save fails.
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
    p[118] = 1;  // one template per detection
    for (int n = 83; n <= 100; ++n)
        p[n] = 0; // every input and output plain: active is 1 on the board
    // Runs last, so a number that also appears above takes the value from DemoRegions.
    for (const auto& [n, value] : DemoRegions::parameters())
        p[n] = value;
    return p;
}

bool trainDemo(int cameras, QSize screen, QString* error)
{
    // The first failure ends the training; what was written up to then stays on disk.
    if (!storeParameters(demoParameters(), error))
        return false;
    // Converted to double before dividing, since an integer division would give 0 for a screen
    // smaller than the picture.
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
