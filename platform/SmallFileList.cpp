#include "platform/SmallFileList.h"

#include "platform/PlatformPaths.h"
#include "platform/SmallFile.h"

#include <QDir>

namespace SmallFileList {

namespace {

// In the working folder.
const char* const kWorkFiles[] = {
    "sysadd.txt",          // the parameter group in use (parameter 307)
    "alarmstate.json",     // the alarm state kept across restarts
    "cnt_net/config.json", // the remote-monitor helper's settings
    "cnt_net/helper.pid",  // the remote-monitor helper's process id
    "restime.txt",         // the statistics day
    "time.txt",            // the operation record's day
    "count.txt",           // the picture counters
    "restore_reboot.txt",  // a database restore's reboot marker
    ".update-outcome",     // an update's installation that did not end well, for the screen
    "iocfg.json",          // the IO box node's settings
    "camcfg.json",         // the smart camera node's settings
    "devices",             // the input devices of the camera core
    "a.c",                 // the colour table written by the pixel conversion
    // Databases put back whole from their default copies.
    "PARAM.db",
    "SN.db",
    "RECORD.db",
    "ResStatistics.db",
};

// In the netplan folder: the network-card records.
const char* const kNetplanFiles[] = {"netplan_prejson.txt", "wifi_prejson.txt"};

} // namespace

QStringList owned(const QString& workDir)
{
    QStringList out;
    const QDir work(workDir);
    for (const char* f : kWorkFiles)
        out << work.filePath(QLatin1String(f));
    const QDir netplan(PlatformPaths::instance().netplanDir());
    for (const char* f : kNetplanFiles)
        out << netplan.filePath(QLatin1String(f));
    return out;
}

int removeTemporaries(const QString& workDir)
{
    // Beside each name itself; beside the file a link at a name points to
    // only where that file lies in the working folder (the installation),
    // never elsewhere. The netplan records: beside their names only.
    int removed = 0;
    const QDir work(workDir);
    for (const char* f : kWorkFiles)
        removed += SmallFile::removeOrphanTemporaries(work.filePath(QLatin1String(f)), work.path());
    const QDir netplan(PlatformPaths::instance().netplanDir());
    for (const char* f : kNetplanFiles)
        removed += SmallFile::removeOrphanTemporaries(netplan.filePath(QLatin1String(f)));
    return removed;
}

} // namespace SmallFileList
