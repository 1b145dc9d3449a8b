#pragma once
// The texts that tell the operator, at the monitor's start, how the last
// installation of an update package ended when it did not end well
// (UpdateOutcomeRecord), in the four languages. Installed into gaLanStr when
// first used (rows already filled are left alone).

#include "startup/UpdateOutcomeRecord.h"

#include <QString>

constexpr int kTextUpdateRefused = 970;             // %1 refused, the installation unchanged
constexpr int kTextUpdateRefusedPending = 971;      // %1 refused and not set aside: judged again at the next start
constexpr int kTextUpdateUnfinished = 972;          // %1 could not be installed: tried again at the next start
constexpr int kTextUpdateUnfinishedGone = 973;      // %1 could not be installed and is no longer pending
constexpr int kTextUpdateInstalledUnfinished = 974; // %1 installed, but its removal failed
constexpr int kTextUpdateOutcomeUnreadable = 975;   // a damaged record: an update did not finish
constexpr int kTextUpdatePackageUnreadable = 976;   // a reason: the package file cannot be read
constexpr int kTextUpdateOutcomeConfirmed = 977;    // record line: the operator confirmed the message %1
constexpr int kTextUpdateNewerRefused = 978;        // %1, placed since, refused and set aside
constexpr int kTextUpdateNewerRefusedPending = 979; // %1, placed since, refused and judged again at the next start
constexpr int kTextUpdateNewerUnfinished = 980;     // %1, placed since, not installed (nothing of it moved) and waiting
constexpr int kTextUpdateInstalled = 1010;          // %1 installed (told for the packages set aside beside it)
constexpr int kTextUpdateSetAside = 1011;           // %1, pending beside it and placed before it, set aside as %1.refused

// On the screen the detail is cut to this many characters (the log has it
// whole), on lines of at most kDetailLine characters.
constexpr int kShownDetail = 120;
constexpr int kDetailLine = 40;

void installUpdateOutcomeTexts();

// The text of the first line(s) of the message of an outcome (installs the
// texts).
int updateOutcomeTextId(UpdateOutcomeRecord::Outcome outcome);

// The message of what was found, in the screen's language: the outcome with
// the package's name, the refusal or the reason on a line of its own where
// a text names it, then the detail as the system gave it (cut to kShownDetail
// characters, on lines of at most kDetailLine); for a package placed since
// and refused, or not installed, while the installation could not finish,
// no detail but its name with what became of it, and the reason it was not
// installed where a text names it (its refusal and the details are in the
// log and the record); then each package set aside beside it, by name. A
// damaged record: that an update did not finish. "" when there is no
// record.
QString updateOutcomeMessage(const UpdateOutcomeRecord::Found& found);

// The operation record's line of the operator's confirmation of `message`.
QString updateOutcomeConfirmedLine(const QString& message);
