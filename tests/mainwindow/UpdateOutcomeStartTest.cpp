// The monitor's start tells the operator how the last installation of an
// update ended when it did not end well: the installer's record is shown in
// a box of its own, in the screen's language with the reason, without the
// start waiting for it, until the operator confirms it; the confirmation
// removes the record and goes on the operation record. A damaged record is
// shown as an update that did not finish. The real installer's record of a
// refused package reaches the screen. Packages set aside beside the one
// installed are told. An installation whose package could not be removed
// runs its update.sh at the start, keeps a setting changed since, and is
// only removed by the next start.

#include "tests/mainwindow/MainWindowTestSupport.h"

#include "startup/Globals.h"
#include "startup/PackageRefusalTexts.h"
#include "startup/ParaGroupSwap.h"
#include "startup/UpdateOutcomeRecord.h"
#include "startup/UpdateOutcomeTexts.h"
#include "startup/WizardPara.h"
#include "startup/WizardParaRows.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StoreFiles.h"
#include "widgets/ColorButton.h"
#include "widgets/WarnBox.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

using OutcomeFound = UpdateOutcomeRecord::Found;
using Told = UpdateOutcomeRecord::Outcome;
using ToldReason = UpdateOutcomeRecord::Reason;
using OutcomeRecord = UpdateOutcomeRecord::Record;

const char* const kLanguageNames[4] = {"zh", "en", "tw", "ja"};

const QString kNoRoomDetail = QStringLiteral(
    "the package does not fit the disk: up to pkg/f299, the entries need 302 blocks of 4096 bytes and 302 inodes; "
    "the disk has 256 blocks and 1000 inodes free");

QString withPackage(int id, int lang, const QString& package)
{
    return QString(gaLanStr[id][lang]).replace(QStringLiteral("%1"), package);
}

class UpdateOutcomeStartTest : public MainWindowTest {
protected:
    QString recordPath() const { return UpdateOutcomeRecord::path(dir->path()); }
    // The start in the stored language `lang`: the simulated camera's
    // question comes in that language.
    void startIn(int lang)
    {
        boxes().expect(QStringLiteral("ChooseBox"), 0, QString(gaLanStr[134][lang]).section(QLatin1Char('\r'), 0, 0));
        start(false);
    }
    void writeRecord(const OutcomeRecord& r)
    {
        QString error;
        ASSERT_TRUE(UpdateOutcomeRecord::write(dir->path(), r, &error)) << error.toStdString();
    }
    QStringList remarks() const
    {
        QStringList out;
        for (const QString& row : recordRows(QStringLiteral("RECORD.db")))
            out << row.section(QLatin1Char('|'), 2);
        return out;
    }
    // The box of the start; fails when it is not up.
    WarnBox* shownBox()
    {
        WarnBox* box = window ? window->updateOutcomeBox() : nullptr;
        EXPECT_NE(box, nullptr) << "no box of the update's outcome";
        if (!box)
            return nullptr;
        EXPECT_TRUE(box->isVisible());
        // The start did not wait for it, nor does anything else: no modal
        // loop holds the screen, detection runs.
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(window->detectState, 1);
        EXPECT_TRUE(prompts.isEmpty()) << prompts.join(QLatin1Char('|')).toStdString();
        return box;
    }
};

// In each language: the outcome with the package's name, the reason in that
// language, the system's words; on the record when shown and when confirmed;
// confirmed, the record is gone and the next start shows nothing.
TEST_F(UpdateOutcomeStartTest, AnUpdateThatCouldNotFinishIsShownInTheScreensLanguageUntilConfirmed)
{
    for (int lang = 0; lang < 4; ++lang) {
        SCOPED_TRACE(kLanguageNames[lang]);
        setStoredParameter(ParamRows::kLanguage, lang);
        writeRecord({Told::Unfinished, ToldReason::NoRoom, QStringLiteral("newupdate.tar.gz"), kNoRoomDetail});

        startIn(lang);
        ASSERT_EQ(gLan, lang);
        WarnBox* box = shownBox();
        ASSERT_NE(box, nullptr);
        // The detail cut, on lines of its own.
        const QString told = withPackage(kTextUpdateUnfinished, lang, QStringLiteral("newupdate.tar.gz")) +
                             QLatin1Char('\n') + gaLanStr[ParaGroupSwap::kTextNoSpace][lang] + QLatin1Char('\n');
        const QString expected = box->text();
        ASSERT_TRUE(expected.startsWith(told)) << expected.toStdString();
        EXPECT_EQ(expected.mid(told.size()).simplified(), kNoRoomDetail.left(kShownDetail - 1) + QChar(0x2026));
        for (const QString& line : expected.mid(told.size()).split(QLatin1Char('\n')))
            EXPECT_LE(line.size(), kDetailLine) << line.toStdString();
        EXPECT_TRUE(remarks().contains(expected.simplified())) << remarks().join(QLatin1Char('|')).toStdString();

        // Time passes, the window goes on: the box stays until confirmed.
        clock().advanceMs(600000);
        QCoreApplication::processEvents();
        EXPECT_TRUE(box->isVisible());
        EXPECT_TRUE(QFileInfo::exists(recordPath()));

        box->confirmButton()->click();
        EXPECT_FALSE(box->isVisible());
        EXPECT_FALSE(QFileInfo::exists(recordPath())) << "the confirmed record stays";
        EXPECT_TRUE(remarks().contains(withPackage(kTextUpdateOutcomeConfirmed, lang, expected.simplified())))
            << remarks().join(QLatin1Char('|')).toStdString();

        stop();
        startIn(lang);
        EXPECT_EQ(window->updateOutcomeBox(), nullptr);
        stop();
    }
}

// Each outcome and reason reaches the box with its own texts.
TEST_F(UpdateOutcomeStartTest, EachOutcomeIsToldWithItsOwnTexts)
{
    struct Case {
        Told outcome;
        ToldReason reason;
        int outcomeText;
        int reasonText; // 0: none
    };
    const Case cases[] = {
        {Told::Refused, ToldReason::None, kTextUpdateRefused, 0},
        {Told::RefusedPending, ToldReason::None, kTextUpdateRefusedPending, 0},
        {Told::Unfinished, ToldReason::FileTooLarge, kTextUpdateUnfinished, 800},
        {Told::Unfinished, ToldReason::ReadOnly, kTextUpdateUnfinished, 803},
        {Told::Unfinished, ToldReason::NoPermission, kTextUpdateUnfinished, ParaGroupSwap::kTextNoPermission},
        {Told::Unfinished, ToldReason::Unreadable, kTextUpdateUnfinished, kTextUpdatePackageUnreadable},
        {Told::UnfinishedGone, ToldReason::None, kTextUpdateUnfinishedGone, 0},
        {Told::InstalledUnfinished, ToldReason::None, kTextUpdateInstalledUnfinished, 0},
    };
    setStoredParameter(ParamRows::kLanguage, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcomeText);
        writeRecord({c.outcome, c.reason, QStringLiteral("newupdate.zip"), QStringLiteral("why")});
        startIn(3);
        WarnBox* box = shownBox();
        ASSERT_NE(box, nullptr);
        QStringList lines{withPackage(c.outcomeText, 3, QStringLiteral("newupdate.zip"))};
        if (c.reasonText)
            lines << gaLanStr[c.reasonText][3];
        lines << QStringLiteral("why");
        EXPECT_EQ(box->text(), lines.join(QLatin1Char('\n')));
        stop();
    }
}

// An installation that could not be finished and a package placed since,
// refused, or not installed (for want of room): the box tells both, the
// unfinished one with its refusal, the one not installed with its reason
// (the details are in the log); never the refused one's "installation
// unchanged".
TEST_F(UpdateOutcomeStartTest, AnUnfinishedInstallationAndANewerRefusedPackageAreBothTold)
{
    OutcomeRecord r{Told::Unfinished, ToldReason::None, QStringLiteral("newupdate.tar.gz"), QStringLiteral("why"),
                    PackageCheck::Refusal::Damaged};
    r.newerPackage = QStringLiteral("newupdate.zip");
    r.newerDetail = QStringLiteral("a link");
    struct Newer {
        const char* what;
        bool setAside;
        bool unfinished;
        int told;    // its text
        int reason;  // its reason's text, 0: none
    };
    const QList<Newer> newer = {
        {"set aside", true, false, kTextUpdateNewerRefused, 0},
        {"pending", false, false, kTextUpdateNewerRefusedPending, 0},
        {"not installed", false, true, kTextUpdateNewerUnfinished, ParaGroupSwap::kTextNoSpace},
    };
    for (const Newer& n : newer) {
        SCOPED_TRACE(n.what);
        r.newerSetAside = n.setAside;
        r.newerUnfinished = n.unfinished;
        r.newerRefusal = n.unfinished ? PackageCheck::Refusal::None : PackageCheck::Refusal::Link;
        r.newerReason = n.unfinished ? ToldReason::NoRoom : ToldReason::None;
        writeRecord(r);
        setStoredParameter(ParamRows::kLanguage, 3);
        startIn(3);
        WarnBox* box = shownBox();
        ASSERT_NE(box, nullptr);
        QStringList lines{withPackage(kTextUpdateUnfinished, 3, QStringLiteral("newupdate.tar.gz")),
                          gaLanStr[kTextPackageDamaged][3], withPackage(n.told, 3, r.newerPackage)};
        if (n.reason)
            lines << gaLanStr[n.reason][3];
        EXPECT_EQ(box->text(), lines.join(QLatin1Char('\n')));
        EXPECT_FALSE(box->text().contains(withPackage(kTextUpdateRefused, 3, QStringLiteral("newupdate.zip"))));
        stop();
    }
}

// A package installed and another pending beside it set aside: the box
// tells both in the screen's language.
TEST_F(UpdateOutcomeStartTest, APackageInstalledAndOneSetAsideBesideItAreBothTold)
{
    OutcomeRecord r{Told::Installed, ToldReason::None, QStringLiteral("newupdate.zip"), QString()};
    r.setAside = QStringList{QStringLiteral("newupdate.tar.gz")};
    for (int lang = 0; lang < 4; ++lang) {
        SCOPED_TRACE(kLanguageNames[lang]);
        writeRecord(r);
        setStoredParameter(ParamRows::kLanguage, lang);
        startIn(lang);
        WarnBox* box = shownBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), withPackage(kTextUpdateInstalled, lang, QStringLiteral("newupdate.zip")) + QLatin1Char('\n') +
                                   withPackage(kTextUpdateSetAside, lang, QStringLiteral("newupdate.tar.gz")));
        box->confirmButton()->click();
        EXPECT_FALSE(QFileInfo::exists(recordPath()));
        stop();
    }
}

// The device's start after an installation whose every file is in place
// and whose package's removal failed (EIO, the real installer's command):
// the monitor's start runs the package's update.sh and tells the operator;
// a setting changed then (PARAM.db) stays through the next start, whose
// installer only removes the package; update.sh is not run again.
TEST_F(UpdateOutcomeStartTest, AnInstallationWhosePackageWasNotRemovedKeepsTheSettingsAndRunsUpdateShOnce)
{
    QTemporaryDir src;
    const auto writeAt = [&src](const QString& rel, const QByteArray& bytes) {
        QFile file(src.filePath(rel));
        return QDir().mkpath(QFileInfo(file.fileName()).path()) && file.open(QIODevice::WriteOnly) &&
               file.write(bytes) == bytes.size();
    };
    const QByteArray script = "#!/bin/sh\necho the package's script\n";
    // The package's PARAM.db: the installation's, marked as the package's.
    ASSERT_TRUE(QFile::copy(dir->file(QStringLiteral("PARAM.db")), src.filePath(QStringLiteral("PARAM.db"))));
    ASSERT_TRUE(execOn(src.filePath(QStringLiteral("PARAM.db")), QStringLiteral("CREATE TABLE package_mark(x)")));
    ASSERT_TRUE(writeAt(QStringLiteral("update.sh"), script));
    ASSERT_TRUE(QFile::setPermissions(src.filePath(QStringLiteral("update.sh")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(writeAt(QStringLiteral("pkg/new.txt"), "new\n"));
    QProcess tar;
    tar.setWorkingDirectory(src.path());
    tar.start(QStringLiteral("tar"), {QStringLiteral("czf"), dir->file(QStringLiteral("newupdate.tar.gz")),
                                      QStringLiteral("PARAM.db"), QStringLiteral("update.sh"), QStringLiteral("pkg")});
    ASSERT_TRUE(tar.waitForFinished(60000) && tar.exitCode() == 0);
    const auto runInstaller = [this](const QString& program, const QStringList& args) {
        QProcess installer;
        installer.start(program, args);
        EXPECT_TRUE(installer.waitForFinished(60000));
        return installer.exitCode();
    };
    ASSERT_EQ(runInstaller(QStringLiteral(INSTALL_KILL_CHILD),
                           {QStringLiteral("failafter"), dir->path(), QStringLiteral("install: held room freed|unlink")}),
              1);
    ASSERT_EQ(UpdateOutcomeRecord::read(dir->path()).record.outcome, Told::InstalledUnfinished);

    QByteArrayList ran;
    port().allow(QStringLiteral("exec: ./update.sh"));
    port().allow(QStringLiteral("exec: sync"));
    port().observe([&](const QString& action) {
        if (action == QLatin1String("exec: ./update.sh"))
            ran << dir->read(QStringLiteral("update.sh"));
    });
    start();
    WarnBox* box = shownBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(withPackage(kTextUpdateInstalledUnfinished, gLan, QStringLiteral("newupdate.tar.gz"))))
        << box->text().toStdString();
    stop();
    EXPECT_EQ(ran, QByteArrayList{script});
    EXPECT_FALSE(QFileInfo::exists(dir->file(QStringLiteral("update.sh"))));
    setStoredParameter(124, 321);

    ASSERT_EQ(runInstaller(QStringLiteral(MONITOR_PROGRAM), {QStringLiteral("--install-update"), dir->path()}), 0);
    start();
    EXPECT_EQ(window->updateOutcomeBox(), nullptr);
    EXPECT_EQ(gpWPara->p(124), 321) << "the setting changed since is lost";
    stop();
    EXPECT_EQ(ran, QByteArrayList{script}) << "update.sh ran again";
    EXPECT_TRUE(execOn(dir->file(QStringLiteral("PARAM.db")), QStringLiteral("SELECT x FROM package_mark")))
        << "PARAM.db is not the package's";
    EXPECT_EQ(QDir(dir->path()).entryList({QStringLiteral("newupdate*")}, QDir::AllEntries | QDir::Hidden), QStringList());
}

// A record that cannot be read: a clear error in the log, and the screen
// says an update did not finish; the confirmation removes it.
TEST_F(UpdateOutcomeStartTest, ADamagedRecordIsShownAsAnUpdateThatDidNotFinish)
{
    ASSERT_TRUE(dir->write(UpdateOutcomeRecord::fileName(), "{\"outcome\": \"refused\", \"pack"));
    LogCapture log;
    start();
    WarnBox* box = shownBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), gaLanStr[kTextUpdateOutcomeUnreadable][gLan]);
    EXPECT_TRUE(log.contains(QStringLiteral("the record of the last update's installation is damaged")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    box->confirmButton()->click();
    EXPECT_FALSE(QFileInfo::exists(recordPath()));
}

// A record the installer wrote while the box was up (a second run) is
// newer than what the operator confirmed: it stays for the next start.
TEST_F(UpdateOutcomeStartTest, TheConfirmationLeavesARecordWrittenMeanwhile)
{
    writeRecord({Told::Refused, ToldReason::None, QStringLiteral("newupdate.zip"), QStringLiteral("first")});
    start();
    WarnBox* box = shownBox();
    ASSERT_NE(box, nullptr);
    const OutcomeRecord newer{Told::Unfinished, ToldReason::NoRoom, QStringLiteral("newupdate.tar.gz"), QStringLiteral("second")};
    writeRecord(newer);
    box->confirmButton()->click();
    const OutcomeFound left = UpdateOutcomeRecord::read(dir->path());
    ASSERT_EQ(left.state, OutcomeFound::State::Present);
    EXPECT_TRUE(left.record == newer);
}

// The device's start: the real installer refuses a package that is no
// archive, and the monitor's start shows why.
TEST_F(UpdateOutcomeStartTest, TheInstallersRecordOfARefusedPackageReachesTheScreen)
{
    QByteArray junk(4096, Qt::Uninitialized);
    for (char& b : junk)
        b = char(QRandomGenerator::global()->bounded(256));
    ASSERT_TRUE(dir->write(QStringLiteral("newupdate.zip"), junk));
    QProcess installer;
    installer.start(QStringLiteral(MONITOR_PROGRAM), {QStringLiteral("--install-update"), dir->path()});
    ASSERT_TRUE(installer.waitForFinished(60000));
    ASSERT_EQ(installer.exitCode(), 2) << installer.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo::exists(recordPath()));
    const OutcomeFound found = UpdateOutcomeRecord::read(dir->path());
    ASSERT_EQ(found.state, OutcomeFound::State::Present) << found.error.toStdString();

    start();
    WarnBox* box = shownBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(withPackage(kTextUpdateRefused, gLan, QStringLiteral("newupdate.zip"))))
        << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(found.record.detail.simplified().left(40))) << box->text().toStdString();
}

} // namespace
