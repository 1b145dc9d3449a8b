// A process killed in the middle of saving the parameter record leaves
// PARAM.db holding the old record or the new one, never a mix of the two.

#include "tests/startup/ParamTestSupport.h"

#include "startup/DefaultDatabases.h"
#include "startup/Globals.h"
#include "startup/WizardParaRows.h"

#include "tests/support/ChildProcess.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <unistd.h>

namespace {

// The save child on one parameter database, in one mode ("pause", "loop").
ChildProcess saveChild(const QString& db, const char* mode)
{
    return ChildProcess({QByteArrayLiteral(PARAM_SAVE_CHILD), QFile::encodeName(db), QByteArray(mode)});
}

} // namespace

class ParamCrash : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DefaultDatabases::writeParamDb(db()));
        gLan = 1;
        first = sampleRecord(1, 0);
        second = sampleRecord(2, 1);
        gLan = 1;
        firstRows = rowTextsOf(first);
        secondRows = rowTextsOf(second);
        ASSERT_NE(firstRows, secondRows);
        for (const QString& name : firstRows.keys())
            ASSERT_NE(firstRows.value(name), secondRows.value(name)) << name.toStdString();
        saveFirst();
    }

    QString db() const { return dir.file(QStringLiteral("PARAM.db")); }

    void saveFirst()
    {
        {
            QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("parent"));
            c.setDatabaseName(db());
            ASSERT_TRUE(c.open());
            QSqlQuery q(c);
            ASSERT_TRUE(ParamRows::saveAll(first, q));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("parent"));
        ASSERT_EQ(readRows(db()), firstRows);
    }

    ScopedInstallDir dir;
    WizardPara first, second;
    QMap<QString, QString> firstRows, secondRows;
};

TEST_F(ParamCrash, KilledHalfWayThroughTheRowsLeavesTheOldRecord)
{
    ChildProcess child = saveChild(db(), "pause");
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.readLine(), "mid");
    child.killNow();
    EXPECT_EQ(readRows(db()), firstRows);
}

TEST_F(ParamCrash, KilledAtAnyMomentLeavesOneWholeRecord)
{
    // The kill falls a varying time after a finished save, so that it lands
    // in the row updates, the commit or between two saves.
    const int delaysUs[] = {0, 50, 100, 200, 300, 500, 700, 1000, 1500, 2000, 3000, 5000};
    int round = 0;
    for (int delay : delaysUs) {
        ChildProcess child = saveChild(db(), "loop");
        ASSERT_TRUE(child.started());
        for (int i = 0; i < 2 + round % 3; ++i)
            ASSERT_EQ(child.readLine(), "saved");
        usleep(useconds_t(delay));
        child.killNow();
        const auto rows = readRows(db());
        EXPECT_TRUE(rows == firstRows || rows == secondRows) << "killed " << delay << " us after a save";
        ++round;
    }
}
