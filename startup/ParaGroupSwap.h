#pragma once
// The swap that puts a parameter group into the installation, journalled so
// that a kill or a power loss at any instant leaves the installation with one
// whole group: the old one or the restored one, never a mix.
//
// A restore first copies the group's PARAM.db and template folders into a
// staging folder of the installation (".paraGroup-restore"); the journal
// (".paraGroup-swap", a small file) then says "staging". Once every copy is on
// the disk the journal says "swap", and from then on the items are swapped
// one by one: the current item moves aside into ".paraGroup-previous", the
// staged one takes its name. The start-up, before it reads PARAM.db or a
// template, rolls a swap that was cut short back (journal "staging": the
// staging folder goes, the installation was not touched) or forward (journal
// "swap": the remaining items are swapped in), and removes what is left.
//
// A group backup builds the new group in ".<name>.new" beside the groups and
// moves the old one to ".<name>.old" only for the instant of the rename; the
// start-up puts a group cut off there back under its name. A group delete
// first renames the group to ".<name>.deleted" and only then removes it; the
// start-up removes what a cut-short delete left there. Hidden folders are
// never listed as groups.
//
// A groups folder "paraGroup" that is a link, or that resolves outside the
// installation folder, is used by no group operation and by no recovery.

#include <QString>
#include <QStringList>

namespace ParaGroupSwap {

constexpr int kTextSwapFinished = 730;  // record line: a cut-short restore was completed
constexpr int kTextSwapUndone = 731;    // record line: a cut-short restore was undone
constexpr int kTextNoSpace = 732;       // a group operation's reason: the disk is full
constexpr int kTextNoPermission = 733;  // a group operation's reason: no permission to write
constexpr int kTextRestorePending = 734; // a restore that the next start completes; closing is blocked until then
constexpr int kTextBackupPending = 735;  // a backup that the next start completes
constexpr int kTextSwapUnfinished = 736; // start-up: a cut-short restore that cannot be completed
constexpr int kTextParametersDamaged = 1070; // a group operation's reason: PARAM.db is damaged or unreadable

QString stagingFolder(const QString& workDir);
QString previousFolder(const QString& workDir);
QString journalFile(const QString& workDir);

// Removes a file or a folder with everything in it (links themselves, never
// what they point to), each removal a file step; true when gone.
bool removeTree(const QString& path);

// "<workDir>/paraGroup".
QString groupsFolder(const QString& workDir);
// False (logged) when the groups folder is a link, or exists and resolves
// outside the folder it lies in; true when it is a real folder inside it, or
// does not exist. `report` false: not logged (a check made at every repaint).
bool groupsFolderSafe(const QString& groupsPath, bool report = true);
// Journal "staging" for `group`: the staging folder may hold a partial copy.
// False (logged, errno kept) when the journal cannot be written and flushed.
bool beginStaging(const QString& workDir, const QString& group, const QStringList& items);
// How a swap ended.
enum class SwapEnd {
    Done,    // every item is in
    Undone,  // it failed; the installation holds its previous items
    Pending, // it failed and can be neither finished nor undone now: the
             // journal says "swap" and the next start completes it; until
             // then the installation may hold items of both groups
};
// Journal "swap", then swaps every staged item in and flushes the
// installation folder: from then on the restored items are the
// installation's for good, and the journal, the staging folder and the
// previous items are removed (Done). When a step fails (the journal, a
// rename, the flush), the items swapped so far go back, the previous ones
// take their names again and the restore is abandoned (Undone); the
// system's reason is logged and its errno goes into `error`. When that
// cannot be undone, or the journal cannot be removed (Pending), the journal
// stays and the next start completes the swap (logged).
SwapEnd swapIn(const QString& workDir, const QString& group, const QStringList& items, int* error);
// Gives a restore up before or after a swap that was undone: the journal
// goes first (flushed), then the staging folder and the previous items.
void abandon(const QString& workDir);

struct Outcome {
    // Unfinished: a swap that cannot be completed (the installation may
    // hold items of both groups until a start completes it); Failed: the
    // leftovers of a restore cut short while copying cannot be removed (the
    // installation was not touched).
    enum Kind { Nothing, RolledBack, RolledForward, Unfinished, Failed };
    Kind kind = Nothing;
    QString group;
    // The operation-record line for it in the current language (its text as
    // a message shows it, line breaks included), "" for Nothing and Failed.
    QString recordLine() const;
};

// At start-up: finishes or undoes a restore cut short in `workDir` (logged),
// puts back groups a cut-short backup left under a hidden name and removes
// what a cut-short backup or delete left.
Outcome recover(const QString& workDir);
// The groups part of recover(): returns the groups put back. Does nothing
// with a groups folder that is not safe.
QStringList recoverGroups(const QString& groupsPath);

// Installs the texts of the parameter groups (the record lines of a
// recovered swap, the reasons of a failed operation) into the text table.
void installTexts();

} // namespace ParaGroupSwap
