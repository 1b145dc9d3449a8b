// A process killed in the middle of saving the parameter record leaves
// PARAM.db holding the old record or the new one, never a mix of the two.

#include "tests/startup/ParamTestSupport.h"

#include "startup/DefaultDatabases.h"
#include "startup/Globals.h"
#include "startup/WizardParaRows.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The child, its standard output on a pipe.
class SaveChild {
public:
    SaveChild(const QString& db, const char* mode)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const QByteArray path = QByteArrayLiteral(PARAM_SAVE_CHILD);
        const QByteArray dbArg = QFile::encodeName(db);
        char* argv[] = {const_cast<char*>(path.constData()), const_cast<char*>(dbArg.constData()),
                        const_cast<char*>(mode), nullptr};
        if (posix_spawn(&pid_, path.constData(), &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~SaveChild()
    {
        kill9();
        if (out_ >= 0)
            close(out_);
    }
    bool started() const { return pid_ > 0; }

    // The next line the child printed, "" after 20 s or at its end.
    std::string readLine()
    {
        std::string line;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            char c;
            if (read(out_, &c, 1) != 1)
                return line;
            if (c == '\n')
                return line;
            line += c;
        }
        return line;
    }

    void kill9()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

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
    SaveChild child(db(), "pause");
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.readLine(), "mid");
    child.kill9();
    EXPECT_EQ(readRows(db()), firstRows);
}

TEST_F(ParamCrash, KilledAtAnyMomentLeavesOneWholeRecord)
{
    // The kill falls a varying time after a finished save, so that it lands
    // in the row updates, the commit or between two saves.
    const int delaysUs[] = {0, 50, 100, 200, 300, 500, 700, 1000, 1500, 2000, 3000, 5000};
    int round = 0;
    for (int delay : delaysUs) {
        SaveChild child(db(), "loop");
        ASSERT_TRUE(child.started());
        for (int i = 0; i < 2 + round % 3; ++i)
            ASSERT_EQ(child.readLine(), "saved");
        usleep(useconds_t(delay));
        child.kill9();
        const auto rows = readRows(db());
        EXPECT_TRUE(rows == firstRows || rows == secondRows) << "killed " << delay << " us after a save";
        ++round;
    }
}
