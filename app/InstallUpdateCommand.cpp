#include "app/InstallUpdateCommand.h"

#include "settings/InstallClaim.h"
#include "settings/InstallOutcome.h"
#include "settings/InstallReserve.h"
#include "settings/InstallTree.h"
#include "settings/PendingInstall.h"
#include "startup/LogManager.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <glog/logging.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kOption[] = "--install-update";

void tell(const QString& line)
{
    std::fprintf(stderr, "mouldmon: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

bool isInstallUpdateCommand(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], kOption) == 0; }

int installUpdateCommand(int argc, char** argv)
{
    if (argc != 3 || !*argv[2]) {
        tell(QStringLiteral("usage: mouldmon %1 FOLDER").arg(QLatin1String(kOption)));
        return 1;
    }
    const QString folder = QFile::decodeName(argv[2]);
    if (!QDir::setCurrent(folder)) {
        tell(QStringLiteral("no update installed: the installation folder %1 cannot be entered").arg(folder));
        return 1;
    }
    // The room held for finishing an installation is this run's first: its
    // log files take their part of it.
    const InstallTree tree(QStringLiteral("."));
    const InstallReserve::Freed freed = InstallReserve::free(tree);
    if (!LogManager::__instance)
        LogManager::__instance = new LogManager(nullptr);
    if (!freed.error.isEmpty())
        qWarning().noquote() << InstallReserve::told(freed);
    else if (freed.there)
        qInfo().noquote() << InstallReserve::told(freed);
    // The installer drives no board: a file-size limit fails the write it
    // hits (EFBIG), and the install ends as one that could not finish,
    // instead of the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // The outcome reaches the standard error output once, told below.
    FLAGS_stderrthreshold = google::GLOG_FATAL;
    const PendingInstall::Result r = PendingInstall::run(QStringLiteral("."));
    const QString line = PendingInstall::summary(r, folder);
    if (r.outcome == PendingInstall::Outcome::NothingPending)
        qInfo().noquote() << "install: no update package pending in" << folder;
    else if (r.outcome == PendingInstall::Outcome::Installed)
        qInfo().noquote() << "install:" << line;
    else
        qCritical().noquote() << "install:" << line;
    if (!line.isEmpty())
        tell(line);
    // What the run held for a commit it did not finish makes room for the
    // outcome's record; while a package whose files began to move stays,
    // the room for finishing it is held again, as much of it as fits.
    const InstallReserve::Freed afterRun = InstallReserve::free(tree);
    if (!afterRun.error.isEmpty())
        qWarning().noquote() << InstallReserve::told(afterRun);
    InstallOutcome::keep(QStringLiteral("."), r);
    if (InstallClaim::commitBegun(tree)) {
        const InstallReserve::Held again = InstallReserve::hold(tree, false);
        if (again.failure.failed())
            qWarning().noquote() << InstallReserve::told(again);
        else
            qInfo().noquote() << InstallReserve::told(again);
    }
    return PendingInstall::exitStatus(r.outcome);
}
