/*
 * Holds the update texts in four languages and builds failure messages from them.
 * installUpdateTexts adds the rows to the text table together with the refusal reasons, and
 * failureText looks up both by number, which is why it installs them first.
 */
#include "settings/UpdateTexts.h"

#include "startup/TextTable.h"
#include "startup/Globals.h"
#include "startup/TextTableData.h"

namespace {

// clang-format off
const TextTableRow kUpdateTextRows[] = {
    {kTextUpdateCopyFailed, "更新包复制失败", "Failed to copy the update package", "更新包複製失敗",
     "更新パッケージをコピーできません"},
    {kTextUpdateLibrary, "版本库", "Versions", "版本庫", "バージョン"},
    {kTextUpdateExit, "退出", "Exit", "退出", "終了"},
    {kTextUpdatePageUp, "上一页", "Previous", "上一頁", "前へ"},
    {kTextUpdatePageDown, "下一页", "Next", "下一頁", "次へ"},
    {kTextUpdateAskDownload, "是否开始下载该版本?", "Download this version?", "是否開始下載該版本?",
     "ダウンロードしますか?"},
    {kTextUpdateDownloaded, "下载成功\n重启后自动更新", "Downloaded\nThe update is installed at the next start",
     "下載成功\n重新啟動後自動更新", "ダウンロードしました\n次の起動時に更新されます"},
    {kTextUpdateDownloadFailed, "下载失败", "Download failed", "下載失敗", "ダウンロードに失敗しました"},
    {kTextUpdateDownloading, "下载中...", "Downloading...", "下載中...", "ダウンロード中..."},
    {kTextUpdateUnreachable, "网络异常无法访问", "The update server cannot be reached", "網路異常無法存取",
     "更新サーバーに接続できません"},
    {kTextUpdateListingTooDeep, "更新服务器的目录层级过深\r\n无法读取",
     "The update server's listing is nested\r\ntoo deeply to be read", "更新伺服器的目錄層級過深\r\n無法讀取",
     "更新サーバーの一覧は\r\n入れ子が深すぎて読めません"},
    {kTextUpdateNotAPackage, "所选文件不是更新包：\r\n文件名中没有 .tar.gz、.tar.xz、\r\n.rar 或 .zip",
     "The file is no update package:\r\nits name holds no .tar.gz,\r\n.tar.xz, .rar or .zip",
     "所選檔案不是更新包：\r\n檔名中沒有 .tar.gz、.tar.xz、\r\n.rar 或 .zip",
     "更新パッケージではありません：\r\n名前に .tar.gz .tar.xz\r\n.rar .zip がありません"},
};
// clang-format on

} // namespace

void installUpdateTexts()
{
    // The row count comes from the array itself, so a new row needs no other change here.
    addTextRows(kUpdateTextRows, int(sizeof(kUpdateTextRows) / sizeof(kUpdateTextRows[0])));
    installPackageRefusalTexts();
}

QString failureText(int textId, PackageCheck::Refusal refusal)
{
    installUpdateTexts();
    // The number 0 stands for no reason to tell; the text then stays a single line, otherwise the
    // reason follows after a line break.
    const int reason = refusalTextId(refusal);
    return reason ? tr_id(textId) + QLatin1Char('\n') + tr_id(reason) : tr_id(textId);
}
