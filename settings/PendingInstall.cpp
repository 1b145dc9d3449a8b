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

bool stillThere(const InstallTree& tree, const QString& name)
{
    struct stat st {};
    return ::fstatat(tree.fd(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Sets the package aside as "<name>.refused" (replacing one refused
// before), so that the next start does not meet it again. False when it
// stays where it is.
bool setAside(const InstallTree& tree, const QString& name)
{
    const QByteArray from = QFile::encodeName(name);
    const QByteArray to = QFile::encodeName(name + kRefused);
    QString error;
    if (::renameat(tree.fd(), from.constData(), tree.fd(), to.constData()) != 0) {
        qCritical().noquote() << "install: the refused package" << name << "cannot be set aside:" << std::strerror(errno);
        return false;
    }
    FileSteps::passed("install: refused package set aside");
    if (!tree.sync(&error))
        qCritical().noquote() << "install:" << error;
    return true;
}

Result refused(const InstallTree& tree, const QString& name, const QString& why)
{
    Result r{Outcome::Refused, name, why};
    r.setAside = setAside(tree, name);
    r.pending = !r.setAside && stillThere(tree, name);
    return r;
}

Result failed(const InstallTree& tree, const QString& name, const QString& why, bool installed = false)
{
    Result r{Outcome::Failed, name, why};
    r.installed = installed;
    r.pending = stillThere(tree, name);
    return r;
}

} // namespace

QString summary(const Result& r, const QString& folder)
{
    if (r.outcome == Outcome::NothingPending)
        return QString();
    if (r.outcome == Outcome::Installed)
        return QStringLiteral("the update package %1 is installed in %2").arg(r.package, folder);
    if (r.package.isEmpty())
        return QStringLiteral("no update installed: %1").arg(r.why);
    // %1 the package, %2 why.
    const char* line = nullptr;
    if (r.outcome == Outcome::Refused)
        line = r.setAside  ? "the update package %1 is refused and set aside as %1.refused, the installation untouched: %2"
               : r.pending ? "the update package %1 is refused, the installation untouched, but it cannot be set aside: "
                             "it stays pending and the next run judges it again: %2"
                           : "the update package %1 is refused, the installation untouched, and is no longer pending: %2";
    else if (r.installed)
        line = r.pending ? "the update package %1 is installed but stays pending, and the next run installs it again: %2"
                         : "the update package %1 is installed and removed, but the removal may not have reached the "
                           "disk (after a power loss it is installed again): %2";
    else
        line = r.pending ? "the update package %1 could not be installed and stays pending: %2"
                         : "the update package %1 could not be installed by this run and is no longer pending (another "
                           "run of the installer took it meanwhile): %2";
    return QString::fromUtf8(line).arg(r.package, r.why);
}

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
        return package.unopenable() ? failed(tree, name, package.error()) : refused(tree, name, package.error());
    const PackageInstall::Result installed =
        PackageInstall::install(tree, package, kind, PackageCheck::inflateBound(package.size()));
    if (installed.outcome == PackageInstall::Outcome::Refused)
        return refused(tree, name, installed.why);
    if (installed.outcome == PackageInstall::Outcome::Failed)
        return failed(tree, name, installed.why);
    QString error;
    if (::unlinkat(tree.fd(), QFile::encodeName(name).constData(), 0) != 0)
        return failed(tree, name, QStringLiteral("the package cannot be removed: %1").arg(std::strerror(errno)), true);
    FileSteps::passed("install: package removed");
    if (!tree.sync(&error))
        return failed(tree, name, error, true);
    return Result{Outcome::Installed, name, QString()};
}

} // namespace PendingInstall
