// The record of an update's installation that did not end well, as the
// installer writes it and the monitor's start reads it: every outcome and
// reason, and every refusal, read back as written; anything else found at its name (bytes of no
// record, a record of an outcome this program does not know, one too large,
// a folder, a FIFO, a link) is a damaged record, read without waiting;
// the confirmation's removal leaves a record written meanwhile.

#include "startup/UpdateOutcomeRecord.h"
#include "tests/support/StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using OutcomeFound = UpdateOutcomeRecord::Found;
using Told = UpdateOutcomeRecord::Outcome;
using ToldReason = UpdateOutcomeRecord::Reason;
using OutcomeRecord = UpdateOutcomeRecord::Record;

class UpdateOutcomeRecordTest : public ::testing::Test {
protected:
    QString folder() const { return dir.path(); }
    QString file() const { return UpdateOutcomeRecord::path(dir.path()); }
    // Writes the record, reads it back whole and gives its JSON object (an
    // empty one, with the failure told, where it was not read as written).
    QJsonObject writtenAndReadBack(const OutcomeRecord& written) const
    {
        QString error;
        if (!UpdateOutcomeRecord::write(folder(), written, &error)) {
            ADD_FAILURE() << "not written: " << error.toStdString();
            return {};
        }
        const OutcomeFound found = UpdateOutcomeRecord::read(folder());
        EXPECT_EQ(found.state, OutcomeFound::State::Present) << found.error.toStdString();
        EXPECT_TRUE(found.record == written);
        return QJsonDocument::fromJson(found.bytes).object();
    }
    QTemporaryDir dir;
};

TEST_F(UpdateOutcomeRecordTest, EveryOutcomeAndReasonIsReadAsWritten)
{
    const Told outcomes[] = {Told::Refused, Told::RefusedPending, Told::Unfinished, Told::UnfinishedGone,
                                Told::InstalledUnfinished, Told::Installed};
    const ToldReason reasons[] = {ToldReason::None,     ToldReason::NoRoom,   ToldReason::FileTooLarge,
                              ToldReason::NoPermission, ToldReason::ReadOnly, ToldReason::Unreadable};
    for (Told outcome : outcomes) {
        for (ToldReason reason : reasons) {
            const OutcomeRecord written{outcome, reason, QStringLiteral("newupdate.tar.gz"),
                                 QString::fromUtf8("pkg/说明.txt: \"No space left on device\"\n")};
            QString error;
            ASSERT_TRUE(UpdateOutcomeRecord::write(folder(), written, &error)) << error.toStdString();
            const OutcomeFound found = UpdateOutcomeRecord::read(folder());
            ASSERT_EQ(found.state, OutcomeFound::State::Present) << found.error.toStdString();
            EXPECT_TRUE(found.record == written) << int(outcome) << " " << int(reason);
            EXPECT_EQ(found.bytes, StoreFiles::readFile(file()));
        }
    }
    // Each refusal of a refused package.
    using PackageCheck::Refusal;
    for (Refusal refusal : {Refusal::None, Refusal::Damaged, Refusal::Inconsistent, Refusal::UnsafeName, Refusal::Link,
                            Refusal::TooLarge, Refusal::Empty, Refusal::Unsupported, Refusal::NameClash,
                            Refusal::BadName, Refusal::SpecialMode, Refusal::DatabaseCompanion, Refusal::KeptName}) {
        const OutcomeRecord written{Told::Refused, ToldReason::None, QStringLiteral("newupdate.zip"), QString(), refusal};
        QString error;
        ASSERT_TRUE(UpdateOutcomeRecord::write(folder(), written, &error)) << error.toStdString();
        const OutcomeFound found = UpdateOutcomeRecord::read(folder());
        ASSERT_EQ(found.state, OutcomeFound::State::Present) << found.error.toStdString();
        EXPECT_TRUE(found.record == written) << int(refusal);
    }
    // Only the record and nothing beside it.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{UpdateOutcomeRecord::fileName()});
}

// An installation that could not be finished and a package placed since,
// refused or not installed: read back whole by this program. Without the newer package's
// part (as an earlier program reads it, which leaves keys it does not know
// unread) it is the unfinished installation's record, whole; a record of an
// earlier program names no newer package. Each detail is cut to half then,
// so that the record stays within its bound.
TEST_F(UpdateOutcomeRecordTest, ARecordThatNamesARefusedNewerPackageReadsInEitherVersion)
{
    using PackageCheck::Refusal;
    OutcomeRecord written{Told::Unfinished, ToldReason::Unreadable, QStringLiteral("newupdate.tar.gz"),
                          QStringLiteral("the package cannot be read: Input/output error"), Refusal::None};
    written.newerPackage = QStringLiteral("newupdate.zip");
    written.newerSetAside = true;
    written.newerRefusal = Refusal::KeptName;
    written.newerDetail = QStringLiteral("entry 0 (.update-outcome) takes a name the program keeps for itself");
    QJsonObject earlier = writtenAndReadBack(written);
    ASSERT_TRUE(earlier.contains(QStringLiteral("newer")));
    QString error;
    earlier.remove(QStringLiteral("newer"));
    const std::optional<OutcomeRecord> unfinished = UpdateOutcomeRecord::decode(QJsonDocument(earlier).toJson(), &error);
    ASSERT_TRUE(unfinished.has_value()) << error.toStdString();
    OutcomeRecord alone = written;
    alone.newerPackage.clear();
    alone.newerSetAside = false;
    alone.newerRefusal = Refusal::None;
    alone.newerDetail.clear();
    EXPECT_TRUE(*unfinished == alone);
    EXPECT_EQ(earlier.keys(), (QStringList{"detail", "outcome", "package", "reason", "refusal"}));

    // The refusal whose meaning was widened keeps its name.
    written.refusal = Refusal::DatabaseCompanion;
    written.detail = QString(5000, QLatin1Char('d'));
    written.newerDetail = QString(5000, QLatin1Char('n'));
    ASSERT_TRUE(UpdateOutcomeRecord::write(folder(), written, &error)) << error.toStdString();
    const OutcomeFound cut = UpdateOutcomeRecord::read(folder());
    ASSERT_EQ(cut.state, OutcomeFound::State::Present) << cut.error.toStdString();
    EXPECT_EQ(cut.record.refusal, Refusal::DatabaseCompanion);
    EXPECT_TRUE(cut.bytes.contains("\"stray-companion\""));
    EXPECT_EQ(cut.record.detail.size(), UpdateOutcomeRecord::kMaxDetail / 2);
    EXPECT_EQ(cut.record.newerDetail.size(), UpdateOutcomeRecord::kMaxDetail / 2);

    // A newer package not installed (nothing of it moved, it waits), with
    // its reason, reads back as written; one without an outcome, as the
    // version before wrote it, was refused.
    written.detail = QStringLiteral("the gzip stream is cut short");
    written.newerDetail = QStringLiteral("the package does not fit the disk");
    written.newerUnfinished = true;
    written.newerReason = ToldReason::NoRoom;
    written.newerRefusal = Refusal::None;
    written.newerSetAside = false;
    ASSERT_TRUE(UpdateOutcomeRecord::write(folder(), written, &error)) << error.toStdString();
    const OutcomeFound unfinishedNewer = UpdateOutcomeRecord::read(folder());
    ASSERT_EQ(unfinishedNewer.state, OutcomeFound::State::Present) << unfinishedNewer.error.toStdString();
    EXPECT_TRUE(unfinishedNewer.record == written);
    const QJsonObject newer = QJsonDocument::fromJson(unfinishedNewer.bytes).object().value(QStringLiteral("newer")).toObject();
    EXPECT_EQ(newer.value(QStringLiteral("outcome")).toString(), QStringLiteral("unfinished"));
    EXPECT_EQ(newer.value(QStringLiteral("reason")).toString(), QStringLiteral("no-room"));
    ASSERT_TRUE(StoreFiles::writeFile(
        file(), R"({"outcome": "unfinished", "package": "p", "newer": {"package": "newupdate.zip", "set-aside": true,)"
                R"( "refusal": "link", "detail": "a link"}})"));
    const OutcomeFound before = UpdateOutcomeRecord::read(folder());
    ASSERT_EQ(before.state, OutcomeFound::State::Present) << before.error.toStdString();
    EXPECT_FALSE(before.record.newerUnfinished);
    EXPECT_EQ(before.record.newerRefusal, Refusal::Link);
    EXPECT_TRUE(before.record.newerSetAside);

    // A newer part this program cannot take is a damaged record.
    for (const char* bad : {R"({"outcome": "unfinished", "package": "p", "newer": "newupdate.zip"})",
                            R"({"outcome": "unfinished", "package": "p", "newer": {"refusal": "link"}})",
                            R"({"outcome": "unfinished", "package": "p", "newer": {"package": "z", "detail": 3}})",
                            R"({"outcome": "unfinished", "package": "p", "newer": {"package": "z", "outcome": "lost"}})"}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(StoreFiles::writeFile(file(), bad));
        EXPECT_EQ(UpdateOutcomeRecord::read(folder()).state, OutcomeFound::State::Damaged);
    }
}

// The packages set aside beside the one a run took up: read back whole by
// this program; without their part (as an earlier program reads it) the
// record is the run's own, whole. A part this program cannot take is a
// damaged record.
TEST_F(UpdateOutcomeRecordTest, ThePackagesSetAsideReadInEitherVersion)
{
    OutcomeRecord written{Told::Unfinished, ToldReason::NoRoom, QStringLiteral("newupdate.zip"), QStringLiteral("no room")};
    written.setAside = QStringList{QStringLiteral("newupdate.tar.gz"), QStringLiteral("newupdate.rar")};
    QJsonObject earlier = writtenAndReadBack(written);
    ASSERT_TRUE(earlier.contains(QStringLiteral("set-aside")));
    QString error;
    earlier.remove(QStringLiteral("set-aside"));
    EXPECT_EQ(earlier.keys(), (QStringList{"detail", "outcome", "package", "reason", "refusal"}));
    const std::optional<OutcomeRecord> alone = UpdateOutcomeRecord::decode(QJsonDocument(earlier).toJson(), &error);
    ASSERT_TRUE(alone.has_value()) << error.toStdString();
    OutcomeRecord own = written;
    own.setAside.clear();
    EXPECT_TRUE(*alone == own);

    for (const char* bad : {R"({"outcome": "installed", "package": "p", "set-aside": "newupdate.zip"})",
                            R"({"outcome": "installed", "package": "p", "set-aside": []})",
                            R"({"outcome": "installed", "package": "p", "set-aside": ["newupdate.zip", 3]})",
                            R"({"outcome": "installed", "package": "p", "set-aside": [""]})"}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(StoreFiles::writeFile(file(), bad));
        EXPECT_EQ(UpdateOutcomeRecord::read(folder()).state, OutcomeFound::State::Damaged);
    }
}

TEST_F(UpdateOutcomeRecordTest, AnOverlongDetailIsCutWhenWritten)
{
    QString error;
    ASSERT_TRUE(UpdateOutcomeRecord::write(
        folder(), OutcomeRecord{Told::Unfinished, ToldReason::None, QStringLiteral("newupdate.zip"), QString(5000, QLatin1Char('x'))},
        &error));
    const OutcomeFound found = UpdateOutcomeRecord::read(folder());
    ASSERT_EQ(found.state, OutcomeFound::State::Present) << found.error.toStdString();
    EXPECT_EQ(found.record.detail.size(), UpdateOutcomeRecord::kMaxDetail);
}

TEST_F(UpdateOutcomeRecordTest, NoRecordIsNone)
{
    EXPECT_EQ(UpdateOutcomeRecord::read(folder()).state, OutcomeFound::State::None);
    QString error;
    EXPECT_TRUE(UpdateOutcomeRecord::remove(folder(), &error)) << error.toStdString();
    EXPECT_TRUE(UpdateOutcomeRecord::removeIfUnchanged(folder(), QByteArray(), &error)) << error.toStdString();
}

// A record of a later version's reason or refusal is still read, and so is
// one of an earlier version without a refusal: the detail tells why.
TEST_F(UpdateOutcomeRecordTest, AKindThisProgramDoesNotKnowOrAMissingOneIsNone)
{
    const char* const records[] = {
        R"({"outcome": "unfinished", "reason": "cosmic-ray", "refusal": "cursed", "package": "newupdate.zip", "detail": "bit flip"})",
        R"({"outcome": "refused", "reason": "none", "refusal": 4, "package": "newupdate.zip", "detail": "bit flip"})",
        R"({"outcome": "refused", "package": "newupdate.zip", "detail": "bit flip"})",
    };
    for (const char* record : records) {
        SCOPED_TRACE(record);
        ASSERT_TRUE(StoreFiles::writeFile(file(), record));
        const OutcomeFound found = UpdateOutcomeRecord::read(folder());
        ASSERT_EQ(found.state, OutcomeFound::State::Present) << found.error.toStdString();
        EXPECT_EQ(found.record.reason, ToldReason::None);
        EXPECT_EQ(found.record.refusal, PackageCheck::Refusal::None);
        EXPECT_EQ(found.record.detail, QStringLiteral("bit flip"));
    }
}

TEST_F(UpdateOutcomeRecordTest, BytesOfNoRecordAreADamagedRecord)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* why;
    };
    const QList<Case> cases = {
        {"empty", QByteArray(), "no JSON"},
        {"cut short", R"({"outcome": "refused", "pack)", "no JSON"},
        {"binary", QByteArray("\x00\xff\xfe\x01", 4), "no JSON"},
        {"an array", R"(["refused"])", "no JSON object"},
        {"no outcome", R"({"package": "newupdate.zip"})", "no outcome"},
        {"an unknown outcome", R"({"outcome": "exploded", "package": "newupdate.zip"})", "no outcome"},
        {"an outcome of another type", R"({"outcome": 3, "package": "newupdate.zip"})", "no outcome"},
        {"no package", R"({"outcome": "refused"})", "no package name"},
        {"an overlong package", "{\"outcome\": \"refused\", \"package\": \"" + QByteArray(300, 'p') + "\"}",
         "no package name"},
        {"a detail of another type", R"({"outcome": "refused", "package": "newupdate.zip", "detail": {}})", "detail"},
        {"an overlong detail", "{\"outcome\": \"refused\", \"package\": \"p\", \"detail\": \"" + QByteArray(3000, 'd') + "\"}",
         "detail"},
        {"larger than a record", "{\"outcome\": \"refused\", \"package\": \"p\", \"x\": \"" + QByteArray(20000, ' ') + "\"}",
         "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(StoreFiles::writeFile(file(), c.bytes));
        const OutcomeFound found = UpdateOutcomeRecord::read(folder());
        EXPECT_EQ(found.state, OutcomeFound::State::Damaged);
        EXPECT_TRUE(found.error.contains(QLatin1String(c.why))) << found.error.toStdString();
        EXPECT_LE(found.bytes.size(), UpdateOutcomeRecord::kMaxBytes + 1);
        // The confirmation of what was shown removes it.
        QString error;
        EXPECT_TRUE(UpdateOutcomeRecord::removeIfUnchanged(folder(), found.bytes, &error)) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file()));
    }
}

// Something else at the record's name is read without waiting and without
// following a link; the removal takes the name away, never what a link
// names; a folder stays.
TEST_F(UpdateOutcomeRecordTest, AFolderAFifoOrALinkAtItsNameIsADamagedRecord)
{
    const QString target = QDir(folder()).filePath(QStringLiteral("elsewhere.json"));
    const QByteArray targetBytes = R"({"outcome": "refused", "package": "newupdate.zip"})";
    ASSERT_TRUE(StoreFiles::writeFile(target, targetBytes));

    ASSERT_EQ(::mkfifo(QFile::encodeName(file()).constData(), 0600), 0);
    OutcomeFound found = UpdateOutcomeRecord::read(folder());
    EXPECT_EQ(found.state, OutcomeFound::State::Damaged);
    EXPECT_TRUE(found.error.contains(QLatin1String("no regular file"))) << found.error.toStdString();
    QString error;
    EXPECT_TRUE(UpdateOutcomeRecord::removeIfUnchanged(folder(), found.bytes, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file()));

    ASSERT_TRUE(QFile::link(target, file()));
    found = UpdateOutcomeRecord::read(folder());
    EXPECT_EQ(found.state, OutcomeFound::State::Damaged);
    EXPECT_TRUE(UpdateOutcomeRecord::remove(folder(), &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo(file()).isSymLink());
    EXPECT_EQ(StoreFiles::readFile(target), targetBytes);

    ASSERT_TRUE(QDir().mkpath(file()));
    found = UpdateOutcomeRecord::read(folder());
    EXPECT_EQ(found.state, OutcomeFound::State::Damaged);
    EXPECT_FALSE(UpdateOutcomeRecord::removeIfUnchanged(folder(), found.bytes, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(file()).isDir());
}

// The record shown is removed by the confirmation; one the installer wrote
// after it was shown stays for the next start.
TEST_F(UpdateOutcomeRecordTest, TheConfirmationRemovesOnlyTheRecordItShowed)
{
    QString error;
    const OutcomeRecord shown{Told::Refused, ToldReason::None, QStringLiteral("newupdate.zip"), QStringLiteral("first")};
    ASSERT_TRUE(UpdateOutcomeRecord::write(folder(), shown, &error));
    const QByteArray shownBytes = UpdateOutcomeRecord::read(folder()).bytes;
    const OutcomeRecord newer{Told::Unfinished, ToldReason::NoRoom, QStringLiteral("newupdate.tar.gz"), QStringLiteral("second")};
    ASSERT_TRUE(UpdateOutcomeRecord::write(folder(), newer, &error));

    bool wasNewer = false;
    EXPECT_TRUE(UpdateOutcomeRecord::removeIfUnchanged(folder(), shownBytes, &error, &wasNewer));
    EXPECT_TRUE(wasNewer);
    const OutcomeFound left = UpdateOutcomeRecord::read(folder());
    ASSERT_EQ(left.state, OutcomeFound::State::Present);
    EXPECT_TRUE(left.record == newer);

    EXPECT_TRUE(UpdateOutcomeRecord::removeIfUnchanged(folder(), left.bytes, &error, &wasNewer));
    EXPECT_FALSE(wasNewer);
    EXPECT_EQ(UpdateOutcomeRecord::read(folder()).state, OutcomeFound::State::None);
}

} // namespace
