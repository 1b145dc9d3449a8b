#pragma once
// What the installer of the update package leaves for the monitor's screen
// when an installation could not finish (exit status 1) or the package was
// refused (exit status 2): one small file ".update-outcome" in the
// installation folder, written whole (SmallFile: a temporary, checked writes,
// a flush, a rename, the folder flushed), read by the monitor's start, which
// shows it until the operator confirms it; the confirmation removes it.
//
// It holds the outcome, the package's name, why as kinds the screen's texts
// name in every language (the reason an installation could not finish, the
// refusal of a refused package), and the detail as the system gave it (a
// file name, the system's words), in JSON:
//   {"outcome": "refused", "reason": "none", "refusal": "link",
//    "package": "newupdate.zip", "detail": "..."}
// A reason or refusal missing, or one this program does not know (of a later
// version), reads as none: the detail still says why.
//
// A run whose installation, begun, could not be finished and that refused a
// package placed since (which would have taken over), or could not install
// it before its commit began, tells both: the record is that of the
// unfinished installation, as an earlier version writes and reads it, and
// names the newer package besides, which an earlier version leaves unread:
//   {"outcome": "unfinished", ..., "package": "newupdate.tar.gz",
//    "newer": {"outcome": "refused", "package": "newupdate.zip",
//              "set-aside": true, "refusal": "link", "reason": "none",
//              "detail": "..."}}
// The newer one's outcome is "refused" or "unfinished" (with its reason);
// one without it (as the version before wrote it) was refused.
// Each detail is then cut to half of kMaxDetail, so that the record stays
// within kMaxBytes.
//
// Packages pending beside the one a run took up (a placing whose removal of
// the others failed) are set aside for it, the newest placed being taken:
// the record names them in a part of its own, which an earlier version
// leaves unread:
//   {"outcome": "unfinished", ..., "set-aside": ["newupdate.tar.gz"]}
// A run that installed its package and set others aside leaves a record
// too, of the outcome "installed" (which an earlier version does not know:
// it reads the record as one that cannot be read, and says that an update
// did not finish).
// A record that cannot be read, or that holds no outcome this program knows,
// is a damaged one: the screen then says that an update did not finish.

#include "platform/PackageRefusal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace UpdateOutcomeRecord {

// How the installation ended.
enum class Outcome {
    Refused,             // refused, the installation untouched
    RefusedPending,      // refused, and it could not be set aside: judged again at the next start
    Unfinished,          // could not finish; the package stays pending for the next start
    UnfinishedGone,      // could not finish, and the package is no longer pending
    InstalledUnfinished, // every file in place, but the package's removal failed
    Installed,           // installed; told for the packages set aside beside it
};

// Why, as far as the screen's texts name it; None: only the detail tells.
enum class Reason {
    None,
    NoRoom,       // too few blocks or inodes on the installation's disk
    FileTooLarge, // a file too large for the disk (or a file-size limit)
    NoPermission,
    ReadOnly,     // the installation's disk is read-only
    Unreadable,   // the package file cannot be read
};

struct Record {
    Outcome outcome = Outcome::Unfinished;
    Reason reason = Reason::None;
    QString package; // the package's file name
    QString detail;  // the system's words, at most kMaxDetail characters
    PackageCheck::Refusal refusal = PackageCheck::Refusal::None; // why the package was refused
    // A package placed since, refused while this one's installation could
    // not be finished: its file name ("" when none), whether it was set
    // aside (else it stays pending), its refusal and the system's words.
    QString newerPackage{};
    bool newerSetAside = false;
    PackageCheck::Refusal newerRefusal = PackageCheck::Refusal::None;
    QString newerDetail{};
    // Whether that one could not be installed (nothing of it moved, it
    // waits) rather than being refused, and why.
    bool newerUnfinished = false;
    Reason newerReason = Reason::None;
    // The packages pending beside `package` and set aside for it, placed
    // before it, by the names they were pending under.
    QStringList setAside{};
    bool operator==(const Record& o) const
    {
        return outcome == o.outcome && reason == o.reason && refusal == o.refusal && package == o.package &&
               detail == o.detail && newerPackage == o.newerPackage && newerSetAside == o.newerSetAside &&
               newerRefusal == o.newerRefusal && newerDetail == o.newerDetail &&
               newerUnfinished == o.newerUnfinished && newerReason == o.newerReason && setAside == o.setAside;
    }
};

// Bounds of what a record holds; a longer detail is cut when written.
constexpr int kMaxDetail = 2000;
constexpr int kMaxPackage = 255;
// Packages set aside that a record names: one of each other kind, and room.
constexpr int kMaxSetAside = 8;
constexpr qint64 kMaxBytes = 16 * 1024;

// ".update-outcome".
QString fileName();
// The record's path in the installation folder `folder`.
QString path(const QString& folder);

QByteArray encode(const Record& record);
// The record the bytes hold; nothing, with why in `error`, when they hold
// none that this program wrote.
std::optional<Record> decode(const QByteArray& bytes, QString* error);

// Replaces the record of `folder` whole. False with the reason in `error`.
bool write(const QString& folder, const Record& record, QString* error);

struct Found {
    enum class State {
        None,    // no record
        Present, // `record` and `bytes` hold it
        Damaged, // something is there that is no readable record; `error` says why
    };
    State state = State::None;
    Record record;
    QByteArray bytes; // what the file held
    QString error;
};
// Reads the record of `folder` without ever waiting (no link followed, no
// FIFO waited on) and at most kMaxBytes of it.
Found read(const QString& folder);

// Removes the record of `folder` and flushes the folder, when it still holds
// `bytes` (what was read and shown): a record written meanwhile stays.
// True when no record is left, or the one left is a newer one (`newer` set);
// false with the reason in `error`.
bool removeIfUnchanged(const QString& folder, const QByteArray& bytes, QString* error, bool* newer = nullptr);
// Removes the record of `folder`, whatever it holds, and flushes the
// folder. True when there is none left (or was none).
bool remove(const QString& folder, QString* error);

} // namespace UpdateOutcomeRecord
