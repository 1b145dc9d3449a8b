/*
 * Turns the outcome of an update into a small JSON file and back. write() passes a Record through
 * encode() and replaces the file; read() checks the file's kind and size, has decode() judge the
 * contents, and hands back the raw bytes beside the record. Those bytes are what
 * removeIfUnchanged() compares with a fresh read before it deletes, while remove() deletes
 * whatever the contents. The name tables serve both directions, so a stored word and its enum
 * value stay paired. No state is kept between calls except the file itself.
 */
#include "startup/UpdateOutcomeRecord.h"

#include "platform/FileSteps.h"
#include "platform/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace UpdateOutcomeRecord {

namespace {

struct OutcomeName {
    Outcome outcome;
    const char* name;
};
// These words are what lies on the disk. Changing one makes decode() reject records already
// written with the old word, and an outcome without a row here would be written as "" and then
// rejected on reading.
const OutcomeName kOutcomeNames[] = {
    {Outcome::Refused, "refused"},
    {Outcome::RefusedPending, "refused-pending"},
    {Outcome::Unfinished, "unfinished"},
    {Outcome::UnfinishedGone, "unfinished-gone"},
    {Outcome::InstalledUnfinished, "installed-unfinished"},
    {Outcome::Installed, "installed"},
};

// What became of a newer package named beside an unfinished installation.
constexpr char kNewerRefused[] = "refused";
constexpr char kNewerUnfinished[] = "unfinished";

struct ReasonName {
    Reason reason;
    const char* name;
};
// Unlike an outcome, a word missing here costs no record: decode() falls back to Reason::None and
// keeps the detail.
const ReasonName kReasonNames[] = {
    {Reason::None, "none"},
    {Reason::NoRoom, "no-room"},
    {Reason::FileTooLarge, "file-too-large"},
    {Reason::NoPermission, "no-permission"},
    {Reason::ReadOnly, "read-only"},
    {Reason::Unreadable, "unreadable"},
};

struct RefusalName {
    PackageCheck::Refusal refusal;
    const char* name;
};
const RefusalName kRefusalNames[] = {
    {PackageCheck::Refusal::None, "none"},
    {PackageCheck::Refusal::Damaged, "damaged"},
    {PackageCheck::Refusal::Inconsistent, "inconsistent"},
    {PackageCheck::Refusal::UnsafeName, "unsafe-name"},
    {PackageCheck::Refusal::Link, "link"},
    {PackageCheck::Refusal::TooLarge, "too-large"},
    {PackageCheck::Refusal::Empty, "empty"},
    {PackageCheck::Refusal::Unsupported, "unsupported"},
    {PackageCheck::Refusal::NameClash, "name-clash"},
    {PackageCheck::Refusal::BadName, "bad-name"},
    {PackageCheck::Refusal::SpecialMode, "special-mode"},
    // Named as when it meant a journal or log without its database: records
    // of earlier versions and of this one read alike in either.
    {PackageCheck::Refusal::DatabaseCompanion, "stray-companion"},
    {PackageCheck::Refusal::KeptName, "kept-name"},
};

// The name of a kind in its table, "" for none there.
template <typename Kind, typename Name, size_t N>
QString nameIn(const Name (&names)[N], Kind kind, Kind Name::*field)
{
    for (const Name& n : names)
        if (n.*field == kind)
            return QLatin1String(n.name);
    return QString();
}

// The kind named `name` in its table; `none` for a name it does not hold.
template <typename Kind, typename Name, size_t N>
Kind kindIn(const Name (&names)[N], const QString& name, Kind Name::*field, Kind none)
{
    // Compares whole names, case included: "no-room" gives NoRoom, while "No-Room" or the "" of an
    // absent member gives `none`.
    for (const Name& n : names)
        if (name == QLatin1String(n.name))
            return n.*field;
    return none;
}

QString systemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Unlinks the record's name (a link or a FIFO found there goes as well, never
// what it names) and flushes the folder.
bool unlinkRecord(const QString& folder, QString* error)
{
    const QString file = path(folder);
    // ENOENT counts as success: the name is gone already, and the folder is still flushed so that
    // its absence reaches the disk.
    if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT) {
        *error = QStringLiteral("%1 cannot be removed: %2").arg(file, systemWords(errno));
        return false;
    }
    FileSteps::passed("update outcome: record removed");
    // Until the folder is flushed, a power loss could bring the removed name back, so a failed
    // flush is reported as a failed removal although the name is already gone.
    if (!SmallFile::syncFolder(folder)) {
        *error = QStringLiteral("the removal of %1 cannot be flushed to the disk: %2").arg(file, systemWords(errno));
        return false;
    }
    return true;
}

} // namespace

QString fileName() { return QStringLiteral(".update-outcome"); }

QString path(const QString& folder) { return QDir(folder).filePath(fileName()); }

QByteArray encode(const Record& record)
{
    // Two details share the room of one.
    const bool newer = !record.newerPackage.isEmpty();
    // With kMaxDetail at 2000, a lone detail keeps up to 2000 characters; beside a newer package
    // each of the two keeps 1000.
    const int detailChars = newer ? kMaxDetail / 2 : kMaxDetail;
    QJsonObject o;
    o.insert(QStringLiteral("outcome"), nameIn(kOutcomeNames, record.outcome, &OutcomeName::outcome));
    o.insert(QStringLiteral("reason"), nameIn(kReasonNames, record.reason, &ReasonName::reason));
    o.insert(QStringLiteral("refusal"), nameIn(kRefusalNames, record.refusal, &RefusalName::refusal));
    o.insert(QStringLiteral("package"), record.package.left(kMaxPackage));
    o.insert(QStringLiteral("detail"), record.detail.left(detailChars));
    // An empty newerPackage means there is none, so the other newer fields are then dropped
    // whatever they hold.
    if (newer) {
        QJsonObject n;
        n.insert(QStringLiteral("outcome"), record.newerUnfinished ? QLatin1String(kNewerUnfinished)
                                                                    : QLatin1String(kNewerRefused));
        n.insert(QStringLiteral("package"), record.newerPackage.left(kMaxPackage));
        n.insert(QStringLiteral("set-aside"), record.newerSetAside);
        n.insert(QStringLiteral("refusal"), nameIn(kRefusalNames, record.newerRefusal, &RefusalName::refusal));
        n.insert(QStringLiteral("reason"), nameIn(kReasonNames, record.newerReason, &ReasonName::reason));
        n.insert(QStringLiteral("detail"), record.newerDetail.left(detailChars));
        o.insert(QStringLiteral("newer"), n);
    }
    if (!record.setAside.isEmpty()) {
        QJsonArray names;
        // Ten names are written as the first eight: decode() refuses a longer list, so the cut
        // keeps the record readable.
        for (const QString& name : record.setAside.mid(0, kMaxSetAside))
            names.append(name.left(kMaxPackage));
        o.insert(QStringLiteral("set-aside"), names);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<Record> decode(const QByteArray& bytes, QString* error)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = QStringLiteral("no JSON: %1 at byte %2").arg(parse.errorString()).arg(parse.offset);
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("no JSON object");
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    Record r;
    // toString() gives "" for a missing or non-text member, which matches no row of the table and
    // so ends as an unknown outcome.
    const QString outcome = o.value(QStringLiteral("outcome")).toString();
    bool known = false;
    for (const OutcomeName& n : kOutcomeNames) {
        if (outcome == QLatin1String(n.name)) {
            r.outcome = n.outcome;
            known = true;
        }
    }
    if (!known) {
        *error = QStringLiteral("no outcome this program knows: \"%1\"").arg(outcome.left(40));
        return std::nullopt;
    }
    const QJsonValue package = o.value(QStringLiteral("package"));
    const QJsonValue detail = o.value(QStringLiteral("detail"));
    // encode() cuts to the same limit, so a longer name did not come from it. The member must be
    // there, but its text may be empty.
    if (!package.isString() || package.toString().size() > kMaxPackage) {
        *error = QStringLiteral("no package name of at most %1 characters").arg(kMaxPackage);
        return std::nullopt;
    }
    if (!detail.isUndefined() && (!detail.isString() || detail.toString().size() > kMaxDetail)) {
        *error = QStringLiteral("a detail that is no text of at most %1 characters").arg(kMaxDetail);
        return std::nullopt;
    }
    r.package = package.toString();
    r.detail = detail.toString();
    // A reason or refusal of a later version, or none (a record of an
    // earlier one): the detail still says why.
    r.reason = kindIn(kReasonNames, o.value(QStringLiteral("reason")).toString(), &ReasonName::reason, Reason::None);
    r.refusal = kindIn(kRefusalNames, o.value(QStringLiteral("refusal")).toString(), &RefusalName::refusal,
                       PackageCheck::Refusal::None);
    // The packages set aside beside it (none in a record of an earlier
    // version).
    const QJsonValue setAside = o.value(QStringLiteral("set-aside"));
    if (!setAside.isUndefined()) {
        const QJsonArray names = setAside.toArray();
        // toArray() turns anything else into an empty array, so the type is tested on the value
        // itself. An empty list fails too, since encode() leaves the member out rather than write
        // [].
        bool namesOk = setAside.isArray() && !names.isEmpty() && names.size() <= kMaxSetAside;
        for (const QJsonValue& name : names) {
            namesOk = namesOk && name.isString() && !name.toString().isEmpty() && name.toString().size() <= kMaxPackage;
            r.setAside << name.toString();
        }
        if (!namesOk) {
            *error = QStringLiteral("packages set aside that are no list of at most %1 names of at most %2 characters")
                         .arg(kMaxSetAside)
                         .arg(kMaxPackage);
            return std::nullopt;
        }
    }
    // A package placed since and refused (none in a record of an earlier
    // version).
    const QJsonValue newer = o.value(QStringLiteral("newer"));
    if (newer.isUndefined())
        return r;
    const QJsonValue newerPackage = newer.toObject().value(QStringLiteral("package"));
    const QJsonValue newerDetail = newer.toObject().value(QStringLiteral("detail"));
    // toObject() gives an empty object for any other type, so the lookups above can run before
    // this test. An empty name is rejected because "" in newerPackage stands for no newer package.
    if (!newer.isObject() || !newerPackage.isString() || newerPackage.toString().isEmpty() ||
        newerPackage.toString().size() > kMaxPackage) {
        *error = QStringLiteral("a newer package that is no name of at most %1 characters").arg(kMaxPackage);
        return std::nullopt;
    }
    if (!newerDetail.isUndefined() && (!newerDetail.isString() || newerDetail.toString().size() > kMaxDetail)) {
        *error = QStringLiteral("a newer package's detail that is no text of at most %1 characters").arg(kMaxDetail);
        return std::nullopt;
    }
    // Refused, as the version before wrote it without an outcome.
    const QJsonValue newerOutcome = newer.toObject().value(QStringLiteral("outcome"));
    const QString newerTold = newerOutcome.isUndefined() ? QLatin1String(kNewerRefused) : newerOutcome.toString();
    if (newerTold != QLatin1String(kNewerRefused) && newerTold != QLatin1String(kNewerUnfinished)) {
        *error = QStringLiteral("a newer package of no outcome this program knows");
        return std::nullopt;
    }
    r.newerUnfinished = newerTold == QLatin1String(kNewerUnfinished);
    r.newerReason = kindIn(kReasonNames, newer.toObject().value(QStringLiteral("reason")).toString(), &ReasonName::reason,
                           Reason::None);
    r.newerPackage = newerPackage.toString();
    r.newerDetail = newerDetail.toString();
    // toBool() reads a missing or non-boolean member as false, so the package then counts as still
    // pending.
    r.newerSetAside = newer.toObject().value(QStringLiteral("set-aside")).toBool();
    r.newerRefusal = kindIn(kRefusalNames, newer.toObject().value(QStringLiteral("refusal")).toString(),
                            &RefusalName::refusal, PackageCheck::Refusal::None);
    return r;
}

bool write(const QString& folder, const Record& record, QString* error)
{
    // encode() applies the cuts, so a record read back may be shorter than `record` and compare
    // unequal to it.
    return SmallFile::write(path(folder), encode(record), error);
}

Found read(const QString& folder)
{
    Found found;
    const QString file = path(folder);
    struct stat st {};
    // lstat looks at the name itself, so a link is seen as a link and turned away by the S_ISREG
    // test instead of being followed.
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0) {
        // Only a missing name means no record. Another failure, such as EACCES on the folder, is
        // reported as Damaged, so it is not mistaken for the absence of a record.
        if (errno == ENOENT)
            return found;
        found.state = Found::State::Damaged;
        found.error = QStringLiteral("%1 cannot be read: %2").arg(file, systemWords(errno));
        return found;
    }
    // Set ahead of the checks so that each early return below reports damage; only a decoded
    // record changes it to Present.
    found.state = Found::State::Damaged;
    if (!S_ISREG(st.st_mode)) {
        found.error = QStringLiteral("%1 is no regular file").arg(file);
        return found;
    }
    // The one byte beyond the limit lets the size test below tell a file of exactly 16384 bytes,
    // which is accepted, from a longer one, which is not.
    const std::optional<QByteArray> bytes = SmallFile::readRegular(file, kMaxBytes + 1);
    if (!bytes) {
        found.error = QStringLiteral("%1 cannot be read").arg(file);
        return found;
    }
    // Kept even when decoding fails below, so that removeIfUnchanged() can match a damaged record
    // as well.
    found.bytes = *bytes;
    if (bytes->size() > kMaxBytes) {
        found.error = QStringLiteral("%1 is larger than %2 bytes").arg(file).arg(kMaxBytes);
        return found;
    }
    QString why;
    const std::optional<Record> record = decode(*bytes, &why);
    if (!record) {
        found.error = QStringLiteral("%1 holds %2").arg(file, why);
        return found;
    }
    found.state = Found::State::Present;
    found.record = *record;
    return found;
}

bool removeIfUnchanged(const QString& folder, const QByteArray& bytes, QString* error, bool* newer)
{
    if (newer)
        *newer = false;
    const Found now = read(folder);
    if (now.state == Found::State::None)
        return true;
    // Bytes are compared, not decoded records, so even a change of spacing counts as another
    // record. The file then stays and `newer` is set, yet the result is true: callers that need to
    // tell the two cases apart must pass `newer`.
    if (now.bytes != bytes) {
        if (newer)
            *newer = true;
        return true;
    }
    return unlinkRecord(folder, error);
}

bool remove(const QString& folder, QString* error)
{
    struct stat st {};
    // lstat makes a dangling link count as present, so it is removed too. Errors other than ENOENT
    // go on to the unlink, which reports its own failure.
    if (::lstat(QFile::encodeName(path(folder)).constData(), &st) != 0 && errno == ENOENT)
        return true;
    return unlinkRecord(folder, error);
}

} // namespace UpdateOutcomeRecord
