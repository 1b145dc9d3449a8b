#pragma once
// The names of a package's entries, judged as the file system takes them
// when the package is installed, byte for byte as they are written: each one
// alone (a relative path inside the installation, UTF-8, no part longer than
// a file name may be, no longer than a path may be, no control character)
// and all of them together. An unpacker
// that meets a name twice, or a file where a folder of the same name must
// be, overwrites the first copy or stops half-way with an error after
// writing the rest: the same name twice (once "./" parts, empty parts and a
// trailing "/" are dropped), a file and a folder of one name, and a file
// "a" beside any entry "a/..." are refused, in either order. Names are
// compared byte for byte, as the archive stores them (PackageReader):
// "A.txt" and "a.txt", or the two Unicode forms of one name, are different
// files to the file system and to GNU tar and unzip.
//
// "update.sh", which the program runs at its start, must be a plain file: no
// folder entry takes its name, nor does a name below it make it a folder
// ("update.sh/run"). Elsewhere a folder of the package replaces a regular
// file of its name in the installation, as GNU tar replaces it
// (InstallTree): what the installation holds there is the package's to say.
//
// A package's database comes whole by itself: no entry is named as
// SQLite's journal or write-ahead log of a database ("X-journal", "X-wal",
// "X-shm", SqliteFile), a file or a folder, with X or without it. Beside
// the live X it would be rolled into that store at its next open; beside the
// package's own X it would be folded into X, or lost, by the landing that
// clears the name of a store (StoreLanding), and a cut between the two
// leaves X without the rows of its log.
//
// Names the program keeps for its own files are none of the package's
// (KeptName): at the top, the installation's update packages ("newupdate"
// and what follows a "." after it: the packages, their parts, the
// installer's staging folder and the name it is kept under), the record of
// an update's outcome (".update-outcome"), the marker of a database
// restore's reboot ("restore_reboot.txt") and the names a damaged store is
// kept under ("PARAM.db.damaged", "RECORD.db.damaged-2", ...); anywhere, the
// marker of the program's temporaries (".~mm-", TemporaryName), which the
// start's clean-ups remove.

#include "settings/PackageCheck.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

class PackageNames {
public:
    // The script the monitor's start runs, at the top of the installation.
    static constexpr char kStartScript[] = "update.sh";
    // A name part longer than a file name of ext4 and most file systems.
    static constexpr int kMaxPart = 255;
    // A name longer than a path the kernel takes (PATH_MAX without its NUL).
    static constexpr int kMaxName = 4095;
    // The names kept to compare them, with their folders: far more than a
    // package of the installation holds.
    static constexpr qint64 kMaxBytes = qint64(32) << 20;

    // What is wrong with `name` alone, refusal None when nothing: an unsafe
    // path (PackageCheck::unsafeName), a control character (below 0x20, or
    // 0x7f), bytes that are no UTF-8, a part longer than kMaxPart bytes or a
    // name longer than kMaxName.
    // `what` names the entry in the reason.
    static PackageCheck::Verdict alone(const QByteArray& name, const QString& what);

    // The name with "." parts, empty parts and a trailing "/" dropped.
    static QByteArray normal(const QByteArray& name);

    // Whether `s` is one or more decimal digits and nothing else.
    static bool isDigits(const QByteArray& s);

    // Whether two readers name one entry alike: the same bytes, or the same
    // characters in another Unicode form (libarchive gives a UTF-8 name of a
    // zip, a pax header or a rar in its composed form; the name judged and
    // written is the one the archive stores).
    static bool alike(const QByteArray& a, const QByteArray& b);

    // Judges one entry, a folder or not, alone and against every entry
    // added before it.
    PackageCheck::Verdict add(const QByteArray& name, bool folder, const QString& what);

    int files() const { return files_; }

private:
    PackageCheck::Verdict keep(qint64 bytes, const QString& what);

    // Every entry by its normal name: true for a folder.
    QHash<QByteArray, bool> entries_;
    // The folders that deeper names imply.
    QSet<QByteArray> folders_;
    qint64 bytes_ = 0;
    int files_ = 0;
};
