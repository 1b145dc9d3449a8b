// Saving and loading the parameter record on real SQLite files: both run on
// the GUI thread and must stay far below 100 ms.

#include "startup/DefaultDatabases.h"
#include "startup/TextTable.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"

#include <QApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A scratch installation in a temporary folder: both databases are written there, opened as "dbIn"
// and "dbT", and given to win as queries. Members are destroyed in reverse order, so win goes
// before dir, which removes the folder last.
struct Install {
    Install()
    {
        // Relative file names used during the benchmark now resolve inside the temporary folder.
        QDir::setCurrent(dir.path());
        DefaultDatabases::writeParamDb(dir.filePath(QStringLiteral("PARAM.db")));
        DefaultDatabases::writeSnDb(dir.filePath(QStringLiteral("SN.db")));
        for (auto [name, file] : {std::pair{"dbIn", "PARAM.db"}, std::pair{"dbT", "SN.db"}}) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(name));
            db.setDatabaseName(dir.filePath(QLatin1String(file)));
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
            db.open();
        }
        win.paramQuery = QSqlQuery(QSqlDatabase::database(QStringLiteral("dbIn")));
        win.serialQuery = QSqlQuery(QSqlDatabase::database(QStringLiteral("dbT")));
    }
    ~Install()
    {
        // The queries let go of their connections first; removeDatabase() warns that a connection
        // is still in use while a query holds it.
        win.paramQuery = QSqlQuery();
        win.serialQuery = QSqlQuery();
        for (const char* name : {"dbIn", "dbT"}) {
            // False fetches the connection without reopening it. The handle is a temporary that is
            // gone after this statement, so none is left when the connection is removed.
            QSqlDatabase::database(QLatin1String(name), false).close();
            QSqlDatabase::removeDatabase(QLatin1String(name));
        }
    }
    QTemporaryDir dir;
    ViZiDorivoBase win;
};

void BM_SaveDatatoFile(benchmark::State& state)
{
    Install install;
    WizardPara w;
    w.LoadDatafromFile();
    for (auto _ : state) {
        // The value changes on each pass, so no save repeats the record before it.
        ++w.p(56);
        if (!w.SaveDatatoFile())
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveDatatoFile)->Unit(benchmark::kMillisecond);

void BM_LoadDatafromFile(benchmark::State& state)
{
    Install install;
    for (auto _ : state) {
        WizardPara w;
        benchmark::DoNotOptimize(w.LoadDatafromFile());
    }
}
BENCHMARK(BM_LoadDatafromFile)->Unit(benchmark::kMillisecond);

void BM_FillTextTable(benchmark::State& state)
{
    for (auto _ : state)
        fillTextTable();
}
BENCHMARK(BM_FillTextTable)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
