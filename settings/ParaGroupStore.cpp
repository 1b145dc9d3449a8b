#include "settings/ParaGroupStore.h"

#include "inspection/PictureFile.h"
#include "mainwindow/StartupDatabases.h"
#include "platform/FileSteps.h"
#include "platform/PlatformPaths.h"
#include "platform/SmallFile.h"
#include "settings/UpdatePackage.h"
#include "startup/ParaGroupList.h"
#include "startup/ParaGroupSwap.h"
#include "startup/WriteFailureTexts.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


const QString ParaGroupStore::kDefaultGroup = QStringLiteral("default");
const QString ParaGroupStore::kParamFile = QStringLiteral("PARAM.db");

namespace {

const QString kFactoryPackage = QStringLiteral("20clearsh.tar.gz");

const QString kReferenceTemplate = QStringLiteral("template0.bmp");

QString join(const QString& dir, const QString& name) { return dir + QLatin1Char('/') + name; }

// The first link inside a folder, "" when it holds none.
QString linkInside(const QString& folder)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        if (e.isSymLink())
            return e.filePath();
        if (e.isDir()) {
            const QString inner = linkInside(e.filePath());
            if (!inner.isEmpty())
                return inner;
        }
    }
    return QString();
}

// False (logged) when a template or mask picture of `folder` is cut short
// or does not decode whole: such a folder is neither saved nor restored.
bool picturesWhole(const QString& folder, const QString& operation)
{
    QString why;
    const QString damaged = PictureFile::firstDamaged(folder, &why);
    if (damaged.isEmpty())
        return true;
    qWarning().noquote() << "parameter group" << operation << "refused: the picture" << damaged
                         << QStringLiteral("is damaged (%1) - nothing changed").arg(why);
    return false;
}

// False (logged with the reason) when the parameter database at `file` is
// no whole database holding its table "sysparam", judged as the start judges
// a store: SQLite's quick check and the table looked up, the file read as it
// is (read only, no lock, nothing looked for or made beside it). A file that
// cannot be read is refused as well: what cannot be read whole is no group.
bool parametersWhole(const QString& file, const QString& operation)
{
    const QString table = QLatin1String(StartupDatabases::kParam.table);
    if (StartupDatabases::checkCopy(file, file, table) == StartupDatabases::Check::Usable)
        return true;
    qWarning().noquote() << "parameter group" << operation << "refused:" << file
                         << "is no whole database holding its table" << table << "- nothing changed";
    return false;
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Copies one file byte for byte with its permissions and flushes it to the
// disk; 0, or the errno of the first call that failed (a full disk shows as
// ENOSPC or EFBIG, at a write, the flush or the close; a disk that fails as
// EIO, mostly at the flush).
int copyFile(const QString& from, const QString& to)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                           st.st_mode & 0777);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    int failure = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            failure = got < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < got && failure == 0;) {
            const ssize_t n = ::write(out, buffer + done, size_t(got - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                failure = n < 0 ? errno : EIO;
            else
                done += n;
        }
        if (failure != 0)
            break;
    }
    ::close(in);
    if (failure == 0 && ::fsync(out) != 0)
        failure = errno;
    if (::close(out) != 0 && failure == 0)
        failure = errno;
    return failure;
}

// Renames a file or a folder; false (logged with the system's reason, its
// errno in `error` when given) when it fails.
bool renamed(const QString& from, const QString& to, int* error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    const int why = errno;
    qWarning().noquote() << "parameter group:" << from << "cannot be renamed to" << to << ":" << systemError(why);
    if (error)
        *error = why;
    return false;
}

// Flushes a folder's entries to the disk; 0, or the errno (logged with the
// system's reason).
int flushFolder(const QString& folder)
{
    QString error;
    if (SmallFile::flushToDisk(folder, &error))
        return 0;
    const int why = errno ? errno : EIO;
    qWarning().noquote() << "parameter group:" << error;
    return why;
}

} // namespace

ParaGroupStore::ParaGroupStore(const QString& workDir) : work_(workDir) {}

bool ParaGroupStore::validName(const QString& name)
{
    if (name.isEmpty() || name.size() > kMaxNameLength)
        return false;
    for (const QChar ch : name) {
        if (ch.isSurrogate())
            return false;
        if (!(ch.isLetter() || ch.isDigit() || ch == QLatin1Char('-') || ch == QLatin1Char('_')))
            return false;
    }
    return true;
}

QString ParaGroupStore::templateFolder(int camera, int detection)
{
    return QStringLiteral("cammer%1%2").arg(camera).arg(detection);
}

QStringList ParaGroupStore::items(int cameras, int detections)
{
    QStringList out;
    for (int c = 1; c <= cameras; ++c)
        for (int d = 1; d <= detections; ++d)
            out << templateFolder(c, d);
    out << kParamFile;
    return out;
}

QString ParaGroupStore::workPath(const QString& rel) const { return join(work_, rel); }

QString ParaGroupStore::groupsPath() const { return ParaGroupSwap::groupsFolder(work_); }

bool ParaGroupStore::groupsFolderSafe() const { return ParaGroupSwap::groupsFolderSafe(groupsPath()); }

QStringList ParaGroupStore::groups() const { return ParaGroupList::names(work_); }

bool ParaGroupStore::exists(const QString& name) const
{
    return validName(name) && groupsFolderSafe() && QFileInfo(join(groupsPath(), name)).isDir();
}

bool ParaGroupStore::copyTree(const QString& from, const QString& to, int* error)
{
    int ignored = 0;
    int& why = error ? *error : ignored;
    const QFileInfo info(from);
    if (info.isSymLink()) {
        qWarning().noquote() << "parameter group: link not copied:" << from;
        return true;
    }
    if (info.isFile()) {
        QFile::remove(to);
        why = copyFile(from, to);
        if (why != 0) {
            qWarning().noquote() << "parameter group: cannot copy" << from << "to" << to << ":" << systemError(why);
            return false;
        }
        FileSteps::passed("parameter group: file copied");
        return true;
    }
    if (!info.isDir()) {
        why = ENOENT;
        qWarning().noquote() << "parameter group: cannot copy" << from << ": no file or folder";
        return false;
    }
    if (!QDir().mkpath(to)) {
        why = errno ? errno : EIO;
        qWarning().noquote() << "parameter group: cannot copy folder" << from << "to" << to << ":" << systemError(why);
        return false;
    }
    const QStringList names =
        QDir(from).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& n : names)
        if (!copyTree(join(from, n), join(to, n), &why))
            return false;
    why = flushFolder(to);
    return why == 0;
}

bool ParaGroupStore::removeTree(const QString& path)
{
    return ParaGroupSwap::removeTree(path);
}

ParaGroupStore::Result ParaGroupStore::checkGroup(const QString& name) const
{
    if (!validName(name))
        return Result::BadName;
    if (!groupsFolderSafe())
        return Result::Unsafe;
    const QString group = join(groupsPath(), name);
    const QFileInfo info(group);
    if (info.isSymLink()) {
        qWarning().noquote() << "parameter group" << name << "is a link - refused";
        return Result::Unsafe;
    }
    if (!info.isDir())
        return Result::Missing;
    if (!PlatformPaths::isInside(group, groupsPath())) {
        qWarning().noquote() << "parameter group" << name << "lies outside"
                             << QFileInfo(groupsPath()).canonicalFilePath() << "- refused";
        return Result::Unsafe;
    }
    const QString link = linkInside(group);
    if (!link.isEmpty()) {
        qWarning().noquote() << "parameter group" << name << "holds the link" << link << "- refused";
        return Result::Unsafe;
    }
    return Result::Ok;
}

ParaGroupStore::Result ParaGroupStore::backup(const QString& name, int cameras, int detections, Result* why) const
{
    if (!validName(name))
        return Result::BadName;
    if (name == kDefaultGroup)
        return Result::Protected;
    if (!QFileInfo(workPath(kParamFile)).isFile())
        return Result::Incomplete;
    for (const QString& item : items(cameras, detections)) {
        if (item != kParamFile && !picturesWhole(workPath(item), QStringLiteral("backup")))
            return Result::Incomplete;
    }
    // A linked groups folder is refused before anything is made in it.
    if (!groupsFolderSafe())
        return Result::Unsafe;
    if (!QDir().mkpath(groupsPath()))
        return Result::Failed;
    const Result existing = checkGroup(name);
    if (existing != Result::Ok && existing != Result::Missing)
        return existing;

    const QString target = join(groupsPath(), name);
    const QString staging = join(groupsPath(), QStringLiteral(".%1.new").arg(name));
    const QString previous = join(groupsPath(), QStringLiteral(".%1.old").arg(name));
    // What an earlier backup cut short left: its old group goes back first.
    ParaGroupSwap::recoverGroups(groupsPath());
    if (!QDir().mkpath(staging))
        return failureOf(errno ? errno : EIO);
    // Every copy and folder of the new group on the disk before it gets the
    // name; a failure keeps the group as it was.
    int error = 0;
    for (const QString& item : items(cameras, detections)) {
        if (!QFileInfo::exists(workPath(item))) {
            qWarning().noquote() << "parameter group backup: the installation has no" << item;
            continue;
        }
        if (!copyTree(workPath(item), join(staging, item), &error))
            break;
    }
    if (error == 0)
        error = flushFolder(staging);
    if (error != 0) {
        removeTree(staging);
        return failureOf(error);
    }
    // What the group would hold is what the installation's PARAM.db held
    // when it was copied: a damaged one makes no group.
    if (!parametersWhole(join(staging, kParamFile), QStringLiteral("backup of ") + name)) {
        removeTree(staging);
        return Result::Damaged;
    }
    // The old group stays until the new one has its name on the disk; the
    // start-up puts it back when a kill comes between the two renames.
    const bool hadGroup = QFileInfo(target).exists();
    if (hadGroup && !renamed(target, previous, &error)) {
        removeTree(staging);
        return failureOf(error);
    }
    FileSteps::passed("group backup: old group aside");
    if (!renamed(staging, target, &error) || (error = flushFolder(groupsPath())) != 0) {
        // Undone: the old group takes its name again.
        if (QFileInfo::exists(target) && !QFileInfo::exists(staging) && !renamed(target, staging, nullptr)) {
            // The new group keeps its name (the disk refuses every change,
            // as one turned read-only does): the next start removes the old
            // one beside it.
            qCritical().noquote() << "parameter group backup of" << name << "failed:" << systemError(error)
                                  << "- the new group keeps its name; the next start completes the backup";
            if (why)
                *why = failureOf(error);
            return Result::Pending;
        }
        if (hadGroup && !renamed(previous, target, nullptr))
            qCritical().noquote() << "parameter group" << name << "stays aside as" << previous
                                  << "until the next start puts it back";
        flushFolder(groupsPath());
        removeTree(staging);
        qWarning().noquote() << "parameter group backup of" << name << "failed; the group is as it was";
        return failureOf(error);
    }
    FileSteps::passed("group backup: new group named");
    removeTree(previous);
    FileSteps::passed("group backup: old group removed");
    return Result::Ok;
}

ParaGroupStore::Result ParaGroupStore::restore(const QString& name, int cameras, int detections, Result* why) const
{
    const Result safe = checkGroup(name);
    if (safe != Result::Ok)
        return safe;
    const QString group = join(groupsPath(), name);
    const QStringList wanted = items(cameras, detections);
    for (const QString& item : wanted) {
        const QFileInfo info(join(group, item));
        const bool present = item == kParamFile ? info.isFile() : info.isDir();
        if (!present) {
            qWarning().noquote() << "parameter group" << name << "has no" << item << "- nothing restored";
            return Result::Incomplete;
        }
        // A template folder without its reference template would let the
        // detection run on a stand-in.
        const QFileInfo reference(join(info.filePath(), kReferenceTemplate));
        if (item != kParamFile && (!reference.isFile() || reference.size() == 0)) {
            qWarning().noquote() << "parameter group" << name << "has no template" << kReferenceTemplate << "in"
                                 << item << "- nothing restored";
            return Result::Incomplete;
        }
        if (item != kParamFile && !picturesWhole(info.filePath(), QStringLiteral("restore of ") + name))
            return Result::Incomplete;
    }
    // Its swap removes the installation's PARAM.db for good: only a whole
    // database takes its place.
    if (!parametersWhole(join(group, kParamFile), QStringLiteral("restore of ") + name))
        return Result::Damaged;
    if (QFileInfo::exists(ParaGroupSwap::journalFile(work_))) {
        qCritical().noquote() << "parameter group restore of" << name
                              << "refused: an earlier restore is unfinished until the next start";
        return Result::Failed;
    }

    // 1. Everything into a staging folder of the installation, journalled as
    //    "staging", every copy and folder flushed to the disk: a kill or a
    //    failure here leaves the installation as it was.
    const QString staging = ParaGroupSwap::stagingFolder(work_);
    if (!ParaGroupSwap::beginStaging(work_, name, wanted)) {
        const int error = errno ? errno : EIO;
        ParaGroupSwap::abandon(work_);
        return failureOf(error);
    }
    const auto undo = [&](int error) {
        ParaGroupSwap::abandon(work_);
        qWarning().noquote() << "parameter group restore of" << name << "failed; nothing was changed";
        return failureOf(error);
    };
    removeTree(staging);
    removeTree(ParaGroupSwap::previousFolder(work_));
    if (!QDir().mkpath(staging))
        return undo(errno ? errno : EIO);
    for (const QString& item : wanted) {
        int error = 0;
        if (!copyTree(join(group, item), join(staging, item), &error))
            return undo(error);
    }
    if (const int error = flushFolder(staging))
        return undo(error);

    // 2. The journal says "swap": from here on the start-up completes it,
    //    unless the swap fails and is undone.
    int error = 0;
    switch (ParaGroupSwap::swapIn(work_, name, wanted, &error)) {
    case ParaGroupSwap::SwapEnd::Done: return Result::Ok;
    case ParaGroupSwap::SwapEnd::Undone: return failureOf(error);
    case ParaGroupSwap::SwapEnd::Pending: break;
    }
    if (why)
        *why = failureOf(error);
    return Result::Pending;
}

ParaGroupStore::Result ParaGroupStore::remove(const QString& name) const
{
    if (!validName(name))
        return Result::BadName;
    if (name == kDefaultGroup)
        return Result::Protected;
    const Result safe = checkGroup(name);
    if (safe != Result::Ok)
        return safe;
    // Out of the list in one rename, then removed: a kill leaves the whole
    // group listed, or a hidden remainder the start-up removes.
    const QString group = join(groupsPath(), name);
    const QString aside = join(groupsPath(), QStringLiteral(".%1.deleted").arg(name));
    if (!removeTree(aside))
        return Result::Failed;
    int error = 0;
    if (!renamed(group, aside, &error))
        return failureOf(error);
    if ((error = flushFolder(groupsPath())) != 0) {
        // Out of the list, but not on the disk: a power loss could bring
        // the group back after its delete was told as done. It takes its
        // name again and the delete fails.
        if (renamed(aside, group, nullptr))
            flushFolder(groupsPath());
        else
            qCritical().noquote() << "parameter group" << name << "stays aside as" << aside
                                  << "; the next start removes it";
        qWarning().noquote() << "parameter group delete of" << name << "failed:" << systemError(error);
        return failureOf(error);
    }
    FileSteps::passed("group delete: group aside");
    if (!removeTree(aside))
        qWarning().noquote() << "parameter group" << name << "is deleted; its remains" << aside
                             << "are removed at the next start";
    return Result::Ok;
}

ParaGroupStore::Result ParaGroupStore::factoryReset(const QString& installDir, PackageCheck::Refusal* refusal) const
{
    const Result safe = checkGroup(kDefaultGroup);
    if (safe != Result::Ok)
        return safe == Result::Missing ? Result::Incomplete : safe;
    const QString package = join(join(groupsPath(), kDefaultGroup), kFactoryPackage);
    if (!QFileInfo(package).isFile())
        return Result::Incomplete;
    const UpdatePackage::Result copied = UpdatePackage::copyChecked(package, installDir);
    if (refusal)
        *refusal = copied.refusal;
    if (!copied.ok) {
        qCritical().noquote() << "factory reset:" << copied.error;
        if (copied.refusal != PackageCheck::Refusal::None)
            return Result::Refused;
        // Why the copy could not be written, told as the groups' own
        // failures are: a full disk as such.
        switch (copied.failure.reason) {
        case WriteFailure::Reason::None: return Result::Failed;
        case WriteFailure::Reason::NoSpace:
        case WriteFailure::Reason::FileTooLarge: return Result::NoSpace;
        case WriteFailure::Reason::NoPermission: return Result::NoPermission;
        case WriteFailure::Reason::ReadOnly: return Result::ReadOnly;
        case WriteFailure::Reason::Other: return Result::WriteFailed;
        }
        return Result::Failed;
    }
    return Result::Ok;
}

QString ParaGroupStore::describe(Result r)
{
    switch (r) {
    case Result::Ok: return QStringLiteral("done");
    case Result::BadName: return QStringLiteral("invalid group name");
    case Result::Protected: return QStringLiteral("the factory group is kept");
    case Result::Missing: return QStringLiteral("no such group");
    case Result::Incomplete: return QStringLiteral("incomplete group");
    case Result::Damaged: return QStringLiteral("PARAM.db is no whole database with its table, or cannot be read");
    case Result::Unsafe:
        return QStringLiteral("the group or the groups folder is or holds a link, or lies outside the installation");
    case Result::NoSpace: return QStringLiteral("no space left on the disk");
    case Result::NoPermission: return QStringLiteral("no permission to write");
    case Result::ReadOnly: return QStringLiteral("the disk is read-only");
    case Result::Refused: return QStringLiteral("the package is refused by its check");
    case Result::WriteFailed: return QStringLiteral("a copy, flush or rename was refused by the disk");
    case Result::Failed: return QStringLiteral("file operation failed");
    case Result::Pending: return QStringLiteral("neither finished nor undone; the next start completes it");
    }
    return {};
}

ParaGroupStore::Result ParaGroupStore::failureOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Result::NoSpace;
    case EACCES:
    case EPERM:
        return Result::NoPermission;
    case EROFS:
        return Result::ReadOnly;
    case 0:
        return Result::Failed;
    default:
        return Result::WriteFailed;
    }
}

int ParaGroupStore::reasonTextId(Result r)
{
    switch (r) {
    case Result::NoSpace: return ParaGroupSwap::kTextNoSpace;
    case Result::NoPermission: return ParaGroupSwap::kTextNoPermission;
    case Result::ReadOnly: return kTextReadOnly;
    case Result::WriteFailed: return kTextCannotWrite;
    case Result::Damaged: return ParaGroupSwap::kTextParametersDamaged;
    default: return 0;
    }
}
