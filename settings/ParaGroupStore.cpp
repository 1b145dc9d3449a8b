#include "settings/ParaGroupStore.h"

#include "inspection/PictureFile.h"
#include "platform/FileSteps.h"
#include "platform/PlatformPaths.h"
#include "platform/SmallFile.h"
#include "settings/UpdatePackage.h"
#include "startup/ParaGroupList.h"
#include "startup/ParaGroupSwap.h"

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

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Copies one file byte for byte with its permissions; 0, or the errno of the
// first call that failed (a full disk shows as ENOSPC or EFBIG, at a write or
// at the close).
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
    if (::close(out) != 0 && failure == 0)
        failure = errno;
    return failure;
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
    return true;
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

ParaGroupStore::Result ParaGroupStore::backup(const QString& name, int cameras, int detections) const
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
        return failureOf(errno);
    for (const QString& item : items(cameras, detections)) {
        if (!QFileInfo::exists(workPath(item))) {
            qWarning().noquote() << "parameter group backup: the installation has no" << item;
            continue;
        }
        int error = 0;
        if (!copyTree(workPath(item), join(staging, item), &error)) {
            removeTree(staging);
            return failureOf(error);
        }
    }
    ParaGroupSwap::syncTree(staging);
    // The old group stays until the new one has its name; the start-up puts
    // it back when a kill comes between the two renames.
    const bool hadGroup = QFileInfo(target).exists();
    if (hadGroup && !QDir().rename(target, previous)) {
        removeTree(staging);
        return Result::Failed;
    }
    FileSteps::passed("group backup: old group aside");
    if (!QDir().rename(staging, target)) {
        if (hadGroup)
            QDir().rename(previous, target);
        removeTree(staging);
        return Result::Failed;
    }
    FileSteps::passed("group backup: new group named");
    removeTree(previous);
    FileSteps::passed("group backup: old group removed");
    return Result::Ok;
}

ParaGroupStore::Result ParaGroupStore::restore(const QString& name, int cameras, int detections) const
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
    if (QFileInfo::exists(ParaGroupSwap::journalFile(work_))) {
        qCritical().noquote() << "parameter group restore of" << name
                              << "refused: an earlier restore is unfinished until the next start";
        return Result::Failed;
    }

    // 1. Everything into a staging folder of the installation, journalled as
    //    "staging": a kill here leaves the installation as it was.
    const QString staging = ParaGroupSwap::stagingFolder(work_);
    if (!ParaGroupSwap::beginStaging(work_, name, wanted))
        return Result::Failed;
    const auto undo = [&]() {
        removeTree(staging);
        removeTree(ParaGroupSwap::previousFolder(work_));
        QFile::remove(ParaGroupSwap::journalFile(work_));
        return Result::Failed;
    };
    removeTree(staging);
    removeTree(ParaGroupSwap::previousFolder(work_));
    if (!QDir().mkpath(staging)) {
        const int error = errno;
        undo();
        return failureOf(error);
    }
    for (const QString& item : wanted) {
        int error = 0;
        if (!copyTree(join(group, item), join(staging, item), &error)) {
            undo();
            return failureOf(error);
        }
    }
    ParaGroupSwap::syncTree(staging);

    // 2. The journal says "swap": from here on the start-up completes it.
    if (!ParaGroupSwap::swapIn(work_, name, wanted)) {
        qCritical().noquote() << "parameter group restore of" << name
                              << "cut short while swapping; the next start completes it";
        return Result::Failed;
    }
    return Result::Ok;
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
    if (!QDir().rename(group, aside)) {
        qWarning().noquote() << "parameter group" << name << "cannot be moved aside to be deleted";
        return Result::Failed;
    }
    SmallFile::syncFolder(groupsPath());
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
        return copied.refusal != PackageCheck::Refusal::None ? Result::Refused : Result::Failed;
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
    case Result::Unsafe:
        return QStringLiteral("the group or the groups folder is or holds a link, or lies outside the installation");
    case Result::NoSpace: return QStringLiteral("no space left on the disk");
    case Result::NoPermission: return QStringLiteral("no permission to write");
    case Result::Refused: return QStringLiteral("the package is refused by its check");
    case Result::Failed: return QStringLiteral("file operation failed");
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
    case EROFS:
        return Result::NoPermission;
    default:
        return Result::Failed;
    }
}

int ParaGroupStore::reasonTextId(Result r)
{
    switch (r) {
    case Result::NoSpace: return ParaGroupSwap::kTextNoSpace;
    case Result::NoPermission: return ParaGroupSwap::kTextNoPermission;
    default: return 0;
    }
}
