// record_writer_child <installation folder>: writes operation-record lines
// into RECORD.db without end, each as the window writes its lines
// (OperationRecord::writeLines), archiving the day every 40 lines, and
// prints the number of each line once it is stored. The power-loss test
// kills it.
//
// record_writer_child <installation folder> hold: holds RECORD.db in an
// exclusive transaction (no other connection reads or writes it), prints
// "held", and once a file "release-hold" lies in the folder ends the
// transaction, prints "released" and ends. A test may kill it before.

#include "mainwindow/DatabaseArchive.h"
#include "mainwindow/OperationRecord.h"
#include "mainwindow/StartupDatabases.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <cstdio>
#include <cstring>

namespace {

int hold()
{
    QSqlDatabase db = StartupDatabases::open(QStringLiteral("dbRecord"), QStringLiteral("RECORD.db"));
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN EXCLUSIVE")))
        return 1;
    std::printf("held\n");
    std::fflush(stdout);
    while (!QFileInfo::exists(QStringLiteral("release-hold")))
        QThread::msleep(10);
    if (!q.exec(QStringLiteral("COMMIT")))
        return 1;
    std::printf("released\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if ((argc != 2 && argc != 3) || !QDir::setCurrent(QString::fromLocal8Bit(argv[1])))
        return 2;
    if (argc == 3)
        return std::strcmp(argv[2], "hold") == 0 ? hold() : 2;
    QSqlDatabase db = StartupDatabases::open(QStringLiteral("dbRecord"), QStringLiteral("RECORD.db"));
    for (int line = 1;; ++line) {
        if (!db.isOpen())
            db = StartupDatabases::open(QStringLiteral("dbRecord"), QStringLiteral("RECORD.db"));
        const OperationRecord::Line written{QStringLiteral("10.00.00"), QStringLiteral("Unlogged"),
                                            QStringLiteral("line %1").arg(line)};
        if (OperationRecord::writeLines(db, {written}, -1).kind != OperationRecord::Outcome::Written)
            return 1;
        std::printf("%d\n", line);
        std::fflush(stdout);
        if (line % 40 == 0) {
            db.close();
            const QString day = QStringLiteral("2026-01-%1").arg(line / 40, 2, 10, QLatin1Char('0'));
            if (!DatabaseArchive::rotate(QStringLiteral("RECORD.db"), QStringLiteral("RECORDNULL.db"),
                                         QStringLiteral("./RECORD"), day).ok)
                return 1;
        }
    }
}
