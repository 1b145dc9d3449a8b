/*
 * Takes a package's entries one at a time and gathers in a private folder the files the
 * installation lacks. For each file the calls run begin, data, end: begin records the item and,
 * where it can, compares with the file already in place; the first difference makes stage create
 * the staged file and copy in the part that matched. Room is counted only when something is really
 * staged. A failure while staging goes through fail, which stores the reason and closes the open
 * file. The descriptor fd_ doubles as ownership of the folder: while it is open, the destructor
 * removes the folder.
 */
#include "settings/PackageStage.h"

#include "platform/FileSteps.h"
#include "platform/TemporaryName.h"
#include "settings/InPlaceFile.h"
#include "settings/InstallKeptStage.h"
#include "settings/InstallManifest.h"
#include "settings/PackageNames.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kStageMode = 0700;
constexpr mode_t kFileMode = 0644;
constexpr mode_t kRunMode = 0755;

QString systemError(int why) { return QString::fromLocal8Bit(std::strerror(why)); }

constexpr char kMadeFolder = 'd';
constexpr char kAside = 'x';
constexpr qint64 kCopyBlock = 1 << 16;

// An empty string is no number, so a bare "d" or "x" is refused by isCommitName, which passes on
// what follows the letter.
bool isNumber(const char* name)
{
    if (!*name)
        return false;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

// A name the staging folder holds: "<number>", "d<number>" or "x<number>".
bool isOwnName(const char* name) { return isNumber(name) || PackageStage::isCommitName(name); }

// Removes the staging folder `name` of `parent` and what it holds of its
// own names. False with the reason when the folder stays.
bool removeStaging(int parent, const QByteArray& name, QString* why)
{
    if (!PackageStage::removeOwnFolder(parent, name, why, nullptr, "install: staged file removed", InstallManifest::name()))
        return false;
    FileSteps::passed("install: staging folder removed");
    return true;
}

} // namespace

PackageStage::PackageStage(const InstallTree& tree, int committingNames, bool bounded, bool ownFilesHeld)
    : tree_(tree), bounded_(bounded)
{
    // The room the disk has before anything is staged, the installation's
    // own things taken.
    room_ = InstallRoom(DiskRoom::of(tree_.fd()), committingNames, ownFilesHeld);
    name_ = room_.stagingName();
    // An unbounded stage goes on even without room, as failForRoom then returns true. A bounded
    // one returns with fd_ still -1, so isOpen() is false and no folder was made.
    if (!room_.fits() &&
        !failForRoom(QStringLiteral("the package does not fit the disk with the room held for finishing it")))
        return;
    // mkdirat fails on a name that exists, so a folder already there is not taken over.
    if (::mkdirat(tree_.fd(), name_.constData(), kStageMode) != 0) {
        // errno is copied first because building the message may change it.
        const int error = errno;
        fail(QStringLiteral("the staging folder %1 cannot be made: %2").arg(QString::fromLatin1(name_), systemError(error)),
             error);
        return;
    }
    FileSteps::passed("install: staging folder made");
    fd_ = ::openat(tree_.fd(), name_.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        fail(QStringLiteral("the staging folder %1 cannot be opened: %2").arg(QString::fromLatin1(name_), systemError(error)),
             error);
    }
}

QByteArray PackageStage::madeFolderName(int n) { return kMadeFolder + QByteArray::number(n); }

QByteArray PackageStage::asideName(int n) { return kAside + QByteArray::number(n); }

bool PackageStage::isCommitName(const char* name) { return (*name == kMadeFolder || *name == kAside) && isNumber(name + 1); }

// Works by name and type: what is not recognised is left where it is, and the final removal of the
// folder then fails because it is not empty. That failure is how the caller learns that something
// else is in it.
bool PackageStage::removeOwnFolder(int parent, const QByteArray& name, QString* why, int* files, const char* fileStep,
                                   const QByteArray& alsoFile)
{
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = systemError(errno);
        return false;
    }
    // On success the stream owns fd, and closedir closes it; until then fd still serves the calls
    // in the loop. Only when fdopendir fails must it be closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        *why = systemError(errno);
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        struct stat st {};
        const bool also = !alsoFile.isEmpty() && alsoFile == e->d_name;
        // This also skips "." and "..", which are neither numbers nor commit names.
        if ((!isOwnName(e->d_name) && !also) || ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A folder qualifies only under a "d" name: a folder called "5" or "x5" stays. A regular
        // file may have any of the accepted names. AT_REMOVEDIR removes empty folders only, so a
        // "d3" with something in it stays too.
        const bool folder = S_ISDIR(st.st_mode) && e->d_name[0] == kMadeFolder;
        if ((S_ISREG(st.st_mode) || folder) && ::unlinkat(fd, e->d_name, folder ? AT_REMOVEDIR : 0) == 0) {
            // Folders are left out of the count but are still reported as a step below.
            if (files && !folder)
                ++*files;
            if (fileStep)
                FileSteps::passed(fileStep);
        }
    }
    ::closedir(dir);
    if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) != 0) {
        *why = systemError(errno);
        return false;
    }
    return true;
}

// After release() or remove() fd_ is -1 and the folder is left alone. A reason for failing is
// dropped here, as a destructor has no one to give it to.
PackageStage::~PackageStage()
{
    if (file_ >= 0)
        ::close(file_);
    if (fd_ >= 0) {
        WriteFailure ignored;
        remove(&ignored);
    }
}

// Returns false so that callers can return its result directly. A later failure replaces the
// reason of an earlier one.
bool PackageStage::fail(const QString& why, int errorNumber)
{
    error_ = why;
    failure_ = errorNumber != 0 ? WriteFailure::fromErrno(errorNumber).reason : WriteFailure::Reason::Other;
    if (file_ >= 0)
        ::close(file_);
    file_ = -1;
    return false;
}

bool PackageStage::failForRoom(const QString& why)
{
    if (!bounded_)
        return true;
    fail(QStringLiteral("%1: %2").arg(why, room_.shortage()));
    unfinished_ = PackageCheck::Unfinished::NoRoom;
    // Set after fail(), which was given no error number and so has just stored Other.
    failure_ = WriteFailure::Reason::NoSpace;
    return false;
}

bool PackageStage::take(const PackageEntry& entry)
{
    if (room_.takeEntry(entry.path, entry.size, entry.folder, entry.index))
        return true;
    return failForRoom(QStringLiteral("the package does not fit the disk: up to %1").arg(PackageCheck::printable(entry.name)));
}

// A folder takes its room at once and gets no staged name, as nothing is written for it. A file's
// room is left to stage(), so that one already in place costs nothing. The item is appended before
// that, because stage(), write() and end() refer to the current file as items_.last().
bool PackageStage::begin(const PackageEntry& entry)
{
    inPlace_.reset();
    if (entry.folder) {
        if (!take(entry))
            return false;
        items_.append(InstallItem{entry.path, true, QByteArray()});
        return true;
    }
    entry_ = entry;
    items_.append(InstallItem{entry.path, false, QByteArray::number(entry.index)});
    // The start's script always moves, last.
    if (entry.path != PackageNames::kStartScript) {
        inPlace_ = std::make_unique<InPlaceFile>(tree_, entry.path, entry.executable ? kRunMode : kFileMode, entry.size);
        if (inPlace_->isOpen())
            return true;
        inPlace_.reset();
    }
    return stage();
}

// Called from begin() when there is nothing to compare with, or later once the comparison breaks
// off. In the second case inPlace_ is still set and supplies the bytes that were passed over
// without being written.
bool PackageStage::stage()
{
    if (!take(entry_))
        return false;
    const InstallItem& item = items_.last();
    const mode_t mode = entry_.executable ? kRunMode : kFileMode;
    // O_EXCL makes an index that comes twice an error instead of overwriting the first file.
    file_ = ::openat(fd_, item.staged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // The mode exactly, whatever the process's umask.
    if (file_ < 0 || ::fchmod(file_, mode) != 0) {
        const int error = errno;
        return fail(QStringLiteral("%1 cannot be staged: %2").arg(PackageCheck::printable(entry_.path), systemError(error)),
                    error);
    }
    if (!inPlace_)
        return true;
    // The bytes found the same so far are the place's.
    QByteArray block(int(qMin<qint64>(kCopyBlock, qMax<qint64>(1, inPlace_->sameBytes()))), Qt::Uninitialized);
    for (qint64 at = 0; at < inPlace_->sameBytes();) {
        const qint64 n = qMin<qint64>(block.size(), inPlace_->sameBytes() - at);
        if (!inPlace_->read(at, block.data(), n)) {
            const int error = errno;
            return fail(QStringLiteral("%1 cannot be staged: %2 cannot be read: %3")
                            .arg(PackageCheck::printable(entry_.path), PackageCheck::printable(entry_.path), systemError(error)),
                        error);
        }
        if (!write(block.constData(), size_t(n)))
            return false;
        at += n;
    }
    // Dropped only after the copy, which reads from it. From here on data() writes straight to the
    // staged file.
    inPlace_.reset();
    return true;
}

// While the bytes match, nothing is written. The chunk that breaks the match is written whole
// after stage() has copied the earlier ones, so sameBytes() must not count any part of that chunk,
// or those bytes would be staged twice.
bool PackageStage::data(const char* bytes, size_t size)
{
    if (inPlace_) {
        if (inPlace_->same(bytes, size))
            return true;
        if (!stage())
            return false;
    }
    return write(bytes, size);
}

bool PackageStage::write(const char* bytes, size_t size)
{
    // write may take fewer bytes than asked, so the loop goes on with the rest; a call interrupted
    // by a signal is repeated.
    while (size > 0) {
        const ssize_t n = ::write(file_, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno, so it is reported as a full disk rather
            // than tried again without end.
            const int error = n < 0 ? errno : ENOSPC;
            return fail(QStringLiteral("%1 cannot be staged: %2").arg(PackageCheck::printable(items_.last().path), systemError(error)),
                        error);
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool PackageStage::end()
{
    if (inPlace_) {
        // Every byte, and the size, the place's: nothing to stage or move.
        items_.last().inPlace = inPlace_->allSame();
        inPlace_.reset();
        if (items_.last().inPlace)
            return true;
        return stage() && end();
    }
    const int fd = file_;
    // Cleared before the close, because fail() closes file_ when it is set and would close the
    // same descriptor a second time.
    file_ = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        return fail(QStringLiteral("%1 cannot be staged: %2").arg(PackageCheck::printable(items_.last().path), systemError(error)),
                    error);
    }
    FileSteps::passed("install: file staged");
    return true;
}

bool PackageStage::writeManifest(WriteFailure* failure) const { return InstallManifest::write(fd_, items_, failure); }

bool PackageStage::flush(WriteFailure* failure) const
{
    // The staging folder was opened before any file was written: a failed
    // write-back of one of them is reported here.
    if (::syncfs(fd_) == 0)
        return true;
    *failure = WriteFailure::fromErrno(errno, QStringLiteral("the staged files cannot be flushed to the disk"));
    return false;
}

bool PackageStage::keep(WriteFailure* failure)
{
    const bool kept = InstallKeptStage::keep(tree_, name_, failure);
    // Renamed, though not flushed: the folder has its kept name.
    struct stat st {};
    // name_ must follow the folder even when keep fails after the rename, since remove() and the
    // destructor find the folder by it. The old name being gone is taken as the sign that the
    // rename happened.
    if (kept || ::fstatat(tree_.fd(), name_.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        name_ = InstallKeptStage::name();
    return kept;
}

void PackageStage::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool PackageStage::remove(WriteFailure* failure)
{
    if (fd_ < 0)
        return true;
    ::close(fd_);
    // Cleared before the removal is tried, so the destructor makes no second attempt if it fails.
    fd_ = -1;
    QString why;
    if (!removeStaging(tree_.fd(), name_, &why)) {
        *failure = WriteFailure::other(QStringLiteral("the staging folder %1 cannot be removed: %2").arg(QString::fromLatin1(name_), why));
        return false;
    }
    return tree_.sync(failure);
}

int PackageStage::removeLeftovers(const InstallTree& tree)
{
    const QRegularExpression shape = TemporaryName::of(QString::fromLatin1(InstallRoom::stagingStem()));
    // Opening "." gives a descriptor of its own for closedir to close, so tree.fd() stays usable
    // for the removals below.
    const int fd = ::openat(tree.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    // Names are collected first and removed after the listing is closed, so the folder does not
    // change while it is being read.
    QList<QByteArray> found;
    while (const dirent* e = ::readdir(dir)) {
        if (shape.match(QString::fromLatin1(e->d_name)).hasMatch())
            found.append(QByteArray(e->d_name));
    }
    ::closedir(dir);
    int removed = 0;
    for (const QByteArray& name : found) {
        QString why;
        // Only the name was matched so far. A file or symbolic link of that shape fails to open as
        // a folder, is logged and stays.
        if (removeStaging(tree.fd(), name, &why)) {
            ++removed;
            qWarning().noquote() << "install: removed the staging folder" << name << "of an installation cut short";
        } else {
            qWarning().noquote() << "install: the staging folder" << name << "cannot be removed:" << why;
        }
    }
    WriteFailure failure;
    // The flush is needed only if an entry went away. Its failure is logged and does not change
    // the count returned.
    if (removed > 0 && !tree.sync(&failure))
        qWarning().noquote() << "install:" << failure.message;
    return removed;
}
