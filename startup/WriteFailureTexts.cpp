/*
 * Turns a classified write failure into text for the operator. The rows here and those of
 * ParaGroupSwap go into one text table, from which tr_id then takes a text by its id. Both text
 * functions install the rows themselves before the first lookup, so a caller needs no set-up call.
 */
#include "startup/WriteFailureTexts.h"

#include "startup/Globals.h"
#include "startup/ParaGroupSwap.h"
#include "startup/TextTable.h"
#include "startup/TextTableData.h"

namespace {

// clang-format off
const TextTableRow kRows[] = {
    {kTextFileTooLarge, "文件过大，磁盘无法存放", "File too large for the disk", "檔案過大，磁碟無法存放",
     "ファイルが大きすぎます"},
    {kTextCannotWrite, "文件无法写入", "A file cannot be written", "檔案無法寫入", "ファイルを書き込めません"},
    {kTextBackupFailed, "安装目录备份失败", "Back-up of the installation failed", "安裝目錄備份失敗",
     "バックアップに失敗しました"},
    {kTextReadOnly, "磁盘为只读，无法写入", "The disk is read-only", "磁碟為唯讀，無法寫入",
     "ディスクが読み取り専用です"},
};
// clang-format on

} // namespace

void installWriteFailureTexts()
{
    addTextRows(kRows, int(sizeof(kRows) / sizeof(kRows[0])));
    // The no-space and no-permission texts used below belong to ParaGroupSwap, so its rows must be
    // present too.
    ParaGroupSwap::installTexts();
}

QString writeFailureText(const WriteFailure& failure)
{
    installWriteFailureTexts();
    switch (failure.reason) {
    case WriteFailure::Reason::None: return QString();
    case WriteFailure::Reason::NoSpace: return tr_id(ParaGroupSwap::kTextNoSpace);
    case WriteFailure::Reason::FileTooLarge: return tr_id(kTextFileTooLarge);
    case WriteFailure::Reason::NoPermission: return tr_id(ParaGroupSwap::kTextNoPermission);
    case WriteFailure::Reason::ReadOnly: return tr_id(kTextReadOnly);
    case WriteFailure::Reason::Other: return tr_id(kTextCannotWrite);
    }
    return QString();
}

QString withWriteFailure(const QString& message, const WriteFailure& failure, bool backupFailed)
{
    QStringList lines{message};
    // Needed although writeFailureText installs as well: the back-up line is looked up before that
    // call, which may not happen at all.
    installWriteFailureTexts();
    // With backupFailed, NoSpace gives three lines: message, back-up, reason. Other gives only the
    // first two.
    if (backupFailed)
        lines << tr_id(kTextBackupFailed);
    // A back-up that failed for a reason tar did not name says no more.
    if (failure.failed() && !(backupFailed && failure.reason == WriteFailure::Reason::Other))
        lines << writeFailureText(failure);
    return lines.join(QLatin1Char('\n'));
}
