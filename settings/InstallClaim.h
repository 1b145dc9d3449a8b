#pragma once
// The package an installation works on, under names of the installer's
// own. Before it is read, the pending package ("newupdate<kind>", which the
// USB copy, the download and the factory reset place there by a rename,
// PendingPackage) is claimed: renamed to "newupdate<kind>.~mm-claimed",
// which no placing touches. Just before the first file of the installation
// moves it is renamed to "newupdate<kind>.~mm-committing"; once every file
// is in place it is removed. Each rename is flushed with the folder. So a
// package placed meanwhile under the pending name is another one: it stays
// pending for the next run, and only the package this run read is ever
// removed.
//
// Should more than one package be pending (a placing whose removal of the
// others failed), the newest placed is taken up: the placing renames a
// package to its pending name last, so the change time of that name is when
// it was placed (of one placed in the same instant, the first in the kinds'
// order). The others are set aside as "newupdate<kind>.refused", and the run
// tells them (setAsideBeside()).
//
// A run that does not finish (a cut, a disk without room) leaves the
// package under one of these names, and the next run takes it up: a
// committing one, of which some files may be in place, is finished first,
// whatever was placed or claimed since (from its kept staging folder, which
// holds what has not moved yet, InstallKeptStage; or, left by an earlier
// version, by reading it again and moving the files not in place); such a
// package is never set aside. A package placed or claimed meanwhile waits,
// as it is, until the committing one is finished. A claimed one, of which
// nothing moved, is installed (or refused) as a pending one is, unless a
// package was placed since: that one is the one the operator asked for
// last, and the claimed one is dropped.
//
// Only a committing package that cannot be finished for a reason of its
// own, which no later run mends (the manifest of its kept staging folder
// cannot be read, or where a file still to move lands refuses it now; for
// one an earlier version left, its file cannot be opened or read, or its
// reading refuses it now), gives way to a package placed (or claimed) since,
// the operator's latest, which brings whole files: so that it blocks no
// later one. A disk without room or one that fails a write keeps the
// committing package's place. The newer one is claimed, read and staged as
// any (InstallClaim(tree, committing)); just before its first file moves,
// the committing one's kept staging folder steps aside, the committing one
// steps aside as "newupdate<kind>.~mm-stalled" (flushed), the new one's
// staging folder is kept, and only then is the new one marked committing. Once every
// file of the new one is in place, the stalled one is removed, then the new
// one. So at any instant at most one package is committing, and a cut
// leaves each file the earlier one or the new one of either package: before
// the new one's mark the next run takes the stalled one up as committing
// again (and, as it still cannot be finished, the newer one over it once
// more), after it the next run finishes the new one. A newer package that
// is refused is set aside as any, and the committing one stays.

#include "platform/WriteFailure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class InstallTree;

class InstallClaim {
public:
    enum class State {
        None,        // nothing pending, or the pending package could not be claimed (error())
        Claimed,     // read and staged, nothing moved yet
        Committing,  // its files are moving
    };

    // Takes up the package of the installation `tree`: one left committing
    // (or stalled, which is committing again), whatever was placed or
    // claimed since; else one left claimed when none was placed since; else
    // the package pending, claimed now (should more than one be pending, the
    // newest placed is, and the others are set aside).
    explicit InstallClaim(const InstallTree& tree);
    // Takes up, as above, the package placed or claimed since `committing`
    // (a committing claim of `tree`) began its commit, to take over from it:
    // `committing` cannot be finished. State None when there is none.
    InstallClaim(const InstallTree& tree, const InstallClaim& committing);

    State state() const { return state_; }
    bool committing() const { return state_ == State::Committing; }
    // Why the pending package could not be claimed, or its claim not be
    // flushed to the disk: nothing is to be installed by this run, and the
    // package stays where it is (isThere()).
    const QString& error() const { return failure_.message; }
    // Its kind, where the system named one.
    WriteFailure::Reason failure() const { return failure_.reason; }
    // "newupdate<kind>": the name it was pending under, "" when none.
    const QString& package() const { return package_; }
    // ".tar.gz", ".tar.xz", ".rar" or ".zip".
    const QString& kind() const { return kind_; }
    // Its name now.
    QByteArray fileName() const;
    // The length of the names the installation folder takes when its
    // commit begins (its own, and that of a package it takes over).
    int committingNameLength() const;
    // What a package's name "newupdate<kind>" takes once its commit begins.
    static constexpr char kCommittingMark[] = ".~mm-committing";
    // The kind of the committing package this one takes over, "" when none.
    const QString& supersedes() const { return superseded_; }
    // Whether an earlier run claimed it, and its commit did not begin.
    bool takenUpAgain() const { return takenUpAgain_; }
    // The packages pending beside it that were set aside for it, by the
    // names they were pending under.
    const QStringList& setAsideBeside() const { return setAside_; }

    // Marks it committing before the first file moves: `keepStage` gives its
    // staging folder the kept name just before (InstallKeptStage), after a
    // committing package it takes over stepped aside. One committing already
    // (left by an earlier version) only has its staging folder kept. False
    // with the reason (nothing moved).
    bool beginCommit(const std::function<bool(WriteFailure*)>& keepStage, WriteFailure* failure);
    // Removes it once every file is in place. False with the reason.
    bool remove(WriteFailure* failure);
    // Sets it aside, refused, as "newupdate<kind>.refused" (replacing one
    // refused before), so that no later run meets it again. False when it
    // stays (logged).
    bool setAside();
    // Whether it is still there for the next run to take up.
    bool isThere() const;

    // Sets the package `name` (in the installation folder) aside as
    // "<name>.refused". False when it stays (logged).
    static bool setAside(const InstallTree& tree, const QString& name);

    // Whether the installation `tree` holds a package whose files began to
    // move: one committing, or one stalled by a package taking it over.
    static bool commitBegun(const InstallTree& tree);
    // Whether it holds one committing; one stalled.
    static bool committingThere(const InstallTree& tree);
    static bool stalledThere(const InstallTree& tree);

private:
    // Takes up the package left claimed, or the one pending (`pending` and
    // `claimed`: the kinds there under either name).
    void takeUp(const QStringList& pending, const QStringList& claimed);
    QByteArray nameIn(State state) const;
    // Removes every package taken over before ("<name>.~mm-stalled"), then
    // its kept staging folder, and flushes the folder. False with the
    // reason.
    bool removeStalled(WriteFailure* failure) const;

    const InstallTree& tree_;
    State state_ = State::None;
    QString package_;
    QString kind_;
    QString superseded_;
    bool takenUpAgain_ = false;
    QStringList setAside_;
    WriteFailure failure_;
};
