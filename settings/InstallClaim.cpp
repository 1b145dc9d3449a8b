#include "settings/InstallClaim.h"

#include "platform/FileSteps.h"
#include "platform/PendingPackage.h"
#include "settings/InstallKeptStage.h"
#include "settings/InstallOutcome.h"
#include "settings/InstallTree.h"
#include "settings/UpdatePackage.h"

#include <QDebug>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kClaimed = QStringLiteral(".~mm-claimed");
const QString kCommitting = QLatin1String(InstallClaim::kCommittingMark);
const QString kStalled = QStringLiteral(".~mm-stalled");
const QString kRefused = QStringLiteral(".refused");

bool isThereIn(const InstallTree& tree, const QByteArray& name)
{
    struct stat st {};
    return ::fstatat(tree.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The kinds of which `tree` holds "newupdate<kind><suffix>".
QStringList kindsThere(const InstallTree& tree, const QString& suffix)
{
    QStringList found;
    for (const QString& kind : UpdatePackage::kinds()) {
        if (isThereIn(tree, QFile::encodeName(PendingPackage::prefix() + kind + suffix)))
            found << kind;
    }
    return found;
}

// The pending kinds `kinds` (in the kinds' order), newest placed first: by
// the change time of the pending name, which its placing renamed last; of
// those placed in the same instant, the first in the kinds' order.
QStringList newestFirst(const InstallTree& tree, QStringList kinds)
{
    const auto placed = [&tree](const QString& kind) {
        struct stat st {};
        if (::fstatat(tree.fd(), QFile::encodeName(PendingPackage::prefix() + kind).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return qint64(0);
        return qint64(st.st_ctim.tv_sec) * 1000000000 + qint64(st.st_ctim.tv_nsec);
    };
    std::stable_sort(kinds.begin(), kinds.end(), [&](const QString& a, const QString& b) { return placed(a) > placed(b); });
    return kinds;
}

// Sets `from` in the installation folder aside as "<package>.refused".
bool setAsideAs(const InstallTree& tree, const QByteArray& from, const QString& package)
{
    const QByteArray to = QFile::encodeName(package + kRefused);
    if (::renameat(tree.fd(), from.constData(), tree.fd(), to.constData()) != 0) {
        qCritical().noquote() << "install: the refused package" << package << "cannot be set aside:" << std::strerror(errno);
        return false;
    }
    FileSteps::passed("install: refused package set aside");
    WriteFailure failure;
    if (!tree.sync(&failure))
        qCritical().noquote() << "install:" << failure.message;
    return true;
}

} // namespace

InstallClaim::InstallClaim(const InstallTree& tree) : tree_(tree)
{
    const QStringList pending = kindsThere(tree, QString());
    QStringList committed = kindsThere(tree, kCommitting);
    const QStringList claimed = kindsThere(tree, kClaimed);
    // A committing package that a newer one began to take over before the
    // newer one's commit began: it is the committing one again.
    const QStringList stalled = kindsThere(tree, kStalled);
    if (committed.isEmpty() && !stalled.isEmpty()) {
        const QString name = PendingPackage::prefix() + stalled.first();
        if (::renameat(tree.fd(), QFile::encodeName(name + kStalled).constData(), tree.fd(),
                       QFile::encodeName(name + kCommitting).constData()) != 0) {
            failure_ = WriteFailure::fromErrno(errno, QStringLiteral("the update package %1 whose installation had "
                                                                     "begun cannot be taken up again").arg(name));
            return;
        }
        if (!tree.sync(&failure_))
            return;
        FileSteps::passed("install: stalled package committing again");
        committed << stalled.first();
    }
    if (committed.isEmpty()) {
        takeUp(pending, claimed);
        return;
    }
    // Some of its files may be in place: it is finished before any other
    // package is taken up, which waits as it is meanwhile.
    state_ = State::Committing;
    kind_ = committed.first();
    package_ = PendingPackage::prefix() + kind_;
    qWarning().noquote() << "install: the installation of the update package" << package_
                         << "was cut short after its files began to move; it is finished now";
    const QStringList waiting = claimed + pending;
    if (!waiting.isEmpty())
        qWarning().noquote() << "install: the update package" << PendingPackage::prefix() + waiting.first()
                             << "placed since waits until then";
}

InstallClaim::InstallClaim(const InstallTree& tree, const InstallClaim& committing)
    : tree_(tree), superseded_(committing.kind())
{
    takeUp(kindsThere(tree, QString()), kindsThere(tree, kClaimed));
    if (state_ != State::None)
        qWarning().noquote() << "install: the installation of the update package" << committing.package()
                             << "cannot be finished; the package" << package_ << "placed since takes over";
}

void InstallClaim::takeUp(const QStringList& pending, const QStringList& claimed)
{
    if (!claimed.isEmpty() && pending.isEmpty()) {
        state_ = State::Claimed;
        takenUpAgain_ = true;
        kind_ = claimed.first();
        package_ = PendingPackage::prefix() + kind_;
        if (superseded_.isEmpty())
            qWarning().noquote() << "install: the installation of the update package" << package_
                                 << "did not finish before any file moved; it is installed now";
        return;
    }
    if (pending.isEmpty())
        return;
    const QStringList placed = newestFirst(tree_, pending);
    kind_ = placed.first();
    package_ = PendingPackage::prefix() + kind_;
    // A package placed after one was claimed is the one the operator asked
    // for last, and nothing of the claimed one moved: it goes.
    for (const QString& kind : claimed) {
        const QString old = PendingPackage::prefix() + kind;
        const QByteArray name = QFile::encodeName(old + kClaimed);
        if (::unlinkat(tree_.fd(), name.constData(), 0) != 0) {
            const int error = errno;
            failure_ = WriteFailure::fromErrno(error, QStringLiteral("the update package %1 that an earlier run took "
                                                                     "up cannot be removed for the one placed since")
                                                          .arg(old));
            return;
        }
        FileSteps::passed("install: claimed package dropped");
        qWarning().noquote() << "install: the update package" << old << "that an earlier run did not install is dropped:"
                             << package_ << "was placed since";
    }
    // Only one package is ever placed; should more be there, the others,
    // placed before it, are set aside rather than installed over this one at
    // a later start. They are told first: a cut before the run's own record
    // leaves them told.
    QStringList others;
    for (const QString& other : placed.mid(1))
        others << PendingPackage::prefix() + other;
    if (!others.isEmpty())
        InstallOutcome::tellSetAside(tree_.path(), package_, others);
    for (const QString& other : placed.mid(1)) {
        const QString name = PendingPackage::prefix() + other;
        qCritical().noquote() << "install: the package" << name << "is set aside: the package" << package_
                              << "was placed after it";
        if (setAside(tree_, name))
            setAside_ << name;
    }
    if (::renameat(tree_.fd(), QFile::encodeName(package_).constData(), tree_.fd(), nameIn(State::Claimed).constData()) != 0) {
        failure_ = WriteFailure::fromErrno(errno, QStringLiteral("the package cannot be taken up for the installation"));
        return;
    }
    state_ = State::Claimed;
    FileSteps::passed("install: package claimed");
    // A cut leaves the package under either name.
    tree_.sync(&failure_);
}

QByteArray InstallClaim::nameIn(State state) const
{
    const QString suffix = state == State::Committing ? kCommitting : state == State::Claimed ? kClaimed : QString();
    return QFile::encodeName(package_ + suffix);
}

QByteArray InstallClaim::fileName() const { return nameIn(state_); }

int InstallClaim::committingNameLength() const
{
    // A package taken over steps aside, and so does its kept staging folder.
    return nameIn(State::Committing).size() +
           (superseded_.isEmpty() ? 0
                                  : QFile::encodeName(PendingPackage::prefix() + superseded_ + kStalled).size() +
                                        InstallKeptStage::stalledName().size());
}

bool InstallClaim::removeStalled(WriteFailure* failure) const
{
    const QStringList stalled = kindsThere(tree_, kStalled);
    for (const QString& kind : stalled) {
        const QByteArray name = QFile::encodeName(PendingPackage::prefix() + kind + kStalled);
        if (::unlinkat(tree_.fd(), name.constData(), 0) != 0) {
            *failure = WriteFailure::fromErrno(errno, QStringLiteral("the update package %1 taken over cannot be removed")
                                                          .arg(PendingPackage::prefix() + kind));
            return false;
        }
        FileSteps::passed("install: stalled package removed");
    }
    // Its kept staging folder once it is gone: a cut between leaves that
    // folder beside the kept one, which the next run removes.
    return stalled.isEmpty() || (tree_.sync(failure) && InstallKeptStage::removeStalled(tree_, failure));
}

bool InstallClaim::isThere() const
{
    // A committing package that a newer one stepped aside, before the newer
    // one's mark, is taken up as committing again.
    return !package_.isEmpty() && (isThereIn(tree_, fileName()) ||
                                   (committing() && isThereIn(tree_, QFile::encodeName(package_ + kStalled))));
}

bool InstallClaim::beginCommit(const std::function<bool(WriteFailure*)>& keepStage, WriteFailure* failure)
{
    if (state_ == State::Committing)
        return keepStage(failure);
    if (!superseded_.isEmpty()) {
        // The committing package it takes over steps aside first, with its
        // kept staging folder, so that at any instant at most one package is
        // committing: a cut before this one's mark leaves that one to be
        // taken up again (and taken over). A package taken over before goes:
        // the committing one supersedes it.
        const QByteArray name = QFile::encodeName(PendingPackage::prefix() + superseded_);
        if (!removeStalled(failure) || !InstallKeptStage::stepAside(tree_, failure))
            return false;
        if (::renameat(tree_.fd(), (name + QFile::encodeName(kCommitting)).constData(), tree_.fd(),
                       (name + QFile::encodeName(kStalled)).constData()) != 0) {
            *failure = WriteFailure::fromErrno(errno, QStringLiteral("the update package %1 it takes over cannot be set aside")
                                                          .arg(QFile::decodeName(name)));
            return false;
        }
        FileSteps::passed("install: committing package stalled");
        if (!tree_.sync(failure))
            return false;
    }
    // What is staged is kept as the record of what has not moved yet.
    if (!keepStage(failure))
        return false;
    if (::renameat(tree_.fd(), fileName().constData(), tree_.fd(), nameIn(State::Committing).constData()) != 0) {
        *failure = WriteFailure::fromErrno(errno, QStringLiteral("the package cannot be marked as being installed"));
        return false;
    }
    state_ = State::Committing;
    FileSteps::passed("install: package committing");
    // From here on the next run finishes it; a flush that fails stops the
    // installation before anything moves.
    return tree_.sync(failure);
}

bool InstallClaim::remove(WriteFailure* failure)
{
    // A package this one took over goes first: while this one stays, the
    // next run finishes this one, never that one.
    if (!removeStalled(failure))
        return false;
    if (::unlinkat(tree_.fd(), fileName().constData(), 0) != 0) {
        *failure = WriteFailure::fromErrno(errno, QStringLiteral("the package cannot be removed"));
        return false;
    }
    FileSteps::passed("install: package removed");
    return tree_.sync(failure);
}

bool InstallClaim::setAside() { return setAsideAs(tree_, fileName(), package_); }

bool InstallClaim::commitBegun(const InstallTree& tree) { return committingThere(tree) || stalledThere(tree); }

bool InstallClaim::committingThere(const InstallTree& tree) { return !kindsThere(tree, kCommitting).isEmpty(); }

bool InstallClaim::stalledThere(const InstallTree& tree) { return !kindsThere(tree, kStalled).isEmpty(); }

bool InstallClaim::setAside(const InstallTree& tree, const QString& name)
{
    return setAsideAs(tree, QFile::encodeName(name), name);
}
