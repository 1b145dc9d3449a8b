#pragma once
// Why a file could not be written, told to the operator in the screen's
// language under the message of the operation that failed (a package copied
// from the USB drive, the export onto it, a download, a parameter group's
// backup or restore): no space on the disk, a file too large for it, no right
// to write, a read-only disk, or a back-up of the installation that was not
// made. The system's and tar's own words go to
// the log only.

#include "platform/WriteFailure.h"

#include <QString>

constexpr int kTextFileTooLarge = 800;   // a file too large for the disk or drive
constexpr int kTextCannotWrite = 801;    // a file cannot be written, for another reason
constexpr int kTextBackupFailed = 802;   // the back-up of the installation before a download was not made
constexpr int kTextReadOnly = 803;       // the disk or drive is read-only

void installWriteFailureTexts();

// The text of why a write failed ("" when it did not).
QString writeFailureText(const WriteFailure& failure);

// `message` followed by the reason, each on a line of its own: the back-up's
// failure first when `backupFailed`, then why the write failed. Only
// `message` when nothing failed to be written.
QString withWriteFailure(const QString& message, const WriteFailure& failure, bool backupFailed = false);
