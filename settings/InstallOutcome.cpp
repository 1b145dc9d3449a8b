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

// A record of the installation that could not be finished replaces the one
// an earlier run wrote of it: what that one told of a package placed since
// (refused, or not installed) and of packages set aside stays told while
// the operator has not confirmed it (the record is still there), unless
// this run tells of one.
void keepTold(const QString& folder, UpdateOutcomeRecord::Record* record)
{
    if (record->outcome != Outcome::Unfinished)
        return;
    const UpdateOutcomeRecord::Found before = UpdateOutcomeRecord::read(folder);
    if (before.state != UpdateOutcomeRecord::Found::State::Present || before.record.outcome != Outcome::Unfinished ||
        before.record.package != record->package)
        return;
    for (const QString& name : before.record.setAside) {
        if (!record->setAside.contains(name))
            record->setAside << name;
    }
    if (!record->newerPackage.isEmpty() || before.record.newerPackage.isEmpty())
        return;
    record->newerPackage = before.record.newerPackage;
    record->newerSetAside = before.record.newerSetAside;
    record->newerRefusal = before.record.newerRefusal;
    record->newerDetail = before.record.newerDetail;
    record->newerUnfinished = before.record.newerUnfinished;
    record->newerReason = before.record.newerReason;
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
    if (std::optional<UpdateOutcomeRecord::Record> record = recordOf(result)) {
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

} // namespace InstallOutcome
