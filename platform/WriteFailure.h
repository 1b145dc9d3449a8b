#pragma once
// Why a file could not be written, as the log and the operator are told it:
// no space left on the disk or drive, the file too large for it (a file-size
// limit, the 4 GB of a FAT drive), no right to write there, a disk that is
// read-only (mounted so, or turned so after an error of its own), or another
// failure; with the system's own words (or a tool's, such as tar's) for the
// log.
//
// A drive that fills part-way takes the first part of a write and refuses
// the rest; the system names the reason only when the rest is offered again.
// writeWhole() and flushWhole() do that, so a short write is never reported
// as "Unknown error".

#include <QByteArray>
#include <QString>

class QFileDevice;

struct WriteFailure {
    enum class Reason { None, NoSpace, FileTooLarge, NoPermission, ReadOnly, Other };

    Reason reason = Reason::None;
    QString message;  // the system's or the tool's own words

    bool failed() const { return reason != Reason::None; }

    // ENOSPC and EDQUOT: no space; EFBIG: too large; EACCES and EPERM: no
    // permission; EROFS: a read-only disk; any other error number: another
    // failure.
    static WriteFailure fromErrno(int errorNumber);
    // The same, told as "<what>: <the system's words>".
    static WriteFailure fromErrno(int errorNumber, const QString& what);
    // Another failure, told as `message` (no error number says why).
    static WriteFailure other(const QString& message);
    // The reason a tool's own message names (the system's words for the
    // errors above, in the program's language or in English); another
    // failure when it names none. The message is kept, at most its first
    // lines.
    static WriteFailure fromMessage(const QByteArray& message);
};

// Writes all of `data` into `file` (open for writing); after a short write
// the rest is offered again until the system takes it or names why not.
// False with the reason in `failure`.
bool writeWhole(QFileDevice& file, const QByteArray& data, WriteFailure* failure);

// Flushes the buffered data of `file` likewise. False with the reason.
bool flushWhole(QFileDevice& file, WriteFailure* failure);
