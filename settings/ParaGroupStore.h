#pragma once
// The parameter groups on disk: one folder per group under "./paraGroup",
// each holding a copy of PARAM.db and of the template folders "cammerCD"
// (camera C, detection D, both from 1). Every change goes through Qt file
// operations inside the installation folder; nothing runs a shell.
//
// A backup is built in a hidden staging folder beside the groups and only
// then takes the group's name. A restore first checks that the group holds
// PARAM.db and every template folder, copies them into a hidden staging
// folder of the installation, and only then swaps them in, journalled so that
// the start-up completes a swap cut short (ParaGroupSwap). PARAM.db is taken
// (into a group or out of one) only as a whole database holding its table
// "sysparam", judged as the start judges a store, read as it is. The factory group
// "default" is never overwritten or deleted. A delete renames the group to a
// hidden name before it removes it, so that the list never shows a group
// half deleted. A group folder, or anything in it, that is a symbolic link or
// lies outside "./paraGroup" once links are resolved is refused and left
// untouched; so is every group when "./paraGroup" itself is a link or lies
// outside the installation folder.

#include "settings/PackageCheck.h"

#include <QString>
#include <QStringList>

class ParaGroupStore {
public:
    enum class Result {
        Ok,
        BadName,     // not a valid group name
        Protected,   // the factory group
        Missing,     // no such group
        Incomplete,  // the group lacks PARAM.db, a template folder or its reference template
        Damaged,     // PARAM.db (the group's for a restore, the installation's for a
                     // backup) is no whole database with its table, or cannot be read
        Unsafe,      // the group or the groups folder is, or holds, a link, or lies outside
        NoSpace,     // the disk is full; nothing was replaced
        NoPermission,// a file or folder may not be written; nothing was replaced
        ReadOnly,    // the disk is read-only (it may have turned so part-way); nothing was replaced
        Refused,     // the factory package fails the package check; nothing was replaced
        WriteFailed, // a copy, a flush to the disk or a rename failed for another reason
                     // (the system's in the log); nothing was replaced
        Failed,      // an operation failed otherwise; nothing was replaced
        Pending      // a step failed (its reason in `why`) and the operation can be
                     // neither finished nor undone now: the next start completes it
    };

    static const QString kDefaultGroup; // "default"
    static const QString kParamFile;    // "PARAM.db"
    static constexpr int kMaxNameLength = 32;

    // `workDir` is the installation folder; the groups live in
    // "<workDir>/paraGroup".
    explicit ParaGroupStore(const QString& workDir = QStringLiteral("."));

    // 1 to 32 characters, each a letter (any script), a digit, '-' or '_'.
    static bool validName(const QString& name);
    // "cammer12" for camera 1, detection 2.
    static QString templateFolder(int camera, int detection);
    // The items a group holds for that many cameras and detections: the
    // template folders in camera-then-detection order, then PARAM.db.
    static QStringList items(int cameras, int detections);

    QString groupsPath() const;
    // False (logged) when the groups folder is a link or lies outside the
    // installation folder: then no operation touches it and no group is listed.
    bool groupsFolderSafe() const;
    // The group folders in name order (hidden folders are not groups).
    QStringList groups() const;
    bool exists(const QString& name) const;

    // Copies the installation's template folders and PARAM.db into the
    // group, replacing a group of the same name. A template folder the
    // installation does not have is skipped; PARAM.db is required, and its
    // copy must be a whole database with its table (else Damaged, the group
    // as it was). Every
    // copy and folder is flushed to the disk before the group gets its name,
    // and the name too; any failure keeps the group as it was, unless the new
    // group has its name and cannot give it back (Pending, the failure in
    // `why`: the next start removes the old group).
    Result backup(const QString& name, int cameras, int detections, Result* why = nullptr) const;
    // Replaces the installation's template folders and PARAM.db by those
    // of the group; a group whose template folder lacks its reference
    // template "template0.bmp" (or holds it empty) is refused, and so is one
    // whose PARAM.db is no whole database with its table (Damaged). A template
    // or mask picture cut short (in the installation for a backup, in the
    // group for a restore) refuses either, touching nothing. Every copy and
    // folder is flushed to the disk before the swap, and the swap too; any
    // failure keeps the installation's items as they were, unless the swap
    // can be neither finished nor undone (Pending, the failure in `why`: the
    // next start completes it; until then the installation may hold items
    // of both groups).
    Result restore(const QString& name, int cameras, int detections, Result* why = nullptr) const;
    // Takes the group out of the list in one rename, flushed to the disk,
    // then removes it. A rename the disk does not flush is undone (the group
    // keeps its name) and fails with the disk's reason: a power loss could
    // otherwise bring a deleted group back.
    Result remove(const QString& name) const;
    // The factory reset: the factory package of the group "default" is
    // copied into the installation folder `installDir` as its update package,
    // through a temporary name that is renamed once the copy is whole, and
    // only when it passes the check of every package from outside
    // (UpdatePackage::copyChecked). A refused package (Refused, with the
    // check's reason in `refusal`) leaves the package pending before.
    Result factoryReset(const QString& installDir, PackageCheck::Refusal* refusal = nullptr) const;

    static QString describe(Result r);
    // The failure a file error (errno) stands for: NoSpace (ENOSPC, EDQUOT,
    // EFBIG), NoPermission (EACCES, EPERM), ReadOnly (EROFS), WriteFailed
    // (any other, such as EIO) or Failed (0: none known).
    static Result failureOf(int error);
    // The text id that names the reason of a failure on the screen; 0 when
    // there is none beyond the refusal itself.
    static int reasonTextId(Result r);

    // Copies a file or a folder with everything in it (links are skipped),
    // each file and each folder flushed to the disk; false on the first
    // failure, logged with its reason, which `error` receives as an errno
    // value (a partial copy is left for the caller to remove).
    static bool copyTree(const QString& from, const QString& to, int* error = nullptr);
    // Removes a file or a folder with everything in it; true when gone.
    static bool removeTree(const QString& path);

private:
    QString workPath(const QString& rel) const;
    // Ok when the group's folder exists, is no link, lies inside the groups
    // folder after resolving links and holds no link; else why not.
    Result checkGroup(const QString& name) const;
    QString work_;
};
