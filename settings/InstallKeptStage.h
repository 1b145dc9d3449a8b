#pragma once
// The staging folder of a package whose commit begins, kept as the record of
// what has not moved yet. Once every file of the package is staged, the
// manifest written (InstallManifest) and all of it flushed, the staging
// folder takes the fixed name "newupdate.~mm-staged" (a rename, the folder
// flushed), and only then is the package marked committing (InstallClaim).
// A file moves from it to its place by one rename: still in the staging
// folder is not moved yet, after a cut at any instant. So a run that finds a
// committing package with its kept staging folder reads no package: it moves
// what is still staged (the folders made as needed, update.sh last,
// InstallTree::commit) and leaves every file that moved, whatever it holds
// now: a file the monitor changed since (PARAM.db), or update.sh that the
// monitor's start ran and removed, is never put back.
//
// The end: the package is removed first (flushed), then what is left in the
// kept folder and the folder. A cut between leaves the folder without a
// committing package, which the next run removes as a leftover; a package
// whose removal failed is found with its kept folder and nothing to move, and
// only removed.
//
// A package that takes over from a committing one that cannot be finished
// (InstallClaim) needs the fixed name for its own staging folder: the
// committing one's kept folder steps aside first as
// "newupdate.~mm-staged-stalled", before that package is stalled. So the
// kept folder of the package committing is "newupdate.~mm-staged", or the
// stalled name where there is none (a package taken up as committing again
// after a cut of the takeover); that of a stalled package is the stalled
// name. Whatever else a cut leaves of the two names is a leftover of a
// commit that never began or of a package gone, which the next run removes
// before it takes up a package (removeLeftovers): no committing package, no
// kept folder; no stalled package, no stalled name beside a kept folder.
//
// Both folders hold only the installer's own names: the files staged
// (numbers), "d<n>" and "x<n>" of the folders a commit makes, and the
// manifest; they are removed only as such (PackageStage::removeOwnFolder).

#include "platform/WriteFailure.h"
#include "settings/InstallTree.h"

#include <QByteArray>
#include <QList>
#include <QString>

class InstallKeptStage {
public:
    // "newupdate.~mm-staged", and the name it steps aside under.
    static QByteArray name();
    static QByteArray stalledName();

    // Opens the kept staging folder of the package committing in `tree`.
    explicit InstallKeptStage(const InstallTree& tree);
    ~InstallKeptStage();
    InstallKeptStage(const InstallKeptStage&) = delete;
    InstallKeptStage& operator=(const InstallKeptStage&) = delete;

    // Whether `tree` holds a kept staging folder for its committing package
    // (a name there, whatever it is).
    static bool isThere(const InstallTree& tree);

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Its name: the kept one, or the stalled one.
    const QByteArray& folderName() const { return name_; }
    // Why it could not be opened.
    const WriteFailure& failure() const { return failure_; }

    // What is still to do, from the manifest: every folder the package
    // brings, and each file still in the folder, in the package's order;
    // what a cut left of the folders a commit was making goes first. False
    // with why when the manifest cannot be read or is damaged (`error`: the
    // system's error, 0 for a damaged one).
    bool remaining(QList<InstallItem>* items, QString* why, int* error);

    // Removes the folder and what it holds of the installer's own, once its
    // package went (unflushed: a folder a cut brings back without its
    // package is a leftover). False with the reason.
    bool remove(WriteFailure* failure);

    // Gives the staging folder `staging` of `tree` the kept name, flushed.
    static bool keep(const InstallTree& tree, const QByteArray& staging, WriteFailure* failure);
    // Sets the kept folder of the package committing aside under the
    // stalled name, flushed (nothing when it has none, or has that name).
    static bool stepAside(const InstallTree& tree, WriteFailure* failure);
    // Removes the folder under the stalled name, once its package went.
    static bool removeStalled(const InstallTree& tree, WriteFailure* failure);
    // Removes what a cut left of the two names (above), before a package is
    // taken up. False with the reason when a leftover stays: then no
    // package is to be taken up.
    static bool removeLeftovers(const InstallTree& tree, WriteFailure* failure);

private:
    const InstallTree& tree_;
    QByteArray name_;
    int fd_ = -1;
    WriteFailure failure_;
};
