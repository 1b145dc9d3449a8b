#include "tests/mainwindow/MainWindowTestSupport.h"

#include "mainwindow/MainWindowParts.h"
#include "mainwindow/StartupDatabases.h"
#include "platform/PlatformPaths.h"
#include "startup/Globals.h"
#include "startup/TextTable.h"
#include "startup/WizardPara.h"
#include "startup/WizardParaRows.h"
#include "tests/mainwindow/MainWindowGlobals.h"
#include "tools/DemoDatabases.h"

#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>

const char* const kCameraQuestion = "eliminate the SN";

namespace {

// Read by the handler on whichever thread logs.
std::atomic<QStringList*> gEvents{nullptr};
std::atomic<QtMessageHandler> gPreviousHandler{nullptr};

// "start-up: <step>" lines become "step: <step>" events; everything is
// passed on.
void captureSteps(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Null outside a test's SetUp and TearDown; messages are then only passed on.
    QStringList* events = gEvents.load();
    // The prefix is 10 characters long, so "start-up: fonts" is stored as "step: fonts".
    if (events && message.startsWith(QLatin1String("start-up: ")))
        *events << QStringLiteral("step: ") + message.mid(10);
    if (const QtMessageHandler previous = gPreviousHandler.load())
        previous(type, context, message);
}

} // namespace

SystemResult TracingPort::run(const SystemAction& action)
{
    *events_ << QStringLiteral("action: ") + action.describe();
    return RecordingSystemPort::run(action);
}

void MainWindowTest::SetUp()
{
    dir = std::make_unique<ScopedInstallDir>();
    auto clock = std::make_unique<ManualClock>(QDateTime(QDate(2026, 3, 14), QTime(9, 30)));
    // The raw pointer is taken before the move: the installed clock is owned elsewhere, and the
    // test still has to reach it through clock().
    clock_ = clock.get();
    previousClock_ = Clock::install(std::move(clock));
    auto port = std::make_unique<TracingPort>(&events);
    port_ = port.get();
    SystemPort::install(std::move(port));
    // The backlight is switched on at every start.
    port_->allow(QStringLiteral("re:shell: echo 0 > .*bl_power"));

    auto boxes = std::make_unique<ScriptedBoxResponder>();
    boxes_ = boxes.get();
    // A prompt without a scripted answer fails the test and is kept in `prompts`.
    boxes_->onUnexpected = [this](const QString& message) {
        prompts << message;
        ADD_FAILURE() << "unexpected prompt: " << message.toStdString();
    };
    BoxResponder::install(std::move(boxes));

    // Set ahead of the handler, so the first line captured already has a list to go to.
    gEvents = &events;
    gPreviousHandler = qInstallMessageHandler(captureSteps);

    // Created once and kept: neither TearDown nor releaseMainWindowGlobals() frees the two
    // mutexes, so later tests find them in place.
    if (!pMutexIO)
        pMutexIO = new PriorityMutex;
    if (!pMutexSaveFail)
        pMutexSaveFail = new QMutex;
    fillTextTable();
    gLan = 1;
    PlatformPaths& paths = PlatformPaths::instance();
    paths.set(QStringLiteral("serialDevicePattern"), dir->file(QStringLiteral("dev/ttyS%1")));
    paths.set(QStringLiteral("backlightPower"), dir->file(QStringLiteral("sys/bl_power")));
    paths.set(QStringLiteral("absoluteInstallDir"), dir->path());
    MainWindowParts::installed() = MainWindowParts();
    layOutInstallation();
}

void MainWindowTest::TearDown()
{
    // The window goes first, while the clock, the box answers and the log capture it was started
    // with are still installed.
    stop();
    qInstallMessageHandler(gPreviousHandler.exchange(nullptr));
    gEvents = nullptr;
    BoxResponder::install(nullptr);
    MainWindowParts::installed() = MainWindowParts();
    Clock::install(std::move(previousClock_));
    EXPECT_TRUE(port_->unmetExpectations().isEmpty()) << port_->unmetExpectations().join(", ").toStdString();
    // The folder is let go last, after the window and the globals that worked with its files.
    dir.reset();
}

void MainWindowTest::layOutInstallation()
{
    QStringList written;
    QString error;
    ASSERT_TRUE(DemoDatabases::writeMissing(dir->path(), &written, &error)) << error.toStdString();
}

// A failed ASSERT ends only this function, so the calling test runs on unless it checks for a
// fatal failure itself.
void MainWindowTest::setStoredParameter(int n, int value)
{
    // Only the number in the row that holds parameter n is rewritten: a
    // whole load of the record would also rewrite the globals it sets
    // (gDNum, gLan, gaName...), which a running window's threads read.
    const ParamRows::Row* holder = nullptr;
    int position = -1;
    for (const ParamRows::Row& row : ParamRows::saveOrder()) {
        const auto at = std::find(row.positions.begin(), row.positions.end(), n);
        if (at != row.positions.end()) {
            holder = &row;
            // The place of n in the row's positions is also the place of its number in the stored
            // text: with positions 10, 11, 12 and n = 11 it is 1, and the text "5 6 7" becomes "5
            // 9 7" for the value 9.
            position = int(at - row.positions.begin());
            break;
        }
    }
    ASSERT_NE(holder, nullptr) << "no row holds parameter " << n;
    {
        // The block ends the lives of query and connection handle before removeDatabase(), which
        // must not find the connection in use.
        QSqlDatabase param = StartupDatabases::open(QStringLiteral("edit-param"), QStringLiteral("PARAM.db"));
        QSqlQuery query(param);
        const QString name = QLatin1String(holder->name);
        QString text;
        ASSERT_EQ(ParamRows::selectValue(query, name, &text), ParamRows::Lookup::Found) << holder->name;
        QStringList numbers = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GT(numbers.size(), position) << holder->name;
        numbers[position] = QString::number(value);
        ASSERT_TRUE(query.prepare(QStringLiteral("update sysparam set value = ? where name = ?")));
        query.addBindValue(numbers.join(QLatin1Char(' ')));
        query.addBindValue(name);
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("edit-param"));
}

ViZiDorivo* MainWindowTest::start(bool expectCameraQuestion)
{
    // The answer has to be queued before the window is built, because the question can come up
    // inside its constructor.
    if (expectCameraQuestion)
        boxes_->expect(QStringLiteral("ChooseBox"), 0, QLatin1String(kCameraQuestion));
    window = std::make_unique<ViZiDorivo>();
    // The fixture keeps ownership; the pointer is good until stop().
    return window.get();
}

void MainWindowTest::stop()
{
    // The window is destroyed before the globals it may still use are freed.
    window.reset();
    releaseMainWindowGlobals();
    gisUseSimulateCamera = 0;
}

QStringList MainWindowTest::recordRows(const QString& file)
{
    QStringList rows;
    {
        QSqlDatabase db = StartupDatabases::open(QStringLiteral("rows"), file);
        QSqlQuery q(db);
        // The result is not checked: a query that fails gives an empty list, just like an empty
        // table. The rowid order keeps rows of equal recordtime in a fixed sequence.
        q.exec(QStringLiteral("SELECT recordtime, recordpassword, remarks FROM RECORD ORDER BY rowid"));
        while (q.next())
            rows << QStringLiteral("%1|%2|%3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rows"));
    return rows;
}

bool MainWindowTest::execOn(const QString& file, const QString& sql)
{
    bool ok = false;
    {
        QSqlDatabase db = StartupDatabases::open(QStringLiteral("exec"), file);
        // The temporary query is gone at the end of this statement and the handle at the end of
        // the block, so the connection can be removed.
        ok = QSqlQuery(db).exec(sql);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("exec"));
    return ok;
}
