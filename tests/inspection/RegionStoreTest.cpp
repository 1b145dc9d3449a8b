// The region store against a real PARAM.db: every region of every detection
// survives a save and a load, the reader repairs what it finds, a damaged row
// costs only its own region, and a save is all or nothing.

#include "inspection/CammerSingleton.h"
#include "inspection/CammerViewData.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallDir.h"
#include "tests/support/ScopedValue.h"
#include "widgets/BoxResponder.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <memory>

#include <gtest/gtest.h>

namespace {

// The texts of the shared message boxes shown, each confirmed at once.
class WarningCollector : public BoxResponder {
public:
    // Keeps a reference, so the list must outlive the responder; TearDown installs null while the
    // fixture's list still exists.
    explicit WarningCollector(QStringList& texts) : texts_(texts) {}
    // Boxes of another kind are not recorded but get the same answer 1, so a test does not wait
    // for a user.
    int answer(QDialog*, const QString& kind, const QString& text) override
    {
        if (kind == QLatin1String("WarnBox"))
            texts_ << text;
        return 1;
    }

private:
    QStringList& texts_;
};

// The limits in the clamping test follow from this size: 3 to 1277 across and 3 to 797 down, three
// pixels inside 1280 x 800.
constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;

} // namespace

// Each test starts with the tables of CAMMER.sql but none of its rows, on a connection named dbIn.
// Rows can be planted and read by SQL or through a store, which lets a test check one way against
// the other. Message boxes go to warnings and log lines to log_, where logged searches them.
class RegionStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            // The inner scope ends db, the script file and q early. The connection itself stays
            // registered, and later code fetches it again by the name dbIn.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
            db.setDatabaseName(dir.file(QStringLiteral("PARAM.db")));
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            QFile sql(QDir(ScopedInstallDir::sourceDir()).filePath(QStringLiteral("data/CAMMER.sql")));
            ASSERT_TRUE(sql.open(QIODevice::ReadOnly));
            QSqlQuery q(db);
            for (const QString& line : QString::fromUtf8(sql.readAll()).split(QLatin1Char('\n'))) {
                // The script is run line by line, so a CREATE statement has to stand complete on
                // one line. Other lines, such as inserts, are skipped, which is why the row counts
                // in the tests start from 0.
                if (line.startsWith(QLatin1String("CREATE"))) {
                    ASSERT_TRUE(q.exec(line)) << q.lastError().text().toStdString();
                }
            }
        }
        window = std::make_unique<ViZiDorivoBase>();
        // The window's query works on the same connection as the tests' own queries, so both see
        // the same rows.
        window->paramQuery = QSqlQuery(QSqlDatabase::database(QStringLiteral("dbIn")));
        view = std::make_unique<CammerViewData>(2);
        view->screenScaleX = 2.0f; // screen 1280 x 800 over an image of 640 x 400
        view->screenScaleY = 2.0f;
        warnings.clear();
        warnBox = std::make_unique<WarnBox>(nullptr);
        gpWarnBox = warnBox.get();
        BoxResponder::install(std::make_unique<WarningCollector>(warnings));
        // The text is fixed here because the count test compares the recorded warnings with
        // exactly these words.
        gaLanStr[0][gLan] = QStringLiteral("Camera parameter file error!");
        log_ = std::make_unique<LogCapture>(LogCapture::PassOn::Nothing);
    }

    void TearDown() override
    {
        // Runs backwards through SetUp: the responder and the global box pointer are cleared
        // before the box is deleted, and the window goes before the connection its query uses.
        log_.reset();
        BoxResponder::install(nullptr);
        gpWarnBox = nullptr;
        warnBox.reset();
        view.reset();
        window.reset();
        // Qt wants no query or database object left on a connection that is removed. The window's
        // query is gone by now, and close is called on a temporary that dies at the end of this
        // statement.
        QSqlDatabase::database(QStringLiteral("dbIn")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("dbIn"));
    }

    // The default camera 2 matches the view and the table cammer2 that row and rowCount read
    // unless told otherwise.
    std::unique_ptr<CammerSingleton> newStore(int camera = 2) { return std::make_unique<CammerSingleton>(camera); }

    QSqlQuery query() { return QSqlQuery(QSqlDatabase::database(QStringLiteral("dbIn"))); }
    void exec(const QString& sql)
    {
        QSqlQuery q = query();
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " " << sql.toStdString();
    }
    QString row(const QString& name, const QString& table = QStringLiteral("cammer2"))
    {
        QSqlQuery q = query();
        q.prepare(QStringLiteral("select value from %1 where name = ?").arg(table));
        q.addBindValue(name);
        if (!q.exec() || !q.next())
            return QStringLiteral("<none>");
        return q.value(0).toString();
    }
    // Gives -1 when the query fails, for example for a table that does not exist, so 0 means a
    // table that is there and empty.
    int rowCount(const QString& table = QStringLiteral("cammer2"))
    {
        QSqlQuery q = query();
        q.exec(QStringLiteral("select count(*) from %1").arg(table));
        return q.next() ? q.value(0).toInt() : -1;
    }
    // Writes past the store, so a test can plant texts that the store itself would not produce.
    void setRow(const QString& name, const QString& value)
    {
        QSqlQuery q = query();
        q.prepare(QStringLiteral("insert or replace into cammer2 (name, value) values (?, ?)"));
        q.addBindValue(name);
        q.addBindValue(value);
        ASSERT_TRUE(q.exec());
    }
    bool logged(const QString& part) const { return log_->contains(part); }

    ScopedValue<int> showW{gShowW, kScreenW};
    ScopedValue<int> showH{gShowH, kScreenH};
    ScopedInstallDir dir;
    std::unique_ptr<ViZiDorivoBase> window;
    std::unique_ptr<CammerViewData> view;
    QStringList warnings;
    std::unique_ptr<WarnBox> warnBox;

private:
    std::unique_ptr<LogCapture> log_;
};

// Fills every slot of every detection with a distinct region: rectangles,
// rings and polygons (one of them with the full 8096 vertices) and one of an
// unknown shape kind.
void fillStore(CammerSingleton& s)
{
    for (int d = 0; d < 8; ++d) {
        s.roiCount[d] = 50;
        // Detection 0 gets the words -3 to 4, so negative numbers make the round trip too.
        for (int k = 0; k < 8; ++k)
            s.extraWords[d][k] = d * 10 + k - 3;
        for (int i = 0; i < 50; ++i) {
            const int x = CammerSingleton::slot(d, i);
            s.minWH[x] = i + d;
            s.sensitivity[x] = 255 - i;
            s.area[x] = 1000 * d + i;
            s.function[x] = (i + d) % 11;
            // By i % 4 the slots are rectangle (1), ring (4), polygon (2) and rectangle again. The
            // one exception is region 3 of detection 7, which gets the unknown kind 3.
            const int kind = i % 4 == 0 ? 1 : i % 4 == 1 ? 4 : i % 4 == 2 ? 2 : (d == 7 && i == 3 ? 3 : 1);
            s.shapeKind[x] = kind;
            if (kind == 1) {
                // All coordinates in this function lie within the limits the reader clamps to,
                // otherwise a loaded region would differ from the saved one. Both corners move by
                // i, so a rectangle of detection 0 stays 300 - 10 + 1 = 291 wide and 200 - 20 + 1
                // = 181 high.
                s.rects[x].rect.setCoords(10 + i, 20 + d, 300 + i, 200 + 2 * d);
            } else if (kind == 4) {
                Circle& c = s.circles[x];
                c.centerX = 400 + i;
                c.centerY = 300 + d;
                c.radius = 120 + i;
                // At most 47, well below the smallest outer radius of 120, so UpdateRect has no
                // reason to cut it down.
                c.innerRadius = 40 + d;
                c.UpdateRect();
            } else if (kind == 2) {
                RePolygon& p = s.polygons[x];
                // Ordinary polygons have 3 to 9 vertices. The remainders below keep even the
                // largest one within x 10 to 1209 and y 10 to 709.
                p.count = (d == 3 && i == 6) ? RePolygon::kMaxPoints : 3 + i % 7;
                for (int k = 0; k < p.count; ++k)
                    p.points[k] = QPoint(10 + (k * 37 + i) % 1200, 10 + (k * 11 + d) % 700);
            }
        }
    }
    // Outputs are held per region position, without a detection index, and run from 0 to 3.
    for (int i = 0; i < 50; ++i)
        s.outputNo[i] = i % 4;
}

// Takes a as the expected store and compares the regions within its counts. A failing ASSERT
// leaves this helper but not the test that called it.
void expectSameRegions(const CammerSingleton& a, const CammerSingleton& b)
{
    for (int d = 0; d < 8; ++d) {
        ASSERT_EQ(a.roiCount[d], b.roiCount[d]) << d;
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(a.extraWords[d][k], b.extraWords[d][k]);
        for (int i = 0; i < a.roiCount[d]; ++i) {
            const int x = CammerSingleton::slot(d, i);
            SCOPED_TRACE(testing::Message() << "region " << d << "-" << i);
            EXPECT_EQ(a.minWH[x], b.minWH[x]);
            EXPECT_EQ(a.sensitivity[x], b.sensitivity[x]);
            EXPECT_EQ(a.area[x], b.area[x]);
            EXPECT_EQ(a.function[x], b.function[x]);
            ASSERT_EQ(a.shapeKind[x], b.shapeKind[x]);
            // The geometry is compared just for the shape in use, because a row carries no data
            // for the other shapes. An unknown kind has no geometry to compare.
            switch (a.shapeKind[x]) {
            case 1:
                EXPECT_EQ(a.rects[x].rect, b.rects[x].rect);
                break;
            case 4:
                EXPECT_EQ(a.circles[x].centerX, b.circles[x].centerX);
                EXPECT_EQ(a.circles[x].centerY, b.circles[x].centerY);
                EXPECT_EQ(a.circles[x].radius, b.circles[x].radius);
                EXPECT_EQ(a.circles[x].innerRadius, b.circles[x].innerRadius);
                break;
            case 2:
                ASSERT_EQ(a.polygons[x].count, b.polygons[x].count);
                for (int k = 0; k < a.polygons[x].count; ++k)
                    ASSERT_EQ(a.polygons[x].points[k], b.polygons[x].points[k]) << k;
                break;
            default:
                break;
            }
        }
    }
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(a.outputNo[i], b.outputNo[i]);
}

TEST_F(RegionStoreTest, NewTableGainsTheDetectRows)
{
    auto s = newStore();
    // Loading also writes here: an empty table comes back with detect0 to detect7, each holding
    // "0". That is the normal start for a new camera, so no box may appear.
    s->LoadDatafromFile(view.get());
    for (int d = 0; d < 8; ++d) {
        EXPECT_EQ(s->roiCount[d], 0);
        EXPECT_EQ(row(QStringLiteral("detect%1").arg(d)), QStringLiteral("0"));
    }
    EXPECT_EQ(rowCount(), 8);
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(RegionStoreTest, AllRegionsOfAllDetectionsSurviveSaveAndLoad)
{
    auto a = newStore();
    fillStore(*a);
    ASSERT_TRUE(a->SaveDatatoFile());
    // 8 detect rows and 8 x 50 region rows, 408 in all.
    EXPECT_EQ(rowCount(), 8 + 8 * 50);
    auto b = newStore();
    b->LoadDatafromFile(view.get());
    expectSameRegions(*a, *b);
    EXPECT_TRUE(warnings.isEmpty());
    // Masks at the view's scale: a rectangle of 291 x 181 screen pixels
    // (halves rounded to even).
    const cv::Mat& m = view->roiMasks[0][0];
    // At scale 2 the sides are 145.5 and 90.5, which round to the even neighbours 146 and 90.
    EXPECT_EQ(m.cols, 146);
    EXPECT_EQ(m.rows, 90);
    EXPECT_TRUE(view->roiMasks[7][3].empty()) << "an unknown shape kind builds no mask";
    EXPECT_EQ(rowCount(QStringLiteral("cammer0")), 0) << "only this camera's table";
    // Saving again changes nothing.
    ASSERT_TRUE(b->SaveDatatoFile());
    // Existing rows are replaced, not added a second time.
    EXPECT_EQ(rowCount(), 8 + 8 * 50);
}

TEST_F(RegionStoreTest, RowTextsAsStored)
{
    auto s = newStore();
    s->roiCount[0] = 3;
    s->roiCount[1] = 1;
    s->extraWords[0][7] = 9;
    // Sets the common values of a region and returns its slot, so a call can serve as the index of
    // the shape array in the same expression.
    auto region = [&](int d, int i, int a, int b, int c, int f, int kind) {
        const int x = CammerSingleton::slot(d, i);
        s->minWH[x] = a;
        s->sensitivity[x] = b;
        s->area[x] = c;
        s->function[x] = f;
        s->shapeKind[x] = kind;
        return x;
    };
    s->rects[region(0, 0, 45, 80, 500, 0, 1)].rect.setCoords(50, 50, 100, 100);
    Circle& ring = s->circles[region(0, 1, 3, 25, 100, 1, 4)];
    ring.centerX = 400;
    ring.centerY = 300;
    ring.radius = 120;
    ring.innerRadius = 40;
    RePolygon& poly = s->polygons[region(0, 2, 3, 25, 100, 0, 2)];
    poly.count = 3;
    poly.points[0] = QPoint(10, 20);
    poly.points[1] = QPoint(30, 40);
    poly.points[2] = QPoint(50, 60);
    region(1, 0, 1, 2, 3, 4, 7);
    s->outputNo[1] = 2;
    ASSERT_TRUE(s->SaveDatatoFile());
    // The region count comes first, then the eight extra words, the last of which was set to 9.
    EXPECT_EQ(row("detect0"), "3 0 0 0 0 0 0 0 9");
    // The order is minWH, sensitivity, area, function, shape kind, output, vertex count and then
    // the coordinates. The vertex count is 0 for rectangles and rings.
    EXPECT_EQ(row("ROI0-0"), "45 80 500 0 1 0 0 50 50 100 100");
    // Both radii share the last number, the inner one in the upper 16 bits: 40 * 65536 + 120 =
    // 2621560. The 2 after the kind is the output set for position 1.
    EXPECT_EQ(row("ROI0-1"), QStringLiteral("3 25 100 1 4 2 0 400 300 %1").arg(40 * 65536 + 120));
    // Polygon rows end with a space, and so does the short row of an unknown kind; the comparison
    // is exact.
    EXPECT_EQ(row("ROI0-2"), "3 25 100 0 2 0 3 10 20 30 40 50 60 ");
    EXPECT_EQ(row("ROI1-0"), "1 2 3 4 7 0 ") << "an unknown kind ends after six numbers";
    auto back = newStore();
    back->LoadDatafromFile(view.get());
    const Circle& r = back->circles[CammerSingleton::slot(0, 1)];
    EXPECT_EQ(r.radius, 120);
    EXPECT_EQ(r.innerRadius, 40);
    EXPECT_EQ(back->outputNo[1], 2);
}

TEST_F(RegionStoreTest, CountOutsideZeroToFiftyIsAFileError)
{
    auto a = newStore();
    fillStore(*a);
    ASSERT_TRUE(a->SaveDatatoFile());
    // 51 and -1 lie just outside the accepted range on either side.
    setRow("detect4", "51 1 2 3 4 5 6 7 8");
    setRow("detect5", "-1");
    auto b = newStore();
    b->LoadDatafromFile(view.get());
    // One box for each bad count, so two here; the load goes on with the other detections.
    EXPECT_EQ(warnings, (QStringList{"Camera parameter file error!", "Camera parameter file error!"}));
    EXPECT_EQ(b->roiCount[4], 0);
    EXPECT_EQ(b->roiCount[5], 0);
    EXPECT_EQ(b->roiCount[3], 50);
    EXPECT_EQ(row("detect4"), "51 1 2 3 4 5 6 7 8") << "the table is not changed";
    EXPECT_EQ(row("ROI4-49").isEmpty(), false);
    // A save after the error makes it final: the count becomes 0 and the detection's region rows
    // are deleted, while the eight extra words read from the damaged row are kept.
    ASSERT_TRUE(b->SaveDatatoFile());
    EXPECT_EQ(row("detect4"), "0 1 2 3 4 5 6 7 8");
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(row(QStringLiteral("ROI4-%1").arg(i)), "<none>");
}

TEST_F(RegionStoreTest, MissingOrDamagedRowsGiveTheDefaultRegionAndTheRestLoads)
{
    auto a = newStore();
    fillStore(*a);
    ASSERT_TRUE(a->SaveDatatoFile());
    exec("delete from cammer2 where name = 'ROI1-0'");
    setRow("ROI1-1", "45 80 5x0 0 1 0 0 50 50 100 100");   // no number
    setRow("ROI1-2", "45 80 500 0 1 0 0 50 50");           // corners missing
    setRow("ROI1-3", "45 80 500 0 2 0 0 ");                // polygon of 0 vertices
    // One more than the 8096 vertices a polygon can hold.
    setRow("ROI1-5", "45 80 500 0 2 0 8097 1 1 ");         // too many vertices
    setRow("ROI1-6", "45 80 500 0 2 0 3 10 20 30 ");       // vertices missing
    setRow("ROI1-7", "45 80 500 0 4 0 0 400 300");         // ring without radii
    setRow("detect6", "50 1 x 3");                           // a damaged extra word
    auto b = newStore();
    b->LoadDatafromFile(view.get());
    // Index 4 is left out because its row was not touched. The others must all become the same
    // default: a rectangle from (50, 50) to (100, 100) with 3, 25, 100 and function 0, whatever
    // numbers could still be read from the row.
    for (const int i : {0, 1, 2, 3, 5, 6, 7}) {
        SCOPED_TRACE(i);
        const int x = CammerSingleton::slot(1, i);
        EXPECT_EQ(b->shapeKind[x], 1);
        EXPECT_EQ(b->rects[x].rect, QRect(QPoint(50, 50), QPoint(100, 100)));
        EXPECT_EQ(b->minWH[x], 3);
        EXPECT_EQ(b->sensitivity[x], 25);
        EXPECT_EQ(b->area[x], 100);
        EXPECT_EQ(b->function[x], 0);
        // The default region gets its mask like a stored one.
        EXPECT_FALSE(view->roiMasks[1][i].empty());
    }
    EXPECT_TRUE(logged("ROI1-1")) << "a damaged row is logged";
    EXPECT_TRUE(logged("ROI1-0")) << "so is a missing one";
    // A replaced region keeps its slot, so the count stays 50 and later regions do not move up.
    EXPECT_EQ(b->roiCount[1], 50);
    // Everything else as stored.
    const int x = CammerSingleton::slot(1, 4);
    EXPECT_EQ(b->area[x], a->area[x]);
    EXPECT_EQ(b->roiCount[6], 50);
    // The unreadable word counts as 0 and still takes its place: "1 x 3" gives 1, 0, 3.
    EXPECT_EQ(b->extraWords[6][1], 0);
    EXPECT_EQ(b->extraWords[6][2], 3);
    // Region 49 is the last of a detection, so a match shows that reading went through to the end.
    for (const int d : {0, 2, 3, 7})
        EXPECT_EQ(b->area[CammerSingleton::slot(d, 49)], a->area[CammerSingleton::slot(d, 49)]);
    EXPECT_EQ(row("ROI1-1"), "45 80 5x0 0 1 0 0 50 50 100 100") << "not rewritten until the next save";
}

TEST_F(RegionStoreTest, CoordinatesAndOutputsAreClamped)
{
    setRow("detect0", "4");
    // Both corners lie outside the limits: (1, 2) becomes (3, 3) and (1280, 800) becomes (1277,
    // 797). The sixth number, 9, is the output.
    setRow("ROI0-0", "1 2 3 0 1 9 0 1 2 1280 800");
    // 7864440 is 120 * 65536 + 120, so both radii are 120. The centre (1, 900) moves to (3, 797)
    // and output -1 becomes 0.
    setRow("ROI0-1", "1 2 3 0 4 -1 0 1 900 7864440");
    setRow("ROI0-2", "1 2 3 0 2 3 2 0 0 1279 799 ");
    // Lies exactly on the limits and has to come through unchanged, with its output 3.
    setRow("ROI0-3", "1 2 3 0 1 3 0 3 3 1277 797");
    auto s = newStore();
    s->LoadDatafromFile(view.get());
    EXPECT_EQ(s->rects[0].rect, QRect(QPoint(3, 3), QPoint(1277, 797)));
    const Circle& c = s->circles[1];
    EXPECT_EQ(c.centerX, 3);
    EXPECT_EQ(c.centerY, 797);
    EXPECT_EQ(c.radius, 120) << "radii are not clamped";
    EXPECT_EQ(c.innerRadius, 120);
    EXPECT_EQ(s->polygons[2].points[0], QPoint(3, 3));
    EXPECT_EQ(s->polygons[2].points[1], QPoint(1277, 797));
    EXPECT_EQ(s->outputNo[0], 0) << "9 is no output";
    EXPECT_EQ(s->outputNo[1], 0);
    EXPECT_EQ(s->outputNo[3], 3);
    EXPECT_EQ(s->rects[3].rect, QRect(QPoint(3, 3), QPoint(1277, 797)));
}

TEST_F(RegionStoreTest, ShrinkingADetectionDeletesItsSurplusRows)
{
    auto s = newStore();
    s->roiCount[1] = 5;
    ASSERT_TRUE(s->SaveDatatoFile());
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(row(QStringLiteral("ROI1-%1").arg(i)), "<none>");
    // Going from 5 regions to 2 has to remove rows 2, 3 and 4, or a later load with a larger count
    // would find the old regions again.
    s->roiCount[1] = 2;
    s->area[CammerSingleton::slot(1, 1)] = 777;
    ASSERT_TRUE(s->SaveDatatoFile());
    // The leading zeros are minWH and sensitivity, which this test leaves at their initial values.
    EXPECT_TRUE(row("ROI1-1").startsWith("0 0 777 "));
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(row(QStringLiteral("ROI1-%1").arg(i)), "<none>");
    EXPECT_EQ(rowCount(), 8 + 2);
}

TEST_F(RegionStoreTest, OutputOfARegionPositionIsSharedByAllDetections)
{
    auto s = newStore();
    for (int d = 0; d < 3; ++d)
        s->roiCount[d] = 4;
    s->outputNo[3] = 3; // N4 chosen for region 3 of detection 1
    ASSERT_TRUE(s->SaveDatatoFile());
    // Index 5 is the sixth number of the row, the output; the single entry outputNo[3] is written
    // into the rows of all three detections.
    for (int d = 0; d < 3; ++d)
        EXPECT_EQ(row(QStringLiteral("ROI%1-3").arg(d)).split(' ')[5], "3");
}

TEST_F(RegionStoreTest, AFailedSaveLeavesTheTableAsItWas)
{
    auto a = newStore();
    fillStore(*a);
    ASSERT_TRUE(a->SaveDatatoFile());
    // A save that fails half-way, at the last region of detection 5.
    exec("create trigger refuse before update on cammer2 when new.name = 'ROI5-49' "
         "begin select raise(abort, 'refused'); end");
    // This store is not loaded from the table, so it differs from the saved one in counts, region
    // values and extra words. Whatever part of its save remained would show in the comparison
    // below.
    auto b = newStore();
    b->roiCount[0] = 1; // would delete 49 rows of detection 0
    b->roiCount[2] = 0;
    b->roiCount[5] = 50;
    EXPECT_FALSE(b->SaveDatatoFile());
    EXPECT_TRUE(logged("refused"));
    auto c = newStore();
    // A fresh store reads the table back and is compared with a, the last successful save, so
    // deletions as well as changed rows must have been undone.
    c->LoadDatafromFile(view.get());
    expectSameRegions(*a, *c);
    // The next save, once possible, goes through.
    exec("drop trigger refuse");
    EXPECT_TRUE(b->SaveDatatoFile());
    // Eight detect rows, 1 region of detection 0 and 50 of detection 5; the other counts in b are
    // 0, so their old rows go.
    EXPECT_EQ(rowCount(), 8 + 1 + 50);
}

TEST_F(RegionStoreTest, MissingTableIsLoggedAndLoadsNothing)
{
    // The script's tables do not include one for camera 9, so neither loading nor saving finds
    // cammer9. The load leaves the counts at 0 and logs the name, and the save reports failure
    // through its return value.
    auto s = newStore(9);
    s->LoadDatafromFile(view.get());
    for (int d = 0; d < 8; ++d)
        EXPECT_EQ(s->roiCount[d], 0);
    EXPECT_TRUE(logged("cammer9"));
    EXPECT_FALSE(s->SaveDatatoFile());
}
