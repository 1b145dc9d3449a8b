/*
 * Copies an update package into the installation folder and makes it the pending one only once it
 * is complete and, where a check is given, accepted. copyChecked() supplies that check to
 * copyInto(), which writes a part file through copyData(), has it judged and hands it to
 * commitPart() for the flush, the length test and PendingPackage::place(). The download calls
 * commitPart() too, with a part it received itself. Until the placement the final name is not
 * written to, and a step that fails once the part is open removes the part.
 */
#include "settings/UpdatePackage.h"

#include "platform/FileSteps.h"
#include "platform/PartFile.h"
#include "platform/PendingPackage.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>

#include <unistd.h>

namespace UpdatePackage {

namespace {
constexpr qint64 kBlock = 1 << 20;
const QString kPrefix = QStringLiteral("newupdate");
} // namespace

// Translates only a check that could not finish; with Unfinished::None the result is an empty
// WriteFailure, so a refusal has to be reported separately.
WriteFailure unfinishedFailure(const PackageCheck::Verdict& verdict)
{
    switch (verdict.unfinished) {
    case PackageCheck::Unfinished::None:
        break;
    case PackageCheck::Unfinished::NoRoom:
        return WriteFailure{WriteFailure::Reason::NoSpace, verdict.why};
    case PackageCheck::Unfinished::Unreadable:
        return WriteFailure{WriteFailure::Reason::Other, verdict.why};
    }
    return WriteFailure{};
}

const QStringList& kinds()
{
    static const QStringList k{QStringLiteral(".tar.gz"), QStringLiteral(".tar.xz"), QStringLiteral(".rar"),
                               QStringLiteral(".zip")};
    return k;
}

QString kindOf(const QString& fileName)
{
    for (const QString& kind : kinds()) {
        // Matches anywhere in the name, in lower case only: "a-1.tar.gz" gives ".tar.gz",
        // "a-1.ZIP" gives nothing.
        if (fileName.contains(kind))
            return kind;
    }
    return QString();
}

QString targetName(const QString& fileName)
{
    const QString kind = kindOf(fileName);
    // Only the kind survives of the package's own name: "a-1.zip" becomes "newupdate.zip".
    return kind.isEmpty() ? QString() : kPrefix + kind;
}

QString fileNameOf(const QString& path)
{
    // Empty parts are skipped, so "/media/a/" gives "a", and "/" or an empty path gives "".
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

bool copyData(QFile& from, QFile& to, const std::function<void(qint64)>& copied, QString* error,
              WriteFailure* failure)
{
    WriteFailure ignored;
    WriteFailure& why = failure ? *failure : ignored;
    QByteArray block;
    qint64 total = 0;
    for (;;) {
        block = from.read(kBlock);
        // read() returns an empty block both at the end and on an error; the error state and
        // atEnd() tell a complete copy from a broken one.
        if (block.isEmpty()) {
            if (from.error() != QFileDevice::NoError || !from.atEnd()) {
                *error = QStringLiteral("%1 cannot be read: %2").arg(from.fileName(), from.errorString());
                return false;
            }
            // What the buffer still holds goes to the file now: a disk that
            // fills there says so here, before anything reads the copy.
            if (!flushWhole(to, &why)) {
                *error = QStringLiteral("%1 cannot be written: %2").arg(to.fileName(), why.message);
                return false;
            }
            return true;
        }
        if (!writeWhole(to, block, &why)) {
            *error = QStringLiteral("%1 cannot be written: %2").arg(to.fileName(), why.message);
            return false;
        }
        // The callback gets the running total, not the size of the block.
        total += block.size();
        FileSteps::passed("package: block written");
        if (copied)
            copied(total);
    }
}

bool commitPart(QFile& part, qint64 expected, const QString& finalPath, QString* error, WriteFailure* failure)
{
    WriteFailure ignored;
    WriteFailure& written = failure ? *failure : ignored;
    const auto fail = [&](const QString& why) {
        *error = why;
        part.close();
        part.remove();
        return false;
    };
    if (!flushWhole(part, &written))
        return fail(QStringLiteral("%1 cannot be written: %2").arg(part.fileName(), written.message));
    // The order matters: flushWhole() first hands over what QFile still buffers, then fsync()
    // brings it to the disk. The handle is valid only while the file is open, so this comes before
    // close().
    if (::fsync(part.handle()) != 0) {
        written = WriteFailure::fromErrno(errno);
        return fail(QStringLiteral("%1 cannot be flushed to the disk: %2").arg(part.fileName(), written.message));
    }
    const qint64 size = part.size();
    part.close();
    // A negative expected means the length is not known, as a download may have it, and skips the
    // test.
    if (expected >= 0 && size != expected)
        return fail(QStringLiteral("%1 holds %2 of %3 bytes").arg(part.fileName()).arg(size).arg(expected));
    // The whole package takes the place of the one pending, of any kind: at
    // every instant at most one is pending, the earlier one or this one.
    // A placement that fails takes its own back: the part is gone, and the
    // package pending before stays the only one, if it is still there.
    if (!PendingPackage::place(part.fileName(), finalPath, error, &written)) {
        // fail() is not used here: it would overwrite the reason in error, which place() was given
        // to fill.
        part.remove();
        return false;
    }
    return true;
}

Result copyInto(const QString& source, const QString& dir, const Progress& progress, const Check& check)
{
    Result r;
    const QString name = targetName(fileNameOf(source));
    if (name.isEmpty()) {
        r.error = QStringLiteral("%1 is no update package").arg(source);
        return r;
    }
    QFile from(source);
    if (!QFileInfo(source).isFile() || !from.open(QIODevice::ReadOnly)) {
        r.error = QStringLiteral("%1 cannot be opened").arg(source);
        return r;
    }
    const qint64 size = from.size();
    const QStorageInfo disk(dir);
    // An early answer only: if the disk cannot be queried, or fills up during the copy, the failed
    // write in copyData() reports it.
    if (disk.isValid() && disk.bytesAvailable() < size) {
        r.error = QStringLiteral("%1 has %2 bytes free, the package needs %3")
                      .arg(dir)
                      .arg(disk.bytesAvailable())
                      .arg(size);
        r.failure = WriteFailure{WriteFailure::Reason::NoSpace, r.error};
        return r;
    }
    // Set before the copy starts, so a filled r.file does not mean success; r.ok does.
    r.file = QDir(dir).filePath(name);
    QFile part(PartFile::of(r.file));
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        r.error = QStringLiteral("%1 cannot be created: %2").arg(part.fileName(), part.errorString());
        return r;
    }
    const bool copied = copyData(
        from, part,
        [&](qint64 done) {
            // The size test guards the division. With 1 MiB of 4 MiB done, 1 * 100 / 4 reports 25.
            if (progress && size > 0)
                progress(int(done * 100 / size));
        },
        &r.error, &r.failure);
    bool checkedOk = true;
    if (check && copied) {
        part.flush();
        // The copy is judged, not the source, so a source that changes afterwards cannot alter
        // what was accepted.
        const PackageCheck::Verdict checked = check(part.fileName(), kindOf(name));
        checkedOk = checked.ok();
        // A refusal is about the package and fills r.refusal; a check that could not finish fills
        // r.failure instead, so the caller can tell the two apart.
        if (checked.refused()) {
            r.refusal = checked.refusal;
            r.error = QStringLiteral("%1 is refused: %2").arg(source, checked.why);
        } else if (!checkedOk) {
            r.error = QStringLiteral("%1 cannot be checked: %2").arg(source, checked.why);
            r.failure = unfinishedFailure(checked);
        }
    }
    if (!copied || !checkedOk) {
        part.close();
        part.remove();
        return r;
    }
    // size was read when the source was opened: if the source grew or shrank while it was copied,
    // the part has another length and commitPart() drops it.
    r.ok = commitPart(part, size, r.file, &r.error, &r.failure);
    return r;
}

Result copyChecked(const QString& source, const QString& dir, const Progress& progress)
{
    // dir is both the target and the folder the package is checked against. The lambda may hold it
    // by reference because copyInto() calls it before returning.
    return copyInto(source, dir, progress, [&](const QString& copy, const QString& kind) {
        return PackageCheck::check(copy, kind, dir);
    });
}

} // namespace UpdatePackage
