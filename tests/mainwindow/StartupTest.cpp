// The main window's start-up in a temporary installation folder: the order
// of the steps and of the machine actions between them, the update script,
// the restore rule of the three databases with at most one reboot, and the
// state the window is in once it is built.

#include "tests/mainwindow/MainWindowTestSupport.h"

#include "inspection/DrawROIWidget.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/IOStatusWidget.h"
#include "mainwindow/IndexButton.h"
#include "mainwindow/MainWindowParts.h"
#include "mainwindow/SaveFialImageThread.h"
#include "mainwindow/StartupDatabases.h"
#include "startup/Globals.h"
#include "startup/ParaGroupSwap.h"
#include "startup/WizardPara.h"
#include "tests/support/KillAtCall.h"
#include "tests/support/LogCapture.h"
#include "widgets/ChooseBox.h"
#include "widgets/KitGlobals.h"
#include "widgets/PasswordBox.h"
#include "widgets/WarnBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList only(const QStringList& events, const QString& prefix)
{
    QStringList out;
    for (const QString& e : events)
        if (e.startsWith(prefix))
            out << e.mid(prefix.size());
    return out;
}

// The clamp interlock as the board sees it: output 0 on (polarity applied).
bool clampInterlockOn()
{
    return gpControlIO && ControlPort::outputWordWith(uint32_t(gDataOut), 0, 1) == uint32_t(gDataOut);
}

} // namespace

TEST_F(MainWindowTest, StepsRunInTheOrderOfTheStartUp)
{
    MainWindowParts& parts = MainWindowParts::installed();
    parts.startRegisterServer = [this](ViZiDorivo*) {
        events << QStringLiteral("part: register server");
        return QSharedPointer<TcpServer>();
    };
    parts.createFaceStore = [this] { events << QStringLiteral("part: face store"); };
    parts.startStatistics = [this] { events << QStringLiteral("part: statistics"); };
    parts.createSettingsScreen = [this](ViZiDorivo* w) {
        events << QStringLiteral("part: settings screen");
        return new QWidget(w);
    };

    start();

    const QStringList steps{
        "window", "update script", "register server", "face store", "databases", "parameters",
        "camera discovery", "shared dialogs", "IO link", "camera views", "simulated camera", "screens",
        "picture folders", "cycle timers", "picture buffers", "picture writer", "record rotation",
        "statistics", "detection started", "ready"};
    ASSERT_NE(gpWPara->p(152), 0) << "the factory parameters keep statistics";
    EXPECT_EQ(only(events, QStringLiteral("step: ")), steps);
    // The makers of the higher layers run inside their steps.
    EXPECT_EQ(events.indexOf("part: register server"), events.indexOf("step: register server") + 1);
    EXPECT_EQ(events.indexOf("part: face store"), events.indexOf("step: face store") + 1);
    EXPECT_GT(events.indexOf("part: settings screen"), events.indexOf("step: screens"));
    EXPECT_EQ(events.indexOf("part: statistics"), events.indexOf("step: statistics") + 1);
    // No database needed restoring: no reboot, no copy, no prompt but the camera question.
    EXPECT_EQ(port().count(QStringLiteral("re:exec: .*")), 0) << port().calls().join("\n").toStdString();
    EXPECT_EQ(boxes().remaining(), 0);
}

TEST_F(MainWindowTest, UpdateScriptRunsOnceBeforeTheDatabasesAndIsRemoved)
{
    ASSERT_TRUE(dir->write(QStringLiteral("update.sh"), "#!/bin/sh\n"));
    port().expect(QStringLiteral("exec: ./update.sh"));
    port().expect(QStringLiteral("exec: sync"));

    start();

    const int script = events.indexOf(QStringLiteral("action: exec: ./update.sh"));
    ASSERT_GE(script, 0);
    EXPECT_EQ(events.indexOf(QStringLiteral("step: update script")), script - 1);
    EXPECT_EQ(events.indexOf(QStringLiteral("action: exec: sync")), script + 1);
    EXPECT_LT(script, events.indexOf(QStringLiteral("step: databases")));
    EXPECT_FALSE(QFileInfo::exists(dir->file(QStringLiteral("update.sh"))));
}

// The update script runs once whatever the disk refuses around it, twice at
// most where a cut (or a disk refusing every write from its end on) keeps
// its end from being recorded: a removal that fails once is tried again; one
// that keeps failing leaves the record of a second run, so that the next
// start only removes it; a run that cannot be recorded (the second name
// refused) waits for a start that can record it; a script found with the
// record of its first run (a cut while it ran) runs once more, with that of
// its second run never again; a record left on an earlier file does not keep
// a new script from running. While it runs, the record of that run names
// it: what a cut then leaves.
TEST_F(MainWindowTest, UpdateScriptRunsOnceWhateverTheDiskRefuses)
{
    // The record that names the script (the same file), "" none.
    const auto recordOfTheScript = [this] {
        struct stat script {};
        struct stat record {};
        if (::lstat(QFile::encodeName(dir->file(QStringLiteral("update.sh"))).constData(), &script) != 0)
            return QString();
        for (const char* name : {"update.sh.~mm-ran", "update.sh.~mm-ran-again"}) {
            if (::lstat(QFile::encodeName(dir->file(QLatin1String(name))).constData(), &record) == 0 &&
                record.st_ino == script.st_ino)
                return QString::fromLatin1(name);
        }
        return QString();
    };
    struct Case {
        const char* what;
        const char* kind; // of the calls that fail from the script's run on (else from the start's), "" none
        int error;
        bool atRun;
        const char* recordBefore; // a record that lies beside it, "" none
        bool sameFile;            // the record is the script itself, else another file
        int runsAtFirst;
        bool leftAtFirst;         // the script is there after the first start
        int runs;                 // in three starts
    };
    const Case cases[] = {
        {"its removal fails once", "unlink", EIO, true, "", false, 1, false, 1},
        {"its removal keeps failing", "unlink", EIO, true, "", false, 1, true, 1},
        {"the disk turns read-only as it ran", "*", EROFS, true, "", false, 1, true, 2},
        {"its run cannot be recorded", "link", EROFS, false, "", false, 0, true, 1},
        {"a cut while it ran", "", 0, false, "update.sh.~mm-ran", true, 1, false, 1},
        {"a cut while it ran again", "", 0, false, "update.sh.~mm-ran-again", true, 0, false, 0},
        {"a record of an earlier script", "", 0, false, "update.sh.~mm-ran", false, 1, false, 1},
    };
    const QString script = dir->file(QStringLiteral("update.sh"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(dir->write(QStringLiteral("update.sh"), "#!/bin/sh\n"));
        const QString record = dir->file(QLatin1String(c.recordBefore));
        if (*c.recordBefore && c.sameFile) {
            ASSERT_EQ(::link(QFile::encodeName(script).constData(), QFile::encodeName(record).constData()), 0);
        } else if (*c.recordBefore) {
            ASSERT_TRUE(dir->write(QLatin1String(c.recordBefore), "#!/bin/sh\n"));
        }
        const bool onwards = std::strcmp(c.what, "its removal fails once") != 0;
        int runs = 0;
        for (int n = 0; n < 3; ++n) {
            port().allow(QStringLiteral("exec: ./update.sh"));
            port().allow(QStringLiteral("exec: sync"));
            port().observe([&](const QString& action) {
                if (action == QLatin1String("exec: ./update.sh")) {
                    EXPECT_EQ(recordOfTheScript(), QLatin1String(runs == 0 && !(*c.recordBefore && c.sameFile)
                                                                      ? "update.sh.~mm-ran"
                                                                      : "update.sh.~mm-ran-again"));
                    ++runs;
                    if (n == 0 && c.atRun)
                        failCallArm(c.kind, 1, c.error, onwards);
                }
            });
            if (n == 0 && *c.kind && !c.atRun)
                failCallArm(c.kind, 1, c.error, 1);
            start();
            failCallDisarm();
            port().observe(nullptr);
            stop();
            if (n == 0) {
                EXPECT_EQ(runs, c.runsAtFirst);
                EXPECT_EQ(QFileInfo::exists(script), c.leftAtFirst);
            }
        }
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(QDir(dir->path()).entryList({QStringLiteral("update.sh*")}, QDir::AllEntries | QDir::Hidden), QStringList());
    }
}

// The earlier writer reads numCamera, gDNum and the hand-over slots: it is
// stopped before the new window's first step rewrites any of them.
TEST_F(MainWindowTest, WindowBuiltAgainTakesThePictureWriterOver)
{
    start();
    const QPointer<SaveFialImageThread> first = gpSaveFialImageThread;
    ASSERT_TRUE(first && first->isRunning());
    window.reset();
    // The IO thread and the earlier writer may log meanwhile: the handler
    // reads these on their threads too.
    static std::atomic<bool> writerAtFirstStep;
    static std::atomic<bool> stepSeen;
    static std::atomic<QtMessageHandler> chained;
    stepSeen = false;
    chained = nullptr;
    chained = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.startsWith(QLatin1String("start-up: ")) && !stepSeen) {
            writerAtFirstStep = gpSaveFialImageThread != nullptr;
            stepSeen = true;
        }
        if (const QtMessageHandler next = chained.load())
            next(type, context, text);
    });
    start();
    qInstallMessageHandler(chained.load());
    ASSERT_TRUE(stepSeen);
    EXPECT_FALSE(writerAtFirstStep) << "the earlier writer ran on into the new window's start-up";
    EXPECT_TRUE(first.isNull()) << "the earlier writer still runs beside the new one";
    ASSERT_NE(gpSaveFialImageThread, nullptr);
    EXPECT_TRUE(gpSaveFialImageThread->isRunning());
}

TEST_F(MainWindowTest, StartedWindowHoldsItsSharedObjectsAndTimers)
{
    ViZiDorivo* w = start();

    EXPECT_EQ(static_cast<void*>(gpWin), static_cast<void*>(w));
    ASSERT_NE(gpWPara, nullptr);
    EXPECT_NE(gpWParaBak, nullptr);
    ASSERT_NE(gpControlIO, nullptr);
    ASSERT_NE(gpSaveFialImageThread, nullptr);
    EXPECT_TRUE(gpSaveFialImageThread->isRunning());
    for (QObject* shared : std::initializer_list<QObject*>{gpWarnBox, gpChooseBox, gpPasswordBox})
        ASSERT_TRUE(shared != nullptr && shared->parent() == w);
    EXPECT_FALSE(gpWarnBox->isVisible());

    EXPECT_EQ(gShowW, w->width());
    EXPECT_EQ(gShowH, w->height());
    EXPECT_EQ(w->ioStrip->parent(), w);
    EXPECT_EQ(w->ioStrip->geometry(), QRect(0, gShowH - 180, gShowW, 180));
    EXPECT_FALSE(w->menuBar->isVisibleTo(w));
    EXPECT_FALSE(w->roiEditor->isVisibleTo(w));
    EXPECT_EQ(w->greyColourTable.size(), 256);
    EXPECT_EQ(w->greyColourTable[7], 0xFF070707u);

    EXPECT_TRUE(w->runTimer->isActive());
    EXPECT_TRUE(w->runTimer->isSingleShot());
    EXPECT_EQ(w->dateTimer->interval(), 60000);
    EXPECT_TRUE(w->dateTimer->isActive());
    EXPECT_EQ(w->fpsTimer->interval(), 1000);
    EXPECT_EQ(w->temperatureCheckTimer->interval(), 5000);
    for (int k = 0; k < 8; ++k)
        EXPECT_NE(w->countdownTimers[k], nullptr);

    EXPECT_EQ(w->detectState, 1);
    EXPECT_EQ(w->showState, 0);
    EXPECT_EQ(w->cyclePhase, 3);
    EXPECT_EQ(w->manualRequest, 1) << "the start-up asks for a mould check at once";
    EXPECT_TRUE(gpControlIO->clampOn()) << "and holds the clamp until it passes";
    EXPECT_TRUE(gisRunWTD);
    EXPECT_EQ(gisUseSimulateCamera, 1);
    EXPECT_FALSE(w->databaseFault());
    // The factory parameter database holds the region tables the views read.
    for (int c = 0; c < 8; ++c) {
        EXPECT_TRUE(StartupDatabases::isUsable(QStringLiteral("PARAM.db"), QStringLiteral("cammer%1").arg(c))) << c;
    }

    // The record folders and the record date, and the ready line of the day.
    EXPECT_TRUE(QFileInfo(dir->file(QStringLiteral("RECORD"))).isDir());
    EXPECT_TRUE(QFileInfo(dir->file(QStringLiteral("ResStatistics"))).isDir());
    EXPECT_EQ(dir->read(QStringLiteral("time.txt")), QByteArray("2026-03-14"));
    const QStringList rows = recordRows(QStringLiteral("RECORD.db"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], QStringLiteral("09.30.00|Unlogged|The system is ready, there is %1 cameras").arg(numCamera));
}

TEST_F(MainWindowTest, FirstDetectionStepFollowsTheProductCheckSwitch)
{
    struct Case {
        int productCheck;   // parameter 116
        int firstDetect;
    };
    for (const Case c : {Case{1, 0}, Case{0, 1}}) {
        SCOPED_TRACE(c.productCheck);
        setStoredParameter(116, c.productCheck);
        start();
        EXPECT_EQ(window->currentDetect, c.firstDetect);
        stop();
    }
}

TEST_F(MainWindowTest, PictureFoldersExistForEveryCameraAndDetectionOneToEight)
{
    start();
    for (int c = 1; c <= numCamera; ++c) {
        for (int d = 1; d <= 8; ++d) {
            for (const QString& folder :
                 {QStringLiteral("alarmimage/camera%1/detect%2/NG").arg(c).arg(d),
                  QStringLiteral("alarmimage/camera%1/detect%2/OK").arg(c).arg(d),
                  QStringLiteral("cammer%1%2").arg(c).arg(d), QStringLiteral("originalimage/cammer%1%2").arg(c).arg(d)}) {
                EXPECT_TRUE(QFileInfo(dir->file(folder)).isDir()) << folder.toStdString();
            }
        }
    }
    EXPECT_FALSE(QFileInfo::exists(dir->file(QStringLiteral("alarmimage/camera%1").arg(numCamera + 1))));
}

// What a cut left of a picture save (its marked temporary
// "<picture>.~mm-tmp-XXXXXX" in the picture folders) and of a statistics
// export of an earlier version (its file under the time stamp in the
// installation) is removed at the start; an operator's copies, and
// temporaries of the earlier unmarked shape, which cannot be told from such
// a copy, are kept.
TEST_F(MainWindowTest, StartRemovesWhatCutPictureSavesAndExportsLeft)
{
    const QStringList left{
        "alarmimage/camera1/detect1/NG/2026-03-15_10.00.00.jpg.~mm-tmp-AbCdEf",
        "alarmimage/camera1/detect8/OK/3_2026-03-15_10.00.00_2.jpg.~mm-tmp-xYz9vW",
        "originalimage/cammer13/template20260315-100000-000.bmp.~mm-tmp-QwErT1",
        "alarmimage/camera1/detect1/NG/模具 检查 1.jpg.~mm-tmp-AbCdEf",
        "2026-03-15_10.00.00",
    };
    const QStringList kept{
        "alarmimage/camera1/detect1/NG/2026-03-15_10.00.00.jpg",
        "alarmimage/camera1/detect1/NG/a.jpg.backup",
        "alarmimage/camera1/detect1/NG/2026-03-15_10.00.00.jpg.AbCdEf",
        "alarmimage/camera1/detect1/NG/2026-03-15_10.00.00.bmp.~mm-tmp-AbCdEf",
        "alarmimage/camera1/detect1/NG/notes.jpg.bak",
        "alarmimage/camera1/detect1/NG/2026-03-15_10.00.00.jpg.~mm-tmp-AbCdE",
        "alarmimage/camera1/detect8/OK/a.jpg.240315",
        "originalimage/cammer13/template20260315-100000-000.bmp",
        "originalimage/cammer13/template20260315-100000-000.bmp.QwErTy",
        "originalimage/cammer13/template20260315-100000-000.bmp.Ab3dEf",
        "originalimage/template.bmp.~mm-tmp-AbCdEf",
        "alarmimage/camera1/detect1/NG/模具 检查 1.jpg.备份",
        "alarmimage/camera1/detect1/NG/2026-03-15_10.00.00.JPG.~mm-tmp-AbCdEf",
        "alarmimage/camera1/detect1/NG/2026-03-15_10.00.00.jpg.~MM-TMP-AbCdEf",
        "alarmimage/camera1/detect1/NG/2026-03-15_10.00.00.jpg.~mm-tmp-AbCdEf.jpg",
        "2026-03-15_10.00.00.xls",
        "2026-03-15_10.00",
        "x2026-03-15_10.00.00",
        "2026-03-15_10.00.00.aB3dE9",
        "2026-03-15_10.00.00.backup",
    };
    for (const QString& f : left + kept)
        ASSERT_TRUE(dir->write(f, "left by a cut")) << f.toStdString();
    ASSERT_TRUE(QDir().mkpath(dir->file(QStringLiteral("2026-03-16_10.00.00"))));
    const QString folderLikeATemporary = QStringLiteral("alarmimage/camera1/detect8/OK/a.jpg.~mm-tmp-Folder/inside.jpg");
    ASSERT_TRUE(dir->write(folderLikeATemporary, "left by a cut"));

    start();

    for (const QString& f : left)
        EXPECT_FALSE(QFileInfo::exists(dir->file(f))) << f.toStdString();
    for (const QString& f : kept)
        EXPECT_EQ(dir->read(f), QByteArray("left by a cut")) << f.toStdString();
    EXPECT_TRUE(QFileInfo(dir->file(QStringLiteral("2026-03-16_10.00.00"))).isDir()) << "a folder is no leftover";
    EXPECT_EQ(dir->read(folderLikeATemporary), QByteArray("left by a cut")) << "a folder is no temporary";
}

// ---- restore rule --------------------------------------------------------------

namespace {

struct RestoreCase {
    const char* name;
    const DatabaseFile* db;
    bool emptyFile;          // the file is there but holds no table
    bool defaultMissing;     // its default copy is gone too
};

void PrintTo(const RestoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestoreTest : public MainWindowTest, public ::testing::WithParamInterface<RestoreCase> {
protected:
    void breakDatabase()
    {
        const RestoreCase& c = GetParam();
        const QString file = dir->file(QLatin1String(c.db->file));
        ASSERT_TRUE(QFile::remove(file));
        if (c.emptyFile) {
            ASSERT_TRUE(dir->write(QLatin1String(c.db->file), QByteArray()));
        }
        if (c.defaultMissing) {
            ASSERT_TRUE(QFile::remove(dir->file(QLatin1String(c.db->defaultCopy))));
        }
    }
    void expectMessage()
    {
        const QString text = gaLanStr[GetParam().db->textId][1];
        boxes().expect(QStringLiteral("WarnBox"), 1, text);
    }
};

} // namespace

TEST_P(RestoreTest, MissingDatabaseIsRestoredAndRebootsOnceAtMost)
{
    const RestoreCase& c = GetParam();
    const QString file = QLatin1String(c.db->file);
    breakDatabase();
    expectMessage();
    port().expect(QStringLiteral("exec: sync"));
    port().expect(QStringLiteral("exec: reboot"));

    start();

    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join("\n").toStdString();
    EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 1);
    // The reboot is asked for once every restore has been done.
    EXPECT_LT(events.indexOf(QStringLiteral("action: exec: sync")), events.indexOf(QStringLiteral("action: exec: reboot")));
    EXPECT_LT(events.indexOf(QStringLiteral("action: exec: reboot")), events.indexOf(QStringLiteral("step: parameters")));
    EXPECT_TRUE(QFileInfo::exists(dir->file(QLatin1String(StartupDatabases::kRebootMarker))));
    // The marker tells what was put back and what was not.
    const QByteArray marker = dir->read(QLatin1String(StartupDatabases::kRebootMarker));
    if (c.defaultMissing)
        EXPECT_TRUE(marker.endsWith(" nothing restored; not restored " + file.toUtf8() + "\n")) << marker.constData();
    else
        EXPECT_TRUE(marker.endsWith(" restored " + file.toUtf8() + "\n")) << marker.constData();
    if (c.emptyFile) {
        EXPECT_TRUE(QFileInfo::exists(dir->file(file + QStringLiteral(".damaged"))));
    }

    if (c.defaultMissing) {
        EXPECT_TRUE(window->databaseFault());
        EXPECT_EQ(window->detectState, 3);
        EXPECT_TRUE(clampInterlockOn());
        EXPECT_TRUE(gpWarnBox->isVisible());
        EXPECT_EQ(gpWarnBox->text(), gaLanStr[c.db->textId][1]);
    } else {
        EXPECT_TRUE(StartupDatabases::isUsable(file, QLatin1String(c.db->table)));
        EXPECT_FALSE(window->databaseFault());
        EXPECT_EQ(window->detectState, 1);
    }

    // The next start (the reboot did not help, or the restore did).
    stop();
    if (c.defaultMissing)
        expectMessage();
    start();

    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join("\n").toStdString();
    EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 1) << "no second reboot";
    if (c.defaultMissing) {
        EXPECT_TRUE(window->databaseFault());
        EXPECT_EQ(window->detectState, 3);
        EXPECT_TRUE(clampInterlockOn());
        EXPECT_TRUE(gpWarnBox->isVisible());
        EXPECT_TRUE(QFileInfo::exists(dir->file(QLatin1String(StartupDatabases::kRebootMarker))));
        // No empty database was made in its place.
        EXPECT_FALSE(StartupDatabases::isUsable(file, QLatin1String(c.db->table)));
    } else {
        EXPECT_FALSE(window->databaseFault());
        EXPECT_EQ(window->detectState, 1);
        EXPECT_FALSE(QFileInfo::exists(dir->file(QLatin1String(StartupDatabases::kRebootMarker))));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Databases, RestoreTest,
    ::testing::Values(RestoreCase{"ParamMissing", &StartupDatabases::kParam, false, false},
                      RestoreCase{"ParamAndDefaultMissing", &StartupDatabases::kParam, false, true},
                      RestoreCase{"RecordMissing", &StartupDatabases::kRecord, false, false},
                      RestoreCase{"RecordAndTemplateMissing", &StartupDatabases::kRecord, false, true},
                      RestoreCase{"SerialMissing", &StartupDatabases::kSerial, false, false},
                      RestoreCase{"SerialWithoutTable", &StartupDatabases::kSerial, true, false},
                      RestoreCase{"SerialAndDefaultMissing", &StartupDatabases::kSerial, false, true}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

// A parameter group's restore cut short while swapping, which the start
// cannot complete (here: the folder for the items it replaces cannot be
// made, a file has its name): the parameters and templates read may be of
// two groups. Detection is stopped, the clamp interlock held whatever the
// operator does, the message stays up and the record says why; the start
// that can complete the restore ends it.
TEST_F(MainWindowTest, ARestoreTheStartCannotCompleteHoldsTheClamp)
{
    ASSERT_TRUE(dir->write(QStringLiteral(".paraGroup-swap"), "swap\ng\ncammer11\nPARAM.db\n"));
    ASSERT_TRUE(dir->write(QStringLiteral(".paraGroup-restore/cammer11/template0.bmp"), "group g's template"));
    ASSERT_TRUE(QFile::copy(dir->file(QStringLiteral("PARAM.db")), dir->file(QStringLiteral(".paraGroup-restore/PARAM.db"))));
    ASSERT_TRUE(dir->write(QStringLiteral(".paraGroup-previous"), "in the way"));

    start();

    EXPECT_TRUE(window->clampGuard.held(ClampGuard::GroupSwapUnfinished));
    EXPECT_EQ(window->detectState, 3);
    EXPECT_TRUE(clampInterlockOn());
    QString text = gaLanStr[ParaGroupSwap::kTextSwapUnfinished][1];
    text.replace(QStringLiteral("%1"), QStringLiteral("g"));
    EXPECT_TRUE(gpWarnBox->isVisible());
    EXPECT_EQ(gpWarnBox->text(), text);
    QStringList remarks;
    for (const QString& row : recordRows(QStringLiteral("RECORD.db")))
        remarks << row.section(QLatin1Char('|'), 2);
    EXPECT_TRUE(remarks.contains(text.simplified())) << remarks.join(QLatin1Char('|')).toStdString();
    // A stop that would release the clamp, then the operator's start.
    gpWPara->p(111) = 0;
    window->StopDetect();
    EXPECT_TRUE(clampInterlockOn()) << "a stop released the clamp on two groups' files";
    window->OperatorStartDetect();
    EXPECT_FALSE(window->clampGuard.allowsReleased(true));

    // The next start can complete it.
    stop();
    ASSERT_TRUE(QFile::remove(dir->file(QStringLiteral(".paraGroup-previous"))));
    start();
    EXPECT_FALSE(window->clampGuard.held(ClampGuard::GroupSwapUnfinished));
    EXPECT_EQ(window->detectState, 1);
    EXPECT_EQ(dir->read(QStringLiteral("cammer11/template0.bmp")), QByteArray("group g's template"));
    EXPECT_FALSE(QFileInfo::exists(dir->file(QStringLiteral(".paraGroup-swap"))));
}

namespace {

// Makes the database `file` malformed where only a whole read finds it: the
// first page of `table`'s tree overwritten, its schema left whole (so the
// table is still listed). False when it cannot be done.
bool damageTable(const QString& file, const QString& table)
{
    int page = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damage"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '%1'").arg(table)) && q.next())
                page = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("damage"));
    QFile f(file);
    if (page < 2 || !f.open(QIODevice::ReadWrite))
        return false;
    const QByteArray header = f.read(100);
    const int size = (uchar(header[16]) << 8 | uchar(header[17])) == 1 ? 65536 : (uchar(header[16]) << 8 | uchar(header[17]));
    return f.seek(qint64(page - 1) * size) && f.write(QByteArray(size, '\xff')) == size;
}

} // namespace

// A PARAM.db that still lists its table but whose pages are malformed is
// restored from its default copy like a missing one, the reason in the log;
// the malformed file is kept beside it for diagnosis.
TEST_F(MainWindowTest, AMalformedParameterStoreIsRestoredFromItsDefaultsWithTheReason)
{
    const DatabaseFile& db = StartupDatabases::kParam;
    const QString file = QLatin1String(db.file);
    ASSERT_TRUE(damageTable(dir->file(file), QLatin1String(db.table)));
    const QByteArray malformed = dir->read(file);
    boxes().expect(QStringLiteral("WarnBox"), 1, gaLanStr[db.textId][1]);
    port().expect(QStringLiteral("exec: sync"));
    port().expect(QStringLiteral("exec: reboot"));

    LogCapture log;
    start();

    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join("\n").toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("PARAM.db is damaged: quick_check"))) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("the damaged PARAM.db is kept as PARAM.db.damaged")));
    EXPECT_EQ(dir->read(file + QStringLiteral(".damaged")), malformed);
    EXPECT_TRUE(StartupDatabases::isUsable(file, QLatin1String(db.table)));
    EXPECT_FALSE(window->databaseFault());
    EXPECT_EQ(window->detectState, 1);
    const QByteArray marker = dir->read(QLatin1String(StartupDatabases::kRebootMarker));
    EXPECT_TRUE(marker.endsWith(" restored PARAM.db\n")) << marker.constData();
}

// A store another process holds past the busy time-out cannot be checked:
// that is no damage. It is neither moved aside nor replaced by its defaults,
// the PC is not rebooted for it, and the monitor stays up with detection
// stopped and the clamp interlock on.
TEST_F(MainWindowTest, AStoreHeldByAnotherProcessIsNotRestoredAndDetectionStaysStopped)
{
    const DatabaseFile& db = StartupDatabases::kRecord;
    const QString file = dir->file(QLatin1String(db.file));
    const QByteArray stored = dir->read(QLatin1String(db.file));
    QProcess holder;
    holder.setProgram(QStringLiteral("sqlite3"));
    holder.setArguments({file});
    holder.start();
    if (!holder.waitForStarted(10000))
        GTEST_SKIP() << "the sqlite3 program cannot be started: " << holder.errorString().toStdString();
    holder.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
    QByteArray said;
    while (!said.contains("held") && holder.waitForReadyRead(10000))
        said += holder.readAllStandardOutput();
    ASSERT_TRUE(said.contains("held")) << holder.readAllStandardError().constData();

    LogCapture log;
    start();

    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join("\n").toStdString();
    EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("RECORD.db is held by another process"))) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".damaged")));
    EXPECT_FALSE(QFileInfo::exists(dir->file(QLatin1String(StartupDatabases::kRebootMarker))));
    EXPECT_TRUE(window->databaseFault());
    EXPECT_EQ(window->detectState, 3);
    EXPECT_TRUE(clampInterlockOn());

    holder.closeWriteChannel();
    holder.waitForFinished(10000);
    EXPECT_EQ(dir->read(QLatin1String(db.file)), stored);
}

TEST_F(MainWindowTest, AllDatabasesMissingAskThreeTimesAndRebootOnce)
{
    for (const DatabaseFile* db : {&StartupDatabases::kParam, &StartupDatabases::kRecord, &StartupDatabases::kSerial}) {
        ASSERT_TRUE(QFile::remove(dir->file(QLatin1String(db->file))));
        boxes().expect(QStringLiteral("WarnBox"), 1, gaLanStr[db->textId][1]);
    }
    port().expect(QStringLiteral("exec: sync"));
    port().expect(QStringLiteral("exec: reboot"));

    start();

    EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 1);
    EXPECT_FALSE(window->databaseFault());
    for (const DatabaseFile* db : {&StartupDatabases::kParam, &StartupDatabases::kRecord, &StartupDatabases::kSerial}) {
        EXPECT_TRUE(StartupDatabases::isUsable(QLatin1String(db->file), QLatin1String(db->table))) << db->file;
    }
}
