/*
 * Failed writes and flushes are sorted into a few reasons, from the error number when there is one
 * and otherwise from the words of a message. writeWhole() and flushWhole() repeat a partly
 * successful call until it completes or fails without progress, then pass errno and the file to
 * failureOf(). They set `failure` only when they return false.
 */
#include "platform/WriteFailure.h"

#include <QFileDevice>
#include <QStringList>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kMessageLines = 3;
constexpr int kMessageChars = 400;

WriteFailure::Reason reasonOf(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return WriteFailure::Reason::NoSpace;
    case EFBIG:
        return WriteFailure::Reason::FileTooLarge;
    case EACCES:
    case EPERM:
        return WriteFailure::Reason::NoPermission;
    case EROFS:
        return WriteFailure::Reason::ReadOnly;
    default:
        return WriteFailure::Reason::Other;
    }
}

// The words the system uses for an error number: in the program's language
// and, as tools often speak it, in English.
QStringList wordsFor(int errorNumber)
{
    QStringList words{QString::fromLocal8Bit(std::strerror(errorNumber))};
    switch (errorNumber) {
    case ENOSPC: words << QStringLiteral("No space left on device"); break;
    case EDQUOT: words << QStringLiteral("Disk quota exceeded"); break;
    case EFBIG: words << QStringLiteral("File too large"); break;
    case EACCES: words << QStringLiteral("Permission denied"); break;
    case EPERM: words << QStringLiteral("Operation not permitted"); break;
    case EROFS: words << QStringLiteral("Read-only file system"); break;
    default: break;
    }
    return words;
}

} // namespace

WriteFailure WriteFailure::fromErrno(int errorNumber)
{
    WriteFailure f;
    f.reason = reasonOf(errorNumber);
    f.message = QString::fromLocal8Bit(std::strerror(errorNumber));
    return f;
}

WriteFailure WriteFailure::fromErrno(int errorNumber, const QString& what)
{
    WriteFailure f = fromErrno(errorNumber);
    f.message = QStringLiteral("%1: %2").arg(what, f.message);
    return f;
}

WriteFailure WriteFailure::other(const QString& message)
{
    WriteFailure f;
    f.reason = Reason::Other;
    f.message = message;
    return f;
}

// Text and reason come from separate scans: the text keeps the first non-blank lines, while the
// reason is sought in the whole message, so one named on line ten is still found.
WriteFailure WriteFailure::fromMessage(const QByteArray& message)
{
    WriteFailure f;
    f.reason = Reason::Other;
    QStringList lines;
    for (const QByteArray& line : message.split('\n')) {
        const QString text = QString::fromLocal8Bit(line).trimmed();
        // Blank lines do not count towards the limit: "\ntar: a\n\ntar: b\n" becomes "tar: a; tar:
        // b".
        if (!text.isEmpty())
            lines << text;
        if (lines.size() == kMessageLines)
            break;
    }
    f.message = lines.join(QStringLiteral("; ")).left(kMessageChars);
    const QString all = QString::fromLocal8Bit(message);
    // The order decides when a message names several errors: with both "Permission denied" and "No
    // space left on device" in it, the reason is NoSpace.
    for (int errorNumber : {ENOSPC, EDQUOT, EFBIG, EACCES, EPERM, EROFS}) {
        for (const QString& words : wordsFor(errorNumber)) {
            // The check for empty words matters because contains() is true for an empty string.
            if (!words.isEmpty() && all.contains(words, Qt::CaseInsensitive)) {
                f.reason = reasonOf(errorNumber);
                return f;
            }
        }
    }
    return f;
}

namespace {

// Why `file` took nothing more: the system's error number of the call that
// failed, else the words Qt kept of it.
WriteFailure failureOf(const QFileDevice& file, int errorNumber)
{
    if (errorNumber != 0)
        return WriteFailure::fromErrno(errorNumber);
    WriteFailure f = WriteFailure::fromMessage(file.errorString().toLocal8Bit());
    // Qt's ResourceError counts as a lack of space only when the words named no known reason.
    if (f.reason == WriteFailure::Reason::Other && file.error() == QFileDevice::ResourceError)
        f.reason = WriteFailure::Reason::NoSpace;
    return f;
}

} // namespace

bool writeWhole(QFileDevice& file, const QByteArray& data, WriteFailure* failure)
{
    qint64 done = 0;
    while (done < data.size()) {
        // A successful call need not reset errno, so an old value could pass for the cause of this
        // failure.
        errno = 0;
        const qint64 n = file.write(data.constData() + done, data.size() - done);
        // If 6 of 10 bytes are taken, the next pass offers the 4 bytes from offset 6. A result of
        // 0 or -1 ends the loop.
        if (n > 0) {
            done += n;
            continue;
        }
        *failure = failureOf(file, errno);
        return false;
    }
    return true;
}

bool flushWhole(QFileDevice& file, WriteFailure* failure)
{
    for (;;) {
        // Measured before the flush to detect progress. Another pass is made only when the buffer
        // shrank, so the loop cannot spin on a stuck file.
        const qint64 pending = file.bytesToWrite();
        errno = 0;
        if (file.flush())
            return true;
        // Saved at once, since later calls may change errno.
        const int why = errno;
        // Part of the buffer went: the rest is offered again, and the system
        // names why it does not fit.
        if (why == 0 && file.bytesToWrite() < pending)
            continue;
        *failure = failureOf(file, why);
        return false;
    }
}
