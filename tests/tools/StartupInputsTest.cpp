// Bad start-up inputs over the monitor's real start in a temporary demo
// installation, with the IO board emulator on a pseudo-terminal: each case
// starts or stops as it should, says why in its log, and the clamp terminal
// at the board is the one the installation's own polarity gives.

#include "tests/support/ScopedInstallDir.h"
#include "tools/DemoLayout.h"
#include "tools/board/BoardEmulator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Output polarities of an installation wired the other way round
// (parameters 92..95, row system7 positions 5, 6, 7 and 9).
const char kInvertedSystem7[] = "0 0 0 0 1 1 1 0 1 0 0 0 0 0 0 0 0 0 0 0";

bool setSysparam(const QString& db, const QString& name, const QVariant& value)
{
    bool ok = false;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("case"));
        d.setDatabaseName(db);
        if (d.open()) {
            QSqlQuery q(d);
            ok = q.prepare(QStringLiteral("update sysparam set value = ? where name = ?"));
            q.addBindValue(value);
            q.addBindValue(name);
            ok = ok && q.exec() && q.numRowsAffected() == 1;
        }
        d.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("case"));
    return ok;
}

struct StartCase {
    const char* name;
    std::function<bool(ScopedInstallDir&)> spoil;  // false: the case could not be set up
    bool starts;                                    // the monitor comes up
    const char* logged;                             // a line of its log (or stderr when it stops)
};

std::ostream& operator<<(std::ostream& os, const StartCase& c) { return os << c.name; }

bool writeRow(ScopedInstallDir& d, const char* row, const QVariant& value)
{
    return setSysparam(d.file(QStringLiteral("PARAM.db")), QLatin1String(row), value);
}

bool spoilDatabase(ScopedInstallDir& d, const char* file, bool truncate)
{
    const QByteArray bytes = d.read(QLatin1String(file));
    return d.write(QLatin1String(file), truncate ? bytes.left(bytes.size() / 2) : QByteArray("this is no database\n"));
}

class StartupInputs : public ::testing::TestWithParam<StartCase> {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(board.start(&error)) << error;
        // The monitor's peers on loopback: a listener of this test that never
        // answers stands in for the helper and its time service, and the
        // register server takes any free port, so that no program that
        // listens on the demo's ports is reached.
        ASSERT_TRUE(silentPeer.listen(QHostAddress::LocalHost, 0));
        DemoLayout::Ports ports;
        ports.helper = silentPeer.serverPort();
        ports.time = silentPeer.serverPort();
        ports.modbus = DemoLayout::Ports::kAnyPort;
        QString why;
        ASSERT_TRUE(DemoLayout::write(dir.path(), nullptr, &why, QStringLiteral("./dev/ttyEMU0"), ports))
            << why.toStdString();
        ASSERT_TRUE(board.createLink(QFile::encodeName(dir.file(QStringLiteral("dev/ttyEMU0"))).toStdString(), &error))
            << error;
        // Inverted output wiring, in the settings and in their factory copy.
        ASSERT_TRUE(writeRow(dir, "system7", QString::fromLatin1(kInvertedSystem7)));
        ASSERT_TRUE(setSysparam(dir.file(QStringLiteral("paraGroup/default/PARAM.db")), QStringLiteral("system7"),
                                QString::fromLatin1(kInvertedSystem7)));
    }
    void TearDown() override { board.stop(); }

    // Runs the monitor's start in the installation; false when it did not end in time.
    bool runMonitor()
    {
        QProcess child;
        child.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MOULDMON_DRY_RUN"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(MONITOR_START_CHILD), {QStringLiteral("2000")});
        // Bounds that only catch a hang.
        if (!child.waitForStarted(60000))
            return false;
        const bool ended = child.waitForFinished(120000);
        if (!ended) {
            child.kill();
            child.waitForFinished(2000);
        }
        exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        stderrText = QString::fromLocal8Bit(child.readAllStandardError());
        return ended;
    }

    QString logText() const
    {
        QString all;
        const QDir logs(dir.file(QStringLiteral("cnt_net/workspace/log")));
        for (const QString& name : logs.entryList(QDir::Files))
            all += QString::fromUtf8(dir.read(QStringLiteral("cnt_net/workspace/log/") + name));
        return all;
    }

    ScopedInstallDir dir;
    BoardEmulator board;
    QTcpServer silentPeer;
    int exitCode = -1;
    QString stderrText;
};

} // namespace

TEST_P(StartupInputs, StartsOrStopsWithItsReasonAndTheSafeClampWord)
{
    const StartCase& c = GetParam();
    ASSERT_TRUE(c.spoil(dir)) << "case set-up";
    ASSERT_TRUE(runMonitor()) << "the start did not end within 90 s";
    const QString log = logText();
    if (!c.starts) {
        EXPECT_EQ(exitCode, 2) << stderrText.toStdString();
        EXPECT_TRUE(stderrText.contains(QLatin1String(c.logged))) << stderrText.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String(c.logged))) << "the reason is in the log files too";
        EXPECT_EQ(board.commandCount(1) + board.commandCount(2), 0) << "no device was opened";
        return;
    }
    EXPECT_EQ(exitCode, 0) << stderrText.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String(c.logged))) << log.right(4000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("start-up: ready"))) << log.right(4000).toStdString();
    ASSERT_GT(board.commandCount(1), 0) << "the monitor drove the board";
    // The monitor starts with the clamp held until its own mould check has
    // passed, and at rest (inputs low) after that pass it does not hold it.
    // With the inverted wiring the held terminal is low and the released one
    // high, exactly as with intact settings; a polarity read as 0 would turn
    // the interlock's meaning round.
    const auto words = board.command1History();
    EXPECT_EQ(words.front().value & 0x1, 0) << "first output word " << words.front().value;
    if (log.contains(QStringLiteral("MOULD CHECK PASSED")))
        EXPECT_EQ(board.outputs() & 0x1, 1) << "output word " << board.outputs();
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartupInputs,
    ::testing::Values(
        StartCase{"Intact", [](ScopedInstallDir&) { return true; }, true, "start-up: ready"},
        StartCase{"PlatformJsonInvalid",
                  [](ScopedInstallDir& d) { return d.write(QStringLiteral("platform.json"), "{ \"serialDevicePattern\": "); },
                  false, "platform.json cannot be read or is no JSON object"},
        StartCase{"PlatformJsonUnreadable",
                  [](ScopedInstallDir& d) {
                      return QFile::remove(d.file(QStringLiteral("platform.json")))
                             && QDir().mkpath(d.file(QStringLiteral("platform.json")));
                  },
                  false, "platform.json cannot be read or is no JSON object"},
        StartCase{"PlatformJsonMissing",
                  [](ScopedInstallDir& d) { return QFile::remove(d.file(QStringLiteral("platform.json"))); }, false,
                  "serialDevicePattern = /dev/ttyS%1"},
        StartCase{"SerialDeviceOutside",
                  [](ScopedInstallDir& d) {
                      return d.write(QStringLiteral("platform.json"), "{\"serialDevicePattern\": \"/dev/ttyS%1\"}");
                  },
                  false, "must lie inside the installation folder"},
        StartCase{"PolarityRowEmpty", [](ScopedInstallDir& d) { return writeRow(d, "system7", QString("")); }, true,
                  "sysparam row 'system7' cannot be read; it is taken from the factory copy"},
        StartCase{"PolarityRowShort", [](ScopedInstallDir& d) { return writeRow(d, "system7", QString("0 0 0 0")); },
                  true, "sysparam row 'system7' cannot be read; it is taken from the factory copy"},
        StartCase{"PolarityRowNonNumeric",
                  [](ScopedInstallDir& d) { return writeRow(d, "system7", QString("0 0 0 0 one 1 1 0 1")); }, true,
                  "sysparam row 'system7' cannot be read; it is taken from the factory copy"},
        StartCase{"PolarityRowHuge",
                  [](ScopedInstallDir& d) { return writeRow(d, "system7", QString("0 ").repeated(200000)); }, true,
                  "sysparam row 'system7' cannot be read; it is taken from the factory copy"},
        StartCase{"PolarityRowNull",
                  [](ScopedInstallDir& d) { return writeRow(d, "system7", QVariant(QVariant::String)); }, true,
                  "sysparam row 'system7' cannot be read; it is taken from the factory copy"},
        StartCase{"ModeRowEmpty", [](ScopedInstallDir& d) { return writeRow(d, "system1", QString("")); }, true,
                  "sysparam row 'system1' cannot be read; it is taken from the factory copy"},
        StartCase{"ParamDbTruncated", [](ScopedInstallDir& d) { return spoilDatabase(d, "PARAM.db", true); }, true,
                  "PARAM.db is missing or unusable; it is restored from"},
        StartCase{"ParamDbReplacedByText", [](ScopedInstallDir& d) { return spoilDatabase(d, "PARAM.db", false); },
                  true, "PARAM.db is missing or unusable; it is restored from"},
        StartCase{"SerialDbReplacedByText", [](ScopedInstallDir& d) { return spoilDatabase(d, "SN.db", false); }, true,
                  "SN.db is missing or unusable; it is restored from"},
        StartCase{"ImagesMissing",
                  [](ScopedInstallDir& d) { return QDir(d.file(QStringLiteral("images"))).removeRecursively(); }, true,
                  "picture missing or unreadable: ./images/background.png"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });
