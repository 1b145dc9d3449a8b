#include "settings/InstallOutcome.h"

#include <QDebug>

namespace InstallOutcome {

namespace {

using UpdateOutcomeRecord::Outcome;
using UpdateOutcomeRecord::Reason;

// The reason the screen names for a run that could not finish, from the
// kinds the run gave.
Reason reasonOf(PackageCheck::Unfinished unfinished, WriteFailure::Reason failure)
{
    switch (unfinished) {
    case PackageCheck::Unfinished::NoRoom: return Reason::NoRoom;
    case PackageCheck::Unfinished::Unreadable: return Reason::Unreadable;
    case PackageCheck::Unfinished::None: break;
    }
    switch (failure) {
    case WriteFailure::Reason::NoSpace: return Reason::NoRoom;
    case WriteFailure::Reason::FileTooLarge: return Reason::FileTooLarge;
    case WriteFailure::Reason::NoPermission: return Reason::NoPermission;
    case WriteFailure::Reason::ReadOnly: return Reason::ReadOnly;
    case WriteFailure::Reason::None:
    case WriteFailure::Reason::Other: break;
    }
    return Reason::None;
}

// The record an earlier run left of an installation of `package` that it
// did not finish, if any.
std::optional<UpdateOutcomeRecord::Record> unfinishedBefore(const QString& folder, const QString& package)
{
    const UpdateOutcomeRecord::Found before = UpdateOutcomeRecord::read(folder);
    if (before.state != UpdateOutcomeRecord::Found::State::Present || before.record.outcome != Outcome::Unfinished ||
        before.record.package != package)
        return std::nullopt;
    return before.record;
}

// A record of the installation replaces the one an earlier run wrote of it
// not finished: the packages set aside that one told stay told while the
// operator has not confirmed it (the record is still there), and so, for an
// installation still not finished, does what it told of a package placed
// since (refused, or not installed), unless this run tells of one.
void keepTold(const QString& folder, UpdateOutcomeRecord::Record* record)
{
    const std::optional<UpdateOutcomeRecord::Record> before = unfinishedBefore(folder, record->package);
    if (!before)
        return;
    for (const QString& name : before->setAside) {
        if (!record->setAside.contains(name))
            record->setAside << name;
    }
    if (record->outcome != Outcome::Unfinished || !record->newerPackage.isEmpty() || before->newerPackage.isEmpty())
        return;
    record->newerPackage = before->newerPackage;
    record->newerSetAside = before->newerSetAside;
    record->newerRefusal = before->newerRefusal;
    record->newerDetail = before->newerDetail;
    record->newerUnfinished = before->newerUnfinished;
    record->newerReason = before->newerReason;
    qInfo().noquote() << "install: the update package" << record->newerPackage
                      << "placed since stays told beside" << record->package << "until the operator confirms it";
}

} // namespace

std::optional<UpdateOutcomeRecord::Record> recordOf(const PendingInstall::Result& r)
{
    UpdateOutcomeRecord::Record record;
    record.package = r.package;
    record.detail = r.why;
    record.refusal = r.refusal;
    record.setAside = r.setAsideBeside;
    switch (r.outcome) {
    case PendingInstall::Outcome::NothingPending:
        return std::nullopt;
    case PendingInstall::Outcome::Installed:
        // Told only for the packages set aside beside it.
        if (r.setAsideBeside.isEmpty())
            return std::nullopt;
        record.outcome = Outcome::Installed;
        return record;
    case PendingInstall::Outcome::Refused:
        record.outcome = !r.setAside && r.pending ? Outcome::RefusedPending : Outcome::Refused;
        return record;
    case PendingInstall::Outcome::Failed:
        record.outcome = r.installed ? Outcome::InstalledUnfinished
                         : r.pending ? Outcome::Unfinished
                                     : Outcome::UnfinishedGone;
        record.reason = reasonOf(r.unfinished, r.failure);
        record.newerPackage = r.placedSince.package;
        record.newerSetAside = r.placedSince.setAside;
        record.newerRefusal = r.placedSince.refusal;
        record.newerDetail = r.placedSince.why;
        record.newerUnfinished = r.placedSince.failed;
        if (r.placedSince.failed)
            record.newerReason = reasonOf(r.placedSince.unfinished, r.placedSince.failure);
        return record;
    }
    return std::nullopt;
}

bool keep(const QString& folder, const PendingInstall::Result& result)
{
    QString error;
    std::optional<UpdateOutcomeRecord::Record> record = recordOf(result);
    // A package installed whose earlier, unfinished run set packages aside
    // tells them still.
    if (!record && result.outcome == PendingInstall::Outcome::Installed) {
        const std::optional<UpdateOutcomeRecord::Record> before = unfinishedBefore(folder, result.package);
        if (before && !before->setAside.isEmpty()) {
            record = UpdateOutcomeRecord::Record{};
            record->outcome = Outcome::Installed;
            record->package = result.package;
        }
    }
    if (record) {
        keepTold(folder, &*record);
        if (UpdateOutcomeRecord::write(folder, *record, &error))
            return true;
        qCritical().noquote() << "install: the outcome cannot be kept for the monitor's screen:" << error;
        return false;
    }
    if (result.outcome != PendingInstall::Outcome::Installed)
        return true;
    // The update is in place: what an earlier run could not finish, or
    // refused, is no longer to be told.
    if (UpdateOutcomeRecord::read(folder).state == UpdateOutcomeRecord::Found::State::None)
        return true;
    if (UpdateOutcomeRecord::remove(folder, &error)) {
        qInfo().noquote() << "install: the message of an earlier installation's outcome is cleared";
        return true;
    }
    qCritical().noquote() << "install: the message of an earlier installation's outcome cannot be cleared:" << error;
    return false;
}

bool tellSetAside(const QString& folder, const QString& package, const QStringList& setAside)
{
    UpdateOutcomeRecord::Record record;
    record.outcome = Outcome::Unfinished;
    record.package = package;
    record.detail = QStringLiteral("the packages placed before it were set aside; the installation had not finished");
    record.setAside = setAside;
    keepTold(folder, &record);
    QString error;
    if (UpdateOutcomeRecord::write(folder, record, &error))
        return true;
    qCritical().noquote() << "install: the packages set aside cannot be told ahead for the monitor's screen:" << error;
    return false;
}

} // namespace InstallOutcome
