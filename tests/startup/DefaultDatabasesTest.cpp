// The factory databases built from the checked-in SQL text.

#include "tests/startup/ParamTestSupport.h"

#include "startup/DefaultDatabases.h"
#include "startup/Globals.h"
#include "startup/WizardParaRows.h"
#include "tests/support/StoreFiles.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

TEST_F(ParamDbTest, FactoryParamDbHoldsTheRowsAndLoadsWithoutRepair)
{
    const auto rows = readRows(param());
    ASSERT_EQ(rows.size(), 21);
    for (const ParamRows::Row& r : ParamRows::saveOrder()) {
        const QString name = QLatin1String(r.name);
        ASSERT_TRUE(rows.contains(name)) << r.name;
        if (r.isPassword())
            continue;
        const QStringList numbers = rows.value(name).split(QLatin1Char(' '));
        EXPECT_EQ(numbers.size(), int(r.positions.size())) << r.name;
    }

    MessageCapture log;
    WizardPara w = loaded();
    EXPECT_TRUE(log.warnings().isEmpty()) << log.warnings().join(QLatin1Char('\n')).toStdString();
    // Saving what was loaded writes back exactly the factory texts: no value was repaired.
    ASSERT_TRUE(w.SaveDatatoFile());
    EXPECT_EQ(readRows(param()), rows);

    // A standard machine, English, both detections on, password protection off.
    EXPECT_EQ(w.p(170), 0);
    EXPECT_EQ(gLan, 1);
    EXPECT_EQ(gDNum, 2);
    EXPECT_EQ(w.p(102), 1);
    EXPECT_EQ(w.p(103), 1);
    EXPECT_EQ(w.p(114), 0);
    EXPECT_EQ(w.passwordText(), QString());
}

TEST_F(ParamDbTest, FactorySnDbBindsNoCamera)
{
    const auto rows = readRows(sn());
    ASSERT_EQ(rows.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rows.value(QStringLiteral("serialNB%1").arg(i)), QStringLiteral("0"));
    EXPECT_EQ(loaded().p(117), 0);
}

TEST(DefaultDatabases, RecordNullDbIsAnEmptyRecordTable)
{
    ScopedInstallDir dir;
    const QString path = dir.file(QStringLiteral("RECORDNULL.db"));
    ASSERT_TRUE(DefaultDatabases::writeRecordNullDb(path));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rec"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        const QSqlRecord rec = db.record(QStringLiteral("RECORD"));
        ASSERT_EQ(rec.count(), 3);
        EXPECT_EQ(rec.fieldName(0), QStringLiteral("recordtime"));
        EXPECT_EQ(rec.fieldName(1), QStringLiteral("recordpassword"));
        EXPECT_EQ(rec.fieldName(2), QStringLiteral("remarks"));
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from RECORD")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rec"));
}

TEST(DefaultDatabases, ReplacesAnExistingFileAndCreatesFolders)
{
    ScopedInstallDir dir;
    const QString path = dir.file(QStringLiteral("paraGroup/default/PARAM.db"));
    ASSERT_TRUE(DefaultDatabases::writeParamDb(path));
    ASSERT_TRUE(execOn(path, QStringLiteral("update sysparam set value = 'x' where name = 'sharp'")));
    ASSERT_TRUE(DefaultDatabases::writeParamDb(path));
    EXPECT_EQ(readRows(path).value(QStringLiteral("sharp")), QStringLiteral("0 0 0 0"));
    EXPECT_EQ(QDir(dir.file(QStringLiteral("paraGroup/default"))).entryList(QDir::Files),
              QStringList{QStringLiteral("PARAM.db")});
}

TEST(DefaultDatabases, UnwritablePlaceFailsAndLeavesNoFile)
{
    ScopedInstallDir dir;
    ASSERT_TRUE(dir.write(QStringLiteral("blocker"), "a file, not a folder"));
    MessageCapture log;
    EXPECT_FALSE(DefaultDatabases::writeSnDb(dir.file(QStringLiteral("blocker/SN.db"))));
    EXPECT_FALSE(log.warnings().isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("blocker")});
}

// A copy that a cut left beside a database (any process's, of this version
// or of the earlier one) goes when the database is written again, with the
// files SQLite kept beside it, and so does a journal of the missing database
// itself, which would enter the new one; files that only look alike, and an
// operator's copies, stay.
TEST(DefaultDatabases, AWriteRemovesTheCopiesACutLeftBesideIt)
{
    ScopedInstallDir dir;
    const QString path = dir.file(QStringLiteral("SN.db"));
    const QStringList left = {QStringLiteral("SN.db.~mm-tmp-a1B2c3"), QStringLiteral("SN.db.~mm-tmp-a1B2c3-journal"),
                              QStringLiteral("SN.db.~mm-tmp-Zz9yX8-wal"), QStringLiteral("SN.db.~mm-tmp-Zz9yX8-shm"),
                              QStringLiteral("SN.db.tmp-4242-0"), QStringLiteral("SN.db.tmp-4242-0-journal"),
                              QStringLiteral("SN.db.tmp-7-13"), QStringLiteral("SN.db-journal")};
    const QStringList kept = {QStringLiteral("SN.db.tmp-x-1"), QStringLiteral("PARAM.db.tmp-4242-0"),
                              QStringLiteral("SN.db.tmp-4242-0.keep"), QStringLiteral("SN.db.~mm-tmp-a1B2c3-journal2"),
                              QStringLiteral("SN.db.backup"), QStringLiteral("SN.db.240315"),
                              QStringLiteral("SN.db.backup-journal")};
    for (const QString& name : left + kept) {
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half a database");
    }
    ASSERT_TRUE(DefaultDatabases::writeSnDb(path));
    for (const QString& name : left)
        EXPECT_FALSE(QFile::exists(dir.file(name))) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFile::exists(dir.file(name))) << name.toStdString();
}

// A database replaced while a hot journal of its own lies beside it (a
// writer of it was killed half-way): the journal is rolled back into the old
// file before the new one takes the name, so the new one opens whole, with
// nothing of the old file's pages, and nothing is left beside it.
TEST(DefaultDatabases, AWriteOverADatabaseWithAHotJournalTakesNothingOfIt)
{
    ScopedInstallDir dir;
    const QString path = dir.file(QStringLiteral("SN.db"));
    ASSERT_TRUE(StoreFiles::writeWithHotJournal(path));
    ASSERT_TRUE(QFile::exists(path + QStringLiteral("-journal")));

    ASSERT_TRUE(DefaultDatabases::writeSnDb(path));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));
    EXPECT_EQ(StoreFiles::column(path, QStringLiteral("select name from sqlite_master where type = 'table'")),
              QStringList{QStringLiteral("sysparam")});
    EXPECT_EQ(StoreFiles::column(path, QStringLiteral("select count(*) from sysparam")), QStringList{QStringLiteral("8")});
}
