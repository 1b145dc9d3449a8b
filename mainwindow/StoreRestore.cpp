#include "mainwindow/StoreRestore.h"

#include "mainwindow/RecordFiles.h"
#include "platform/FileSteps.h"
#include "platform/SmallFile.h"
#include "platform/SqliteFile.h"
#include "platform/StagedFile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StoreRestore {

namespace {

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// How what lay at the store's name got its second name.
enum class Aside { None, Linked, Renamed };

// Gives the entry at `file` (a link itself, never its target) the name
// `kept`: a hard link, so that `file` keeps it until the copy replaces it;
// an entry that cannot have one (a folder) is renamed.
Aside setAside(const QString& file, const QString& kept, QString* why)
{
    const QByteArray from = QFile::encodeName(file);
    const QByteArray to = QFile::encodeName(kept);
    if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0) == 0)
        return Aside::Linked;
    if ((errno == EPERM || errno == EMLINK || errno == EOPNOTSUPP) && ::rename(from.constData(), to.constData()) == 0)
        return Aside::Renamed;
    *why = QStringLiteral("the damaged file cannot be kept as %1: %2").arg(kept, errorText(errno));
    return Aside::None;
}

// Takes the second name back: the damaged file is at its name as before.
void undoAside(Aside aside, const QString& file, const QString& kept)
{
    const QByteArray from = QFile::encodeName(file);
    const QByteArray to = QFile::encodeName(kept);
    const bool undone = aside == Aside::Linked    ? ::unlink(to.constData()) == 0
                        : aside == Aside::Renamed ? ::rename(to.constData(), from.constData()) == 0
                                                  : true;
    if (!undone)
        qCritical().noquote() << QStringLiteral("%1 cannot be taken back to %2: %3").arg(kept, file, errorText(errno));
    SmallFile::syncFolder(QFileInfo(file).absolutePath());
}

Result notWritten(const QString& file, const QString& why)
{
    qCritical().noquote() << QStringLiteral("%1 cannot be restored: %2").arg(file, why);
    return Result{Outcome::NotWritten, why};
}

} // namespace

Result restore(const QString& file, const QString& defaultCopy, const CopyCheck& usable)
{
    const auto noDefault = [&file](const QString& why) {
        qCritical().noquote() << QStringLiteral("%1 cannot be restored: %2").arg(file, why);
        return Result{Outcome::NoDefault, why};
    };
    QString unread;
    const std::optional<QByteArray> content = SmallFile::readRegularWhole(defaultCopy, kMaxDefaultBytes, &unread);
    if (!content)
        return noDefault(QStringLiteral("its default copy cannot be read: %1").arg(unread));

    // 1. The copy, whole and flushed, before anything at the name moves.
    StagedFile copy(file, *content);
    if (!copy.staged())
        return notWritten(file, copy.error() + QStringLiteral("; the store stays as it was"));
    if (!usable(QFile::decodeName(copy.temporary())))
        return noDefault(QStringLiteral("its default copy %1 is no usable store; the store stays as it was").arg(defaultCopy));

    // 2. What lies at the name gets its second name, its companions with it.
    struct stat st {};
    const bool present = ::lstat(QFile::encodeName(file).constData(), &st) == 0;
    if (!present && errno != ENOENT)
        return notWritten(file, QStringLiteral("%1 cannot be looked at: %2").arg(file, errorText(errno)));
    QString why;
    QString kept;
    Aside aside = Aside::None;
    QStringList companions;
    if (present) {
        kept = RecordFiles::freeName(file + QStringLiteral(".damaged"), QString());
        aside = setAside(file, kept, &why);
        if (aside == Aside::None)
            return notWritten(file, why);
        FileSteps::passed("database: damaged file kept");
        if (!SmallFile::flushToDisk(QFileInfo(file).absolutePath(), &why)) {
            undoAside(aside, file, kept);
            return notWritten(file, why);
        }
        // Its journal or write-ahead log must never be applied to the copy.
        companions = SqliteFile::companionsBeside(file);
        if (!SqliteFile::moveCompanions(file, kept, &why, companions)) {
            undoAside(aside, file, kept);
            return notWritten(file, why);
        }
    } else if (!SqliteFile::removeOrphanCompanions(file, &why)) {
        return notWritten(file, why);
    }

    // 3. The copy takes the name in one step.
    if (!copy.commit()) {
        if (copy.renamed())
            return notWritten(file, copy.error() + QStringLiteral("; the copy is in place but may not be on the disk"));
        if (present) {
            QString back;
            if (!SqliteFile::moveCompanions(kept, file, &back, companions))
                qCritical().noquote() << back;
            undoAside(aside, file, kept);
        }
        return notWritten(file, copy.error() + QStringLiteral("; the store stays as it was"));
    }
    if (present)
        qWarning().noquote() << QStringLiteral("the damaged %1 is kept as %2").arg(file, kept);
    qWarning().noquote() << QStringLiteral("%1 restored from %2").arg(file, defaultCopy);
    return Result{Outcome::Restored, QString()};
}

} // namespace StoreRestore
