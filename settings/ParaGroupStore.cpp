#include "settings/ParaGroupStore.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>
#include <vector>

const QString ParaGroupStore::kDefaultGroup = QStringLiteral("default");
const QString ParaGroupStore::kParamFile = QStringLiteral("PARAM.db");

namespace {

const QString kGroupsFolder = QStringLiteral("paraGroup");
const QString kRestoreStaging = QStringLiteral(".paraGroup-restore");
const QString kRestoreOld = QStringLiteral(".paraGroup-previous");

QString join(const QString& dir, const QString& name) { return dir + QLatin1Char('/') + name; }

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

QString ParaGroupStore::groupsPath() const { return workPath(kGroupsFolder); }

QStringList ParaGroupStore::groups() const
{
    return QDir(groupsPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

bool ParaGroupStore::exists(const QString& name) const
{
    return validName(name) && QFileInfo(join(groupsPath(), name)).isDir();
}

bool ParaGroupStore::copyTree(const QString& from, const QString& to)
{
    const QFileInfo info(from);
    if (info.isSymLink()) {
        qWarning().noquote() << "parameter group: link not copied:" << from;
        return true;
    }
    if (info.isFile()) {
        QFile::remove(to);
        if (!QFile::copy(from, to)) {
            qWarning().noquote() << "parameter group: cannot copy" << from << "to" << to;
            return false;
        }
        return true;
    }
    if (!info.isDir() || !QDir().mkpath(to)) {
        qWarning().noquote() << "parameter group: cannot copy folder" << from << "to" << to;
        return false;
    }
    const QStringList names =
        QDir(from).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& n : names)
        if (!copyTree(join(from, n), join(to, n)))
            return false;
    return true;
}

bool ParaGroupStore::removeTree(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

ParaGroupStore::Result ParaGroupStore::backup(const QString& name, int cameras, int detections) const
{
    if (!validName(name))
        return Result::BadName;
    if (name == kDefaultGroup)
        return Result::Protected;
    if (!QFileInfo(workPath(kParamFile)).isFile())
        return Result::Incomplete;
    if (!QDir().mkpath(groupsPath()))
        return Result::Failed;

    const QString target = join(groupsPath(), name);
    const QString staging = join(groupsPath(), QStringLiteral(".%1.new").arg(name));
    const QString previous = join(groupsPath(), QStringLiteral(".%1.old").arg(name));
    removeTree(staging);
    removeTree(previous);
    if (!QDir().mkpath(staging))
        return Result::Failed;
    for (const QString& item : items(cameras, detections)) {
        if (!QFileInfo::exists(workPath(item))) {
            qWarning().noquote() << "parameter group backup: the installation has no" << item;
            continue;
        }
        if (!copyTree(workPath(item), join(staging, item))) {
            removeTree(staging);
            return Result::Failed;
        }
    }
    // The old group stays until the new one has its name.
    const bool hadGroup = QFileInfo(target).exists();
    if (hadGroup && !QDir().rename(target, previous)) {
        removeTree(staging);
        return Result::Failed;
    }
    if (!QDir().rename(staging, target)) {
        if (hadGroup)
            QDir().rename(previous, target);
        removeTree(staging);
        return Result::Failed;
    }
    removeTree(previous);
    return Result::Ok;
}

ParaGroupStore::Result ParaGroupStore::restore(const QString& name, int cameras, int detections) const
{
    if (!validName(name))
        return Result::BadName;
    const QString group = join(groupsPath(), name);
    if (!QFileInfo(group).isDir())
        return Result::Missing;
    const QStringList wanted = items(cameras, detections);
    for (const QString& item : wanted) {
        const QFileInfo info(join(group, item));
        const bool present = item == kParamFile ? info.isFile() : info.isDir();
        if (!present || info.isSymLink()) {
            qWarning().noquote() << "parameter group" << name << "has no" << item << "- nothing restored";
            return Result::Incomplete;
        }
    }

    // 1. Everything into a staging folder of the installation.
    const QString staging = workPath(kRestoreStaging);
    const QString previous = workPath(kRestoreOld);
    removeTree(staging);
    removeTree(previous);
    if (!QDir().mkpath(staging) || !QDir().mkpath(previous))
        return Result::Failed;
    for (const QString& item : wanted) {
        if (!copyTree(join(group, item), join(staging, item))) {
            removeTree(staging);
            removeTree(previous);
            return Result::Failed;
        }
    }

    // 2. Swap item by item; the current files move aside until all are in.
    std::vector<std::pair<QString, bool>> swapped; // item, had a current copy
    bool ok = true;
    for (const QString& item : wanted) {
        const bool had = QFileInfo::exists(workPath(item));
        if (had && !QDir().rename(workPath(item), join(previous, item))) {
            ok = false;
            break;
        }
        if (!QDir().rename(join(staging, item), workPath(item))) {
            if (had)
                QDir().rename(join(previous, item), workPath(item));
            ok = false;
            break;
        }
        swapped.emplace_back(item, had);
    }
    if (!ok) {
        qWarning().noquote() << "parameter group restore of" << name << "failed; the previous files are put back";
        for (auto it = swapped.rbegin(); it != swapped.rend(); ++it) {
            removeTree(workPath(it->first));
            if (it->second)
                QDir().rename(join(previous, it->first), workPath(it->first));
        }
    }
    removeTree(staging);
    removeTree(previous);
    return ok ? Result::Ok : Result::Failed;
}

ParaGroupStore::Result ParaGroupStore::remove(const QString& name) const
{
    if (!validName(name))
        return Result::BadName;
    if (name == kDefaultGroup)
        return Result::Protected;
    const QString group = join(groupsPath(), name);
    if (!QFileInfo(group).isDir())
        return Result::Missing;
    return QDir(group).removeRecursively() ? Result::Ok : Result::Failed;
}

QString ParaGroupStore::describe(Result r)
{
    switch (r) {
    case Result::Ok: return QStringLiteral("done");
    case Result::BadName: return QStringLiteral("invalid group name");
    case Result::Protected: return QStringLiteral("the factory group is kept");
    case Result::Missing: return QStringLiteral("no such group");
    case Result::Incomplete: return QStringLiteral("incomplete group");
    case Result::Failed: return QStringLiteral("file operation failed");
    }
    return {};
}
