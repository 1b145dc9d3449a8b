#include "settings/PendingInstall.h"

#include "platform/FileSteps.h"
#include "platform/PendingPackage.h"
#include "settings/InstallTree.h"
#include "settings/PackageFile.h"
#include "settings/PackageInstall.h"
#include "settings/PackageStage.h"
#include "settings/UpdatePackage.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace PendingInstall {

namespace {

const QString kRefused = QStringLiteral(".refused");

// The pending packages of the folder, in the order of the kinds.
QStringList pendingIn(const InstallTree& tree)
{
    QStringList found;
    for (const QString& kind : UpdatePackage::kinds()) {
        const QString name = PendingPackage::prefix() + kind;
        struct stat st {};
        if (::fstatat(tree.fd(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            found << name;
    }
    return found;
}

// Sets the package aside as "<name>.refused" (replacing one refused
// before), so that the next start does not meet it again.
void setAside(const InstallTree& tree, const QString& name)
{
    const QByteArray from = QFile::encodeName(name);
    const QByteArray to = QFile::encodeName(name + kRefused);
    QString error;
    if (::renameat(tree.fd(), from.constData(), tree.fd(), to.constData()) != 0) {
        qCritical().noquote() << "install: the refused package" << name << "cannot be set aside:" << std::strerror(errno);
        return;
    }
    FileSteps::passed("install: refused package set aside");
    if (!tree.sync(&error))
        qCritical().noquote() << "install:" << error;
}

Result refused(const InstallTree& tree, const QString& name, const QString& why)
{
    setAside(tree, name);
    return Result{Outcome::Refused, name, why};
}

} // namespace

int exitStatus(Outcome outcome)
{
    switch (outcome) {
    case Outcome::NothingPending:
    case Outcome::Installed:
        return 0;
    case Outcome::Refused:
        return 2;
    case Outcome::Failed:
        break;
    }
    return 1;
}

Result run(const QString& folder)
{
    const InstallTree tree(folder);
    if (!tree.isOpen())
        return Result{Outcome::Failed, QString(), tree.error()};
    // A copy or download cut short: its part goes, a whole package waiting
    // under its ready name becomes the one pending.
    PendingPackage::recover(folder);
    PackageStage::removeLeftovers(tree);
    const QStringList pending = pendingIn(tree);
    if (pending.isEmpty())
        return Result{Outcome::NothingPending, QString(), QString()};
    const QString name = pending.first();
    // Only one package is ever placed; should more be there, the others
    // are set aside rather than installed over this one at a later start.
    for (const QString& other : pending.mid(1)) {
        qCritical().noquote() << "install: the package" << other << "is set aside: the package" << name
                              << "was pending beside it";
        setAside(tree, other);
    }
    const QString kind = UpdatePackage::kindOf(name);
    const PackageFile package(tree.fd(), QFile::encodeName(name));
    if (!package.isOpen())
        return refused(tree, name, package.error());
    const PackageInstall::Result installed =
        PackageInstall::install(tree, package, kind, PackageCheck::inflateBound(package.size(), folder));
    if (installed.outcome == PackageInstall::Outcome::Refused)
        return refused(tree, name, installed.why);
    if (installed.outcome == PackageInstall::Outcome::Failed)
        return Result{Outcome::Failed, name, installed.why};
    QString error;
    if (::unlinkat(tree.fd(), QFile::encodeName(name).constData(), 0) != 0)
        return Result{Outcome::Failed, name,
                      QStringLiteral("the installed package cannot be removed: %1").arg(std::strerror(errno))};
    FileSteps::passed("install: package removed");
    if (!tree.sync(&error))
        return Result{Outcome::Failed, name, error};
    return Result{Outcome::Installed, name, QString()};
}

} // namespace PendingInstall
