#include "app/InstallUpdateCommand.h"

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
    if (!LogManager::__instance)
        LogManager::__instance = new LogManager(nullptr);
    // The installer drives no board: a file-size limit fails the write it
    // hits (EFBIG), and the install ends as one that could not finish,
    // instead of the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // The outcome reaches the standard error output once, told below.
    FLAGS_stderrthreshold = google::GLOG_FATAL;
    const PendingInstall::Result r = PendingInstall::run(QStringLiteral("."));
    QString line;
    switch (r.outcome) {
    case PendingInstall::Outcome::NothingPending:
        qInfo().noquote() << "install: no update package pending in" << folder;
        break;
    case PendingInstall::Outcome::Installed:
        line = QStringLiteral("the update package %1 is installed in %2").arg(r.package, folder);
        qInfo().noquote() << "install:" << line;
        break;
    case PendingInstall::Outcome::Refused:
        line = QStringLiteral("the update package %1 is refused and set aside as %1.refused, the installation "
                              "untouched: %2")
                   .arg(r.package, r.why);
        qCritical().noquote() << "install:" << line;
        break;
    case PendingInstall::Outcome::Failed:
        line = r.package.isEmpty()
                   ? QStringLiteral("no update installed: %1").arg(r.why)
                   : QStringLiteral("the update package %1 could not be installed and stays pending: %2").arg(r.package, r.why);
        qCritical().noquote() << "install:" << line;
        break;
    }
    if (!line.isEmpty())
        tell(line);
    return PendingInstall::exitStatus(r.outcome);
}
