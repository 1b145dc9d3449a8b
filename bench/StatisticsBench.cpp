// What counting a result costs the GUI thread: Add followed by the save of
// every row (8 cameras x 4 detection steps, 45 rows), and one evaluation of
// 8 cameras (8 results, then the save), in a temporary installation folder
// on disk. Baseline in the same run: the plain algorithm, in which each
// result rewrites every row with one statement and one commit per row, the
// text of each statement built by hand, in the default rollback journal.
// Each benchmark reports the median and the 99th percentile of its
// iterations (p50_us, p99_us).

#include "platform/Clock.h"
#include "records/ResStatisticsParam.h"
#include "startup/DefaultDatabases.h"
#include "startup/Globals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// A temporary installation folder (under the build folder, so on disk)
// with the empty template.
class Install {
public:
    Install() : dir_(QDir::currentPath() + QStringLiteral("/statistics-bench-XXXXXX"))
    {
        previous_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        DefaultDatabases::writeResStatisticsNullDb(QStringLiteral("ResStatisticsNULL.db"));
        QDir().mkpath(QStringLiteral("ResStatistics"));
        numCamera = 8;
        gDNum = 4;
    }
    ~Install() { QDir::setCurrent(previous_); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Times each iteration and reports median and p99 in microseconds.
class Percentiles {
public:
    void start() { t0_ = std::chrono::steady_clock::now(); }
    void stop()
    {
        samples_.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0_).count());
    }
    void report(benchmark::State& state)
    {
        if (samples_.empty())
            return;
        std::sort(samples_.begin(), samples_.end());
        const auto at = [&](double q) { return samples_[std::min(samples_.size() - 1, size_t(q * samples_.size()))]; };
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
    }

private:
    std::chrono::steady_clock::time_point t0_;
    std::vector<double> samples_;
};

// ---- the baseline: one statement and one commit per row ----------------------

struct PlainCounts {
    int ok[9][9][24] = {};
    int ng[9][9][24] = {};
};

void plainSaveRow(QSqlQuery& query, const PlainCounts& counts, int c, int d)
{
    QString sql = QStringLiteral("update resstatistics set value1 = '");
    for (int h = 0; h < 24; ++h)
        sql += QStringLiteral("%1 ").arg(counts.ok[c][d][h]);
    sql += QStringLiteral("',");
    sql += QStringLiteral("value2 = '");
    for (int h = 0; h < 24; ++h)
        sql += QStringLiteral("%1 ").arg(counts.ng[c][d][h]);
    sql += QStringLiteral("' where name ='C%1_D%2'").arg(c).arg(d);
    query.exec(sql);
}

void plainSave(QSqlQuery& query, const PlainCounts& counts)
{
    for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 8}) {
        for (int d = 0; d < 4; ++d)
            plainSaveRow(query, counts, c, d);
        plainSaveRow(query, counts, c, 8);
    }
}

void plainAdd(QSqlQuery& query, PlainCounts& counts, int hour, bool ok, int camera, int detection)
{
    (ok ? counts.ok : counts.ng)[camera][detection][hour] += 1;
    plainSave(query, counts);
}

template <typename Body>
void runPlain(benchmark::State& state, Body body)
{
    Install install;
    QFile::copy(QStringLiteral("ResStatisticsNULL.db"), QStringLiteral("ResStatistics.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
        db.setDatabaseName(QStringLiteral("ResStatistics.db"));
        db.open();
        QSqlQuery query(db);
        PlainCounts counts;
        Percentiles p;
        int n = 0;
        for (auto _ : state) {
            p.start();
            body(query, counts, n++);
            p.stop();
        }
        p.report(state);
        query = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plain"));
}

template <typename Body>
void runStore(benchmark::State& state, Body body)
{
    Install install;
    {
        ResStatisticsParam store;
        Percentiles p;
        int n = 0;
        for (auto _ : state) {
            p.start();
            body(store, n++);
            p.stop();
        }
        p.report(state);
    }
}

void BM_AddAndSave_Plain(benchmark::State& state)
{
    runPlain(state, [](QSqlQuery& q, PlainCounts& counts, int n) { plainAdd(q, counts, 10, n % 3 != 0, n % 8, n % 4); });
}
BENCHMARK(BM_AddAndSave_Plain)->Unit(benchmark::kMicrosecond)->Iterations(60);

void BM_AddAndSave(benchmark::State& state)
{
    runStore(state, [](ResStatisticsParam& store, int n) {
        store.Add(10, n % 3 != 0, n % 8, n % 4);
        store.save();
    });
}
BENCHMARK(BM_AddAndSave)->Unit(benchmark::kMicrosecond)->Iterations(300);

// One evaluation: a result of each of the 8 cameras.
void BM_Evaluation8Cameras_Plain(benchmark::State& state)
{
    runPlain(state, [](QSqlQuery& q, PlainCounts& counts, int n) {
        for (int c = 0; c < 8; ++c)
            plainAdd(q, counts, 10, (n + c) % 3 != 0, c, n % 4);
    });
}
BENCHMARK(BM_Evaluation8Cameras_Plain)->Unit(benchmark::kMicrosecond)->Iterations(10);

void BM_Evaluation8Cameras(benchmark::State& state)
{
    runStore(state, [](ResStatisticsParam& store, int n) {
        for (int c = 0; c < 8; ++c)
            store.Add(10, (n + c) % 3 != 0, c, n % 4);
        QCoreApplication::processEvents();   // the save of the pass
    });
}
BENCHMARK(BM_Evaluation8Cameras)->Unit(benchmark::kMicrosecond)->Iterations(100);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The statistics day does not end during the run.
    Clock::install(std::make_unique<ManualClock>(QDateTime(QDate(2026, 3, 10), QTime(10, 0))));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
