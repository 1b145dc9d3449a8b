// Child process of the crash-safety test: saves parameter records into a
// PARAM.db until the test kills it.
//   param_save_child <PARAM.db> pause   saves sample 2, stops half-way through
//                                       the rows (prints "mid") and waits
//   param_save_child <PARAM.db> loop    saves samples 1 and 2 in turn for ever,
//                                       printing "saved" after each
#include "startup/Globals.h"
#include "startup/WizardParaRows.h"
#include "tests/startup/ParamTestRecords.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
    db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        return 3;
    QSqlQuery query(db);
    const WizardPara first = sampleRecord(1, 0);
    const WizardPara second = sampleRecord(2, 1);
    gLan = 1;

    if (std::strcmp(argv[2], "pause") == 0) {
        ParamRows::saveAll(second, query, [](int row) {
            if (row == 10) {
                std::puts("mid");
                std::fflush(stdout);
                for (;;)
                    pause();
            }
        });
        return 4;
    }
    for (unsigned n = 0;; ++n) {
        if (!ParamRows::saveAll(n % 2 ? first : second, query))
            return 5;
        std::puts("saved");
        std::fflush(stdout);
    }
}
