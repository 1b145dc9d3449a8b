// Log folder housekeeping, message routing and the glog set-up.

#include "startup/LogArchive.h"
#include "startup/LogManager.h"
#include "tests/support/GlogCapture.h"
#include "tests/support/ScopedInstallDir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
// Both paths are relative to the installation folder and go through dir.file() before use.
const QString kLog = QStringLiteral("cnt_net/workspace/log");
const QString kStdout = QStringLiteral("cnt_net/workspace/log_stdout");

// A log folder in a fresh installation folder, with helpers to fill it.
class LogFolder : public ::testing::Test {
protected:
    // Only the log folder is made here. The stdout folder is left out, which lets a later test see
    // that LogManager creates it.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(dir.file(kLog))); }

    QString log(const QString& name) const { return dir.file(kLog + QLatin1Char('/') + name); }

    // A file with a modification time `ageS` seconds in the past.
    void file(const QString& rel, int ageS = 0, const QByteArray& data = "x")
    {
        ASSERT_TRUE(dir.write(rel, data));
        QFile f(dir.file(rel));
        // The time is set after the content is written, since writing would move it back to now. A
        // failed ASSERT leaves this helper but not the calling test.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageS), QFileDevice::FileModificationTime));
    }

    void link(const QString& target, const QString& name)
    {
        // A relative target is resolved from the log folder, where the link lies, not from the
        // working directory. The target need not exist.
        ASSERT_TRUE(QFile::link(target, log(name)));
    }

    QStringList names(const QString& rel = kLog) const
    {
        // QDir::System makes Qt list links whose target is gone, so a leftover broken link cannot
        // hide from a test. The order is that of text, so "100_" comes before "98_".
        QStringList n = QDir(dir.file(rel)).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        return n;
    }

    ScopedInstallDir dir;
};
} // namespace

// The highest archive number is 12, so the run becomes 13. The ERROR file turns the archive's kind
// to ERROR, but the time is that of the LOG file, 09:00:00 and not 09:15:00; the process number is
// dropped. The links, the ERROR file and the unrelated notes file are gone afterwards, and the
// result true reports the errors.
TEST_F(LogFolder, PreviousRunWithErrorsIsArchivedAsError)
{
    file(kLog + "/12_LOG_20240101_080000.txt", 300);
    file(kLog + "/LOG_20240102-090000.4711.log", 200);
    file(kLog + "/ERROR_20240102-091500.4711.log", 100);
    link(QStringLiteral("LOG_20240102-090000.4711.log"), QStringLiteral("mouldmon.INFO"));
    link(QStringLiteral("ERROR_20240102-091500.4711.log"), QStringLiteral("mouldmon.ERROR"));
    file(kLog + "/notes_a_b.dat", 50);

    EXPECT_TRUE(LogArchive::archivePreviousRun(dir.file(kLog)));
    EXPECT_EQ(names(), (QStringList{"12_LOG_20240101_080000.txt", "13_ERROR_20240102_090000.txt"}));
}

// The same run without an ERROR file or link gives false and keeps LOG in the archive name.
TEST_F(LogFolder, PreviousRunWithoutErrorsIsArchivedAsLog)
{
    file(kLog + "/12_LOG_20240101_080000.txt", 300);
    file(kLog + "/LOG_20240102-090000.4711.log", 200);
    link(QStringLiteral("LOG_20240102-090000.4711.log"), QStringLiteral("mouldmon.INFO"));

    EXPECT_FALSE(LogArchive::archivePreviousRun(dir.file(kLog)));
    EXPECT_EQ(names(), (QStringList{"12_LOG_20240101_080000.txt", "13_LOG_20240102_090000.txt"}));
}

TEST_F(LogFolder, NumbersGoFromTheNewestFileAndAnExistingNameIsNotOverwritten)
{
    file(kLog + "/09_LOG_20240101_080000.txt", 500, "old archive");
    file(kLog + "/LOG_20240103-100000.1.log", 100, "newest");
    file(kLog + "/LOG_20240102-100000.1.log", 200, "older");
    // Carries the same time as the older log file, so the number alone keeps the two archive names
    // apart.
    file(kLog + "/10_LOG_20240102_100000.txt", 400, "kept");
    // 10 is the highest: the newest file becomes 11, the older one would be
    // 12 and its name is free.
    LogArchive::archivePreviousRun(dir.file(kLog));
    // The contents show which file received which name, which a list of names could not.
    EXPECT_EQ(dir.read(kLog + "/11_LOG_20240103_100000.txt"), "newest");
    EXPECT_EQ(dir.read(kLog + "/12_LOG_20240102_100000.txt"), "older");
    EXPECT_EQ(dir.read(kLog + "/10_LOG_20240102_100000.txt"), "kept");
}

TEST_F(LogFolder, LinksNeverDeleteFilesOutsideTheLogFolder)
{
    file(QStringLiteral("PARAM.db"), 0, "settings");
    file(QStringLiteral("elsewhere/keep.log"), 0, "keep");
    // The three links cover an absolute target, a relative one that climbs three levels from the
    // log folder to the installation folder, and one that does not exist. Tidying may remove the
    // links themselves, but must not follow them to delete what they point at.
    link(dir.file(QStringLiteral("PARAM.db")), QStringLiteral("mouldmon.WARNING"));
    link(QStringLiteral("../../../elsewhere/keep.log"), QStringLiteral("mouldmon.ERROR"));
    link(dir.file(QStringLiteral("missing.log")), QStringLiteral("mouldmon.FATAL"));

    LogArchive::archivePreviousRun(dir.file(kLog));
    EXPECT_TRUE(names().isEmpty()) << names().join(' ').toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("PARAM.db")), "settings");
    EXPECT_EQ(dir.read(QStringLiteral("elsewhere/keep.log")), "keep");
}

// Age is judged by the number read as a number. For 98 to 150 the three to go are 98, 99 and 100;
// sorted as text, "100_" to "102_" would come first and newer archives would be lost. The time in
// the names is the same throughout, so it cannot decide. Exactly fifty archives lose none.
TEST_F(LogFolder, PruneKeepsTheNewestFiftyArchivesAcrossNumberHundred)
{
    struct Case {
        int first;
        int count;
        QStringList gone;
    };
    const Case cases[] = {
        {1, 53, {"01_LOG_20240101_000000.txt", "02_LOG_20240101_000000.txt", "03_LOG_20240101_000000.txt"}},
        {60, 53, {"60_LOG_20240101_000000.txt", "61_LOG_20240101_000000.txt", "62_LOG_20240101_000000.txt"}},
        {98, 53, {"98_LOG_20240101_000000.txt", "99_LOG_20240101_000000.txt", "100_LOG_20240101_000000.txt"}},
        {1, 50, {}},
    };
    for (const Case& c : cases) {
        // Archives of the previous case would count towards the fifty.
        QDir(dir.file(kLog)).removeRecursively();
        QDir().mkpath(dir.file(kLog));
        QStringList all;
        for (int n = c.first; n < c.first + c.count; ++n) {
            // Two digits are a minimum width: 1 gives "01" and 100 stays "100".
            const QString name = QStringLiteral("%1_LOG_20240101_000000.txt").arg(n, 2, 10, QLatin1Char('0'));
            file(kLog + QLatin1Char('/') + name);
            all << name;
        }
        LogArchive::pruneArchives(dir.file(kLog));
        QStringList expected = all;
        for (const QString& g : c.gone)
            expected.removeAll(g);
        // names() sorts as text, so the expected list needs the same order once numbers pass 99.
        expected.sort();
        EXPECT_EQ(names(), expected) << "first archive " << c.first;
    }
}

// This folder is pruned by modification time: the files are one second apart, from 1000 s old for
// out0 to 948 s for out52. The names would mislead, since "out10" sorts before "out2" as text.
TEST_F(LogFolder, StdoutFolderKeepsTheFiftyNewestFiles)
{
    for (int i = 0; i < 53; ++i)
        file(kStdout + QStringLiteral("/out%1.txt").arg(i), 1000 - i);  // out0 is the oldest
    LogArchive::pruneOldest(dir.file(kStdout));
    const QStringList left = names(kStdout);
    EXPECT_EQ(left.size(), 50);
    for (const char* gone : {"out0.txt", "out1.txt", "out2.txt"})
        EXPECT_FALSE(left.contains(QLatin1String(gone))) << gone;
}

TEST_F(LogFolder, ConstructionTouchesNothingOutsideTheLogFolders)
{
    file(QStringLiteral("PARAM.db"), 0, "settings");
    file(QStringLiteral("cnt_net/config.json"), 0, "{}");
    file(QStringLiteral("cnt_net/workspace/other.txt"), 0, "other");
    file(kLog + "/LOG_20240102-090000.1.log", 10, "log");
    link(dir.file(QStringLiteral("cnt_net/workspace/other.txt")), QStringLiteral("mouldmon.WARNING"));
    {
        // Construction alone archives the previous run; with no archive present the numbering
        // starts at 01.
        LogManager manager(nullptr, LogManager::Setup{false, false});
        // Gives Qt its default handler back, so that messages of later tests do not pass through
        // the logging.
        qInstallMessageHandler(nullptr);
    }
    EXPECT_EQ(dir.read(QStringLiteral("PARAM.db")), "settings");
    EXPECT_EQ(dir.read(QStringLiteral("cnt_net/config.json")), "{}");
    EXPECT_EQ(dir.read(QStringLiteral("cnt_net/workspace/other.txt")), "other");
    EXPECT_TRUE(QFileInfo(dir.file(kStdout)).isDir());
    EXPECT_EQ(names(), QStringList{"01_LOG_20240102_090000.txt"});
}

TEST(LogRouting, QtMessagesReachGlogAsTheLoggingDecides)
{
    struct Case {
        QtMsgType type;
        // May be null, as Qt leaves it in builds without message positions; the line is then
        // reported under "unknow".
        const char* file;
        int line;
        const char* msg;
        // False for debug messages, which are dropped before glog.
        bool written;
        // The glog severity, which is not a plain mapping of the Qt type: a warning arrives as
        // INFO with a "---warning---" prefix, and a critical message as ERROR.
        int severity;
        // The name after the last slash of the source path. A critical message does not keep its
        // own position and is reported at a fixed place in logmanager.
        const char* expectFile;
        int expectLine;
        const char* expectText;
    };
    const Case cases[] = {
        {QtDebugMsg, "src/camerathread.cpp", 88, "frame", false, 0, "", 0, ""},
        {QtInfoMsg, "/x/y/camerathread", 88, "camera found", true, google::GLOG_INFO, "camerathread", 88, "camera found"},
        {QtWarningMsg, "/x/y/camerathread", 88, "camera lost", true, google::GLOG_INFO, "camerathread", 88,
         "---warning---camera lost"},
        {QtCriticalMsg, "/x/y/camerathread", 88, "disk full", true, google::GLOG_ERROR, "logmanager", 200,
         "\tdisk full"},
        {QtInfoMsg, nullptr, 0, "no position", true, google::GLOG_INFO, "unknow", 0, "no position"},
        {QtInfoMsg, "a.cpp", 3, "中文", true, google::GLOG_INFO, "a.cpp", 3, "中文"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so that the count of lines belongs to this message alone.
        GlogCapture capture;
        const QMessageLogContext context(c.file, c.line, "function", "default");
        // The handler is called directly with a made-up context, which allows positions and types
        // that a real Qt macro would not give here.
        LogManager::outputMessage(c.type, context, QString::fromUtf8(c.msg));
        if (!c.written) {
            EXPECT_TRUE(capture.lines().isEmpty()) << c.msg;
            continue;
        }
        ASSERT_EQ(capture.lines().size(), 1) << c.msg;
        const LoggedLine l = capture.lines().first();
        EXPECT_EQ(l.severity, c.severity) << c.msg;
        EXPECT_EQ(l.file.toStdString(), c.expectFile) << c.msg;
        EXPECT_EQ(l.line, c.expectLine) << c.msg;
        EXPECT_EQ(l.text.toStdString(), c.expectText) << c.msg;
    }
}

TEST(LogRouting, OrdinaryQtWarningCarriesItsSourcePosition)
{
    GlogCapture capture;
    // Has to stay directly above the qWarning line; a line put between them would make the
    // expected number wrong.
    const int line = __LINE__ + 1;
    qWarning() << "camera lost";
    ASSERT_EQ(capture.lines().size(), 1);
    EXPECT_EQ(capture.lines()[0].file, QStringLiteral("LogTest.cpp"));
    EXPECT_EQ(capture.lines()[0].line, line);
    EXPECT_EQ(capture.lines()[0].text, QStringLiteral("---warning---camera lost"));
}

TEST(LogRouting, CrashReportPiecesBecomeErrorLines)
{
    GlogCapture capture;
    const char report[] = "*** SIGSEGV received ***garbage";
    // The length counts, not the terminating zero: the first 24 characters end with the closing
    // asterisks, and "garbage" after them must not be logged. glog hands over its crash report in
    // such pieces, which need not be terminated.
    SignalHandle(report, 24);
    ASSERT_EQ(capture.lines().size(), 1);
    EXPECT_EQ(capture.lines()[0].severity, google::GLOG_ERROR);
    EXPECT_EQ(capture.lines()[0].file, QStringLiteral("logmanager"));
    EXPECT_EQ(capture.lines()[0].line, 24);
    EXPECT_EQ(capture.lines()[0].text, QStringLiteral("*** SIGSEGV received ***"));
}

TEST_F(LogFolder, GlogWritesIntoTheLogFolderUnderTheProgramsName)
{
    LogManager manager(nullptr, LogManager::Setup{true, false});
    qInfo() << "*********************** application" << "18.1.0.1" << "***********************";
    // glog buffers its output, so without the flush the file read below might not hold the line
    // yet.
    google::FlushLogFiles(google::GLOG_INFO);
    qInstallMessageHandler(nullptr);

    // The pattern leaves out the links glog puts in the same folder, which the Files filter would
    // also list.
    const QStringList logs = QDir(dir.file(kLog)).entryList({QStringLiteral("LOG_*.log")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << names().join(' ').toStdString();
    // The bracket ends glog's own line prefix, so the message must follow it directly, with the
    // single spaces that QDebug puts between its parts.
    EXPECT_TRUE(dir.read(kLog + QLatin1Char('/') + logs[0])
                    .contains("] *********************** application 18.1.0.1 ***********************"));
    // glog keeps the program name it was started with for the whole run: the
    // link it makes after the set-up returned still carries it.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_TRUE(QFileInfo(log(program + QStringLiteral(".INFO"))).isSymLink()) << names().join(' ').toStdString();
}
