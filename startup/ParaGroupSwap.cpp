#include "startup/ParaGroupSwap.h"

#include "platform/FileSteps.h"
#include "platform/PlatformPaths.h"
#include "platform/SmallFile.h"
#include "platform/SqliteFile.h"
#include "startup/Globals.h"
#include "startup/TextTable.h"
#include "startup/TextTableData.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ParaGroupSwap {

namespace {

const QString kStaging = QStringLiteral(".paraGroup-restore");
const QString kPrevious = QStringLiteral(".paraGroup-previous");
const QString kJournal = QStringLiteral(".paraGroup-swap");
const QString kPhaseStaging = QStringLiteral("staging");
const QString kPhaseSwap = QStringLiteral("swap");
const QString kParamFile = QStringLiteral("PARAM.db");
const QString kGroupsFolder = QStringLiteral("paraGroup");

QString join(const QString& dir, const QString& name) { return dir + QLatin1Char('/') + name; }

bool present(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A rename of a file or a folder; false (logged with the system's reason,
// errno kept) when it fails.
bool renameStep(const QString& from, const QString& to, const char* step)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        const int error = errno;
        qCritical().noquote() << "parameter group swap:" << from << "cannot be renamed to" << to << ":"
                              << systemError(error);
        errno = error;
        return false;
    }
    FileSteps::passed(step);
    return true;
}

// Flushes a folder's entries to the disk; false (logged with the system's
// reason, errno kept) when it cannot.
bool flushFolder(const QString& folder)
{
    QString error;
    if (SmallFile::flushToDisk(folder, &error))
        return true;
    const int why = errno;
    qCritical().noquote() << "parameter group swap:" << error;
    errno = why;
    return false;
}

bool writeJournal(const QString& workDir, const QString& phase, const QString& group, const QStringList& items)
{
    QStringList lines{phase, group};
    lines << items;
    return SmallFile::write(journalFile(workDir), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

// The first line of the journal ("" when there is none): what the next
// start reads there.
QString journalPhase(const QString& workDir)
{
    QFile f(journalFile(workDir));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readLine(64)).trimmed();
}

// A listed item: a plain name without a path.
bool plainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

// Swaps in every item still staged: the current one moves aside, the staged
// one takes its name; then the installation folder is flushed. Items swapped
// before are skipped, so it can be run again after a kill. False (logged,
// errno kept) at the first step that fails.
bool rollForward(const QString& workDir, const QStringList& items)
{
    const QString staging = stagingFolder(workDir);
    const QString previous = previousFolder(workDir);
    if (!QDir().mkpath(previous)) {
        const int error = errno ? errno : EIO;
        qCritical().noquote() << "parameter group swap:" << previous << "cannot be made:" << systemError(error);
        errno = error;
        return false;
    }
    for (const QString& item : items) {
        const QString staged = join(staging, item);
        const QString live = join(workDir, item);
        const QString aside = join(previous, item);
        if (!present(staged))
            continue;
        if (present(live)) {
            if (present(aside)) {
                // The previous copy is aside already; what has the name is a leftover.
                if (!removeTree(live))
                    return false;
                FileSteps::passed("group swap: leftover removed");
            } else if (!renameStep(live, aside, "group swap: current item aside")) {
                return false;
            }
        }
        QString error;
        // A journal or log of the previous PARAM.db goes with it: it must not
        // meet the new one.
        if (item == kParamFile && !SqliteFile::moveCompanions(live, aside, &error)) {
            qCritical().noquote() << "parameter group swap:" << error;
            errno = EIO;
            return false;
        }
        if (!renameStep(staged, live, "group swap: staged item in"))
            return false;
    }
    return flushFolder(workDir);
}

// Undoes the swap of a restore that failed: every item swapped in goes back
// into the staging folder and the previous one takes its name again; then
// the installation folder is flushed. True when the installation holds its
// previous items again.
bool rollBack(const QString& workDir, const QStringList& items)
{
    const QString staging = stagingFolder(workDir);
    const QString previous = previousFolder(workDir);
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        const QString staged = join(staging, *it);
        const QString live = join(workDir, *it);
        const QString aside = join(previous, *it);
        if (!present(staged) && present(live) && !renameStep(live, staged, "group swap: restored item back"))
            return false;
        if (present(aside) && !present(live)) {
            QString error;
            if (!renameStep(aside, live, "group swap: previous item back"))
                return false;
            if (*it == kParamFile && !SqliteFile::moveCompanions(aside, live, &error)) {
                qCritical().noquote() << "parameter group swap:" << error;
                return false;
            }
        }
    }
    return flushFolder(workDir);
}

// Removes the previous items, the staging folder and, last, the journal. The
// restored items are on the disk already: a power loss that brings any of
// these back leaves them to the next start, which removes them.
bool cleanUp(const QString& workDir)
{
    bool ok = true;
    for (const QString& folder : {previousFolder(workDir), stagingFolder(workDir)}) {
        if (!present(folder))
            continue;
        if (removeTree(folder))
            FileSteps::passed("group swap: folder removed");
        else
            ok = false;
    }
    if (ok && present(journalFile(workDir))) {
        ok = QFile::remove(journalFile(workDir));
        FileSteps::passed("group swap: journal removed");
    }
    return ok;
}

// clang-format off
const TextTableRow kRows[] = {
    {kTextSwapFinished, "参数组%1的恢复被中断,已在启动时完成", "The interrupted restore of parameter group %1 was completed at start-up",
     "參數組%1的恢復被中斷,已在啟動時完成", "中断されたパラメータグループ%1の復元を起動時に完了しました"},
    {kTextSwapUndone, "参数组%1的恢复被中断,已撤销,保留原参数", "The interrupted restore of parameter group %1 was undone; the previous parameters are kept",
     "參數組%1的恢復被中斷,已撤銷,保留原參數", "中断されたパラメータグループ%1の復元を取り消し、元のパラメータを保持しました"},
    {kTextNoSpace, "磁盘空间不足", "Not enough space on the disk", "磁碟空間不足", "ディスクの空き容量が不足しています"},
    {kTextNoPermission, "没有写入权限", "No permission to write", "沒有寫入權限", "書き込み権限がありません"},
    {kTextRestorePending, "参数组%1的还原\r\n将在重启时完成，\r\n在此之前合模已禁止！",
     "Restore of parameter group %1\r\nis completed at the restart,\r\nclosing is blocked until then!",
     "參數組%1的還原\r\n將在重新啟動時完成，\r\n在此之前合模已禁止！",
     "パラメータグループ%1の復元は\r\n再起動時に完了します。\r\nそれまで型締め禁止です！"},
    {kTextBackupPending, "参数组%1的备份\r\n将在下次启动时完成",
     "Backup of parameter group %1\r\nis completed at the next start",
     "參數組%1的備份\r\n將在下次啟動時完成",
     "パラメータグループ%1のバックアップは\r\n次回起動時に完了します"},
    {kTextSwapUnfinished, "参数组%1的还原被中断，\r\n无法完成，合模已禁止，\r\n请重启或联系供应商！",
     "Interrupted restore of\r\nparameter group %1\r\ncannot be completed, closing is blocked,\r\nplease restart or contact supplier!",
     "參數組%1的還原被中斷，\r\n無法完成，合模已禁止，\r\n請重新啟動或聯絡供應商！",
     "パラメータグループ%1の\r\n中断された復元を完了できません。\r\n型締め禁止中です。\r\n再起動するか\r\nベンダーに連絡してください！"},
    {kTextParametersDamaged, "参数文件PARAM.db\r\n已损坏或无法读取", "The parameter file PARAM.db\r\nis damaged or unreadable",
     "參數檔PARAM.db\r\n已損壞或無法讀取", "パラメータファイルPARAM.dbが\r\n破損しているか読み取れません"},
};
// clang-format on

} // namespace

QString stagingFolder(const QString& workDir) { return join(workDir, kStaging); }
QString previousFolder(const QString& workDir) { return join(workDir, kPrevious); }
QString journalFile(const QString& workDir) { return join(workDir, kJournal); }

bool removeTree(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    bool ok = true;
    if (info.isDir() && !info.isSymLink()) {
        for (const QString& n :
             QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            ok = removeTree(join(path, n)) && ok;
        ok = ok && QDir().rmdir(path);
    } else {
        ok = QFile::remove(path);
    }
    if (ok)
        FileSteps::passed("group files: removed");
    return ok;
}

QString groupsFolder(const QString& workDir) { return join(workDir, kGroupsFolder); }

bool groupsFolderSafe(const QString& groupsPath, bool report)
{
    const QFileInfo info(groupsPath);
    if (info.isSymLink()) {
        if (report)
            qCritical().noquote() << "the parameter groups folder" << groupsPath << "is a link to"
                                  << info.symLinkTarget() << "- no group operation uses it";
        return false;
    }
    if (!info.exists())
        return true;
    if (!info.isDir() || !PlatformPaths::isInside(groupsPath, info.absolutePath())) {
        if (report)
            qCritical().noquote() << "the parameter groups folder" << groupsPath << "resolves to" << info.canonicalFilePath()
                                  << "outside the installation" << QFileInfo(info.absolutePath()).canonicalFilePath()
                                  << "- no group operation uses it";
        return false;
    }
    return true;
}

bool beginStaging(const QString& workDir, const QString& group, const QStringList& items)
{
    return writeJournal(workDir, kPhaseStaging, group, items);
}

SwapEnd swapIn(const QString& workDir, const QString& group, const QStringList& items, int* error)
{
    if (writeJournal(workDir, kPhaseSwap, group, items) && rollForward(workDir, items)) {
        cleanUp(workDir);
        return SwapEnd::Done;
    }
    *error = errno ? errno : EIO;
    if (rollBack(workDir, items))
        abandon(workDir);
    // What the next start makes of it decides: a journal that still says
    // "swap" (one that can neither be undone nor removed, as on a disk that
    // turned read-only) has the swap completed then.
    if (journalPhase(workDir) == kPhaseSwap) {
        qCritical().noquote() << "parameter group swap of" << group << "failed:" << systemError(*error)
                              << "- it can be neither finished nor undone now; the next start completes it";
        return SwapEnd::Pending;
    }
    qCritical().noquote() << "parameter group swap of" << group << "failed and was undone:" << systemError(*error)
                          << "- the previous parameters are kept";
    return SwapEnd::Undone;
}

void abandon(const QString& workDir)
{
    const QString journal = journalFile(workDir);
    if (present(journal)) {
        // Without its journal the start removes the rest as leftovers; with
        // it, a journal that still says "swap" would swap the group in.
        if (!QFile::remove(journal) || !flushFolder(workDir))
            qCritical().noquote() << "parameter group swap: the journal" << journal
                                  << "may outlive a power loss; the next start settles it";
        FileSteps::passed("group swap: journal removed");
    }
    removeTree(stagingFolder(workDir));
    removeTree(previousFolder(workDir));
}

QString Outcome::recordLine() const
{
    if (kind != RolledForward && kind != RolledBack && kind != Unfinished)
        return QString();
    installTexts();
    QString line = tr_id(kind == RolledForward ? kTextSwapFinished
                         : kind == RolledBack  ? kTextSwapUndone
                                               : kTextSwapUnfinished);
    return line.replace(QStringLiteral("%1"), group);
}

Outcome recover(const QString& workDir)
{
    Outcome out;
    SmallFile::removeOrphanTemporaries(journalFile(workDir));
    QFile f(journalFile(workDir));
    const QStringList lines =
        f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.read(64 * 1024)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                    : QStringList();
    f.close();
    QStringList items = lines.mid(2);
    const bool itemsOk = std::all_of(items.begin(), items.end(), plainName);
    out.group = lines.value(1);
    if (lines.value(0) == kPhaseSwap && itemsOk && !items.isEmpty()) {
        const bool forward = rollForward(workDir, items);
        // Swapped in whole: what is left beside it goes now or at the next start.
        if (forward && !cleanUp(workDir))
            qWarning().noquote() << "start-up: what the restore of parameter group" << out.group
                                 << "left beside it goes at the next start";
        out.kind = forward ? Outcome::RolledForward : Outcome::Unfinished;
        if (forward)
            qWarning().noquote() << "start-up: the restore of parameter group" << out.group
                                 << "was cut short while swapping; it is completed";
        else
            qCritical().noquote() << "start-up: the cut-short restore of parameter group" << out.group
                                  << "cannot be completed: the installation may hold files of two groups; the swap"
                                     " is tried again at the next start";
    } else if (present(journalFile(workDir))) {
        // Cut short while copying (or an unreadable journal, which is written
        // only before the copies): the installation was not touched.
        const bool back = removeTree(stagingFolder(workDir)) && removeTree(previousFolder(workDir)) &&
                          QFile::remove(journalFile(workDir));
        out.kind = back ? Outcome::RolledBack : Outcome::Failed;
        qWarning().noquote() << "start-up: the restore of parameter group" << out.group
                             << "was cut short while copying; it is undone" << (back ? "" : "(incompletely)");
    } else {
        for (const QString& folder : {stagingFolder(workDir), previousFolder(workDir)}) {
            if (present(folder)) {
                qWarning().noquote() << "start-up: removing the leftover" << folder;
                removeTree(folder);
            }
        }
    }
    if (out.kind == Outcome::Nothing)
        out.group.clear();
    else
        SmallFile::syncFolder(workDir);
    recoverGroups(groupsFolder(workDir));
    return out;
}

QStringList recoverGroups(const QString& groupsPath)
{
    QStringList putBack;
    if (!groupsFolderSafe(groupsPath))
        return putBack;
    const QDir groups(groupsPath);
    static const QRegularExpression leftover(QStringLiteral("^\\.(.+)\\.(old|new|deleted)$"));
    bool changed = false;
    for (const QString& entry : groups.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        const QRegularExpressionMatch m = leftover.match(entry);
        if (!m.hasMatch())
            continue;
        const QString path = groups.filePath(entry);
        const QString name = groups.filePath(m.captured(1));
        changed = true;
        if (m.captured(2) == QLatin1String("old") && !present(name)) {
            // Cut short between its two renames: the group keeps its old state.
            if (renameStep(path, name, "group backup: old group back")) {
                qWarning().noquote() << "start-up: the backup of parameter group" << m.captured(1)
                                     << "was cut short; the group keeps its previous state";
                putBack << m.captured(1);
            }
        } else if (m.captured(2) == QLatin1String("deleted")) {
            qWarning().noquote() << "start-up: the delete of parameter group" << m.captured(1)
                                 << "was cut short; its remains are removed";
            removeTree(path);
        } else {
            qWarning().noquote() << "start-up: removing the leftover" << path << "of a parameter group backup";
            removeTree(path);
        }
    }
    if (changed)
        SmallFile::syncFolder(groupsPath);
    return putBack;
}

void installTexts()
{
    addTextRows(kRows, int(sizeof(kRows) / sizeof(kRows[0])));
}

} // namespace ParaGroupSwap
