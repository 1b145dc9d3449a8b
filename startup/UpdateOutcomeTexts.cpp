#include "startup/UpdateOutcomeTexts.h"

#include "startup/Globals.h"
#include "startup/PackageRefusalTexts.h"
#include "startup/ParaGroupSwap.h"
#include "startup/TextTable.h"
#include "startup/TextTableData.h"
#include "startup/WriteFailureTexts.h"

#include <QStringList>

namespace {

// clang-format off
const TextTableRow kUpdateOutcomeRows[] = {
    {kTextUpdateRefused, "更新包%1被拒绝，\r\n安装未作任何更改", "Update package %1\r\nwas refused, the installation\r\nis unchanged",
     "更新包%1被拒絕，\r\n安裝未作任何變更", "更新パッケージ%1は\r\n拒否されました。\r\nインストールは変更されていません"},
    {kTextUpdateRefusedPending, "更新包%1被拒绝，\r\n且无法移开，\r\n下次启动时将再次检查",
     "Update package %1\r\nwas refused and cannot be set aside,\r\nit is checked again at the next start",
     "更新包%1被拒絕，\r\n且無法移開，\r\n下次啟動時將再次檢查",
     "更新パッケージ%1は\r\n拒否され、退避できませんでした。\r\n次回起動時に再検査します"},
    {kTextUpdateUnfinished, "更新包%1无法安装，\r\n下次启动时将再次安装", "Update package %1\r\ncould not be installed,\r\nit is tried again at the next start",
     "更新包%1無法安裝，\r\n下次啟動時將再次安裝", "更新パッケージ%1を\r\nインストールできませんでした。\r\n次回起動時に再試行します"},
    {kTextUpdateUnfinishedGone, "更新包%1无法安装，\r\n且已不再等待安装", "Update package %1\r\ncould not be installed\r\nand is no longer pending",
     "更新包%1無法安裝，\r\n且已不再等待安裝", "更新パッケージ%1を\r\nインストールできず、\r\n待機中ではなくなりました"},
    {kTextUpdateInstalledUnfinished, "更新包%1已安装，\r\n但无法删除，\r\n下次启动时将删除",
     "Update package %1\r\nis installed but could not be removed,\r\nit is removed at the next start",
     "更新包%1已安裝，\r\n但無法刪除，\r\n下次啟動時將刪除",
     "更新パッケージ%1は\r\nインストール済みですが削除できず、\r\n次回起動時に削除されます"},
    {kTextUpdateOutcomeUnreadable, "有更新未能完成，\r\n原因请查看日志", "An update did not finish,\r\nthe reason is in the log",
     "有更新未能完成，\r\n原因請查看日誌", "更新が完了しませんでした。\r\n原因はログを確認してください"},
    {kTextUpdatePackageUnreadable, "更新包文件无法读取", "The package file cannot be read", "更新包檔案無法讀取",
     "パッケージファイルを読み取れません"},
    {kTextUpdateOutcomeConfirmed, "已确认更新提示：%1", "Update message confirmed: %1", "已確認更新提示：%1",
     "更新メッセージを確認しました：%1"},
    {kTextUpdateNewerRefused, "此后放入的更新包%1\r\n被拒绝并已移开", "Update package %1, placed since,\r\nwas refused and set aside",
     "此後放入的更新包%1\r\n被拒絕並已移開", "その後置かれた更新パッケージ%1は\r\n拒否され、退避されました"},
    {kTextUpdateNewerRefusedPending, "此后放入的更新包%1\r\n被拒绝，下次启动时将再次检查",
     "Update package %1, placed since,\r\nwas refused and is checked again", "此後放入的更新包%1\r\n被拒絕，下次啟動時將再次檢查",
     "その後置かれた更新パッケージ%1は\r\n拒否され、次回起動時に再検査します"},
    {kTextUpdateNewerUnfinished, "此后放入的更新包%1\r\n无法安装，等待再次安装", "Update package %1, placed since,\r\ncould not be installed and waits",
     "此後放入的更新包%1\r\n無法安裝，等待再次安裝", "その後置かれた更新パッケージ%1は\r\nインストールできず、待機しています"},
    {kTextUpdateInstalled, "更新包%1已安装", "Update package %1\r\nis installed", "更新包%1已安裝",
     "更新パッケージ%1は\r\nインストールされました"},
    {kTextUpdateSetAside, "之前放入的更新包%1\r\n已移开为%1.refused", "Update package %1, placed before it,\r\nwas set aside as %1.refused",
     "之前放入的更新包%1\r\n已移開為%1.refused", "先に置かれた更新パッケージ%1は\r\n%1.refusedとして退避されました"},
};
// clang-format on

// The text of a reason, 0 when only the detail tells it.
int outcomeReasonTextId(UpdateOutcomeRecord::Reason reason)
{
    using UpdateOutcomeRecord::Reason;
    switch (reason) {
    case Reason::None: return 0;
    case Reason::NoRoom: return ParaGroupSwap::kTextNoSpace;
    case Reason::FileTooLarge: return kTextFileTooLarge;
    case Reason::NoPermission: return ParaGroupSwap::kTextNoPermission;
    case Reason::ReadOnly: return kTextReadOnly;
    case Reason::Unreadable: return kTextUpdatePackageUnreadable;
    }
    return 0;
}

// The detail on lines of at most kDetailLine characters, broken at a blank
// where the line has one, else inside the word (a long file name): the box
// then draws it smaller as a whole rather than cutting it off.
QString shownDetail(const QString& detail)
{
    QString rest = detail.simplified();
    if (rest.size() > kShownDetail)
        rest = rest.left(kShownDetail - 1) + QChar(0x2026);
    QStringList lines;
    while (rest.size() > kDetailLine) {
        const int blank = rest.lastIndexOf(QLatin1Char(' '), kDetailLine);
        const int cut = blank > 0 ? blank : kDetailLine;
        lines << rest.left(cut);
        rest = rest.mid(blank > 0 ? cut + 1 : cut);
    }
    if (!rest.isEmpty())
        lines << rest;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void installUpdateOutcomeTexts()
{
    addTextRows(kUpdateOutcomeRows, int(sizeof(kUpdateOutcomeRows) / sizeof(kUpdateOutcomeRows[0])));
    installWriteFailureTexts();
    installPackageRefusalTexts();
}

int updateOutcomeTextId(UpdateOutcomeRecord::Outcome outcome)
{
    using UpdateOutcomeRecord::Outcome;
    installUpdateOutcomeTexts();
    switch (outcome) {
    case Outcome::Refused: return kTextUpdateRefused;
    case Outcome::RefusedPending: return kTextUpdateRefusedPending;
    case Outcome::Unfinished: return kTextUpdateUnfinished;
    case Outcome::UnfinishedGone: return kTextUpdateUnfinishedGone;
    case Outcome::InstalledUnfinished: return kTextUpdateInstalledUnfinished;
    case Outcome::Installed: return kTextUpdateInstalled;
    }
    return kTextUpdateOutcomeUnreadable;
}

QString updateOutcomeMessage(const UpdateOutcomeRecord::Found& found)
{
    using State = UpdateOutcomeRecord::Found::State;
    installUpdateOutcomeTexts();
    if (found.state == State::None)
        return QString();
    if (found.state == State::Damaged)
        return tr_id(kTextUpdateOutcomeUnreadable);
    const UpdateOutcomeRecord::Record& r = found.record;
    QStringList lines{QString(tr_id(updateOutcomeTextId(r.outcome))).replace(QStringLiteral("%1"), r.package)};
    // Why, where a text names it: a refused package's refusal, an
    // installation's reason.
    if (const int refusal = refusalTextId(r.refusal))
        lines << tr_id(refusal);
    if (const int reason = outcomeReasonTextId(r.reason))
        lines << tr_id(reason);
    // The packages pending beside it and set aside, placed before it.
    QStringList setAside;
    for (const QString& name : r.setAside)
        setAside << QString(tr_id(kTextUpdateSetAside)).replace(QStringLiteral("%1"), name);
    if (r.newerPackage.isEmpty()) {
        lines << setAside;
        const QString detail = shownDetail(r.detail);
        if (!detail.isEmpty())
            lines << detail;
        return lines.join(QLatin1Char('\n'));
    }
    // A package placed since, refused: set aside, or judged again at the
    // next start. The kinds of the unfinished one tell why; the details and
    // the newer one's refusal are in the log and the record, so that the
    // message stays readable in the box (a drive's copy of that package
    // tells its refusal at once). One not installed waits, with its reason.
    const int newer = r.newerUnfinished ? kTextUpdateNewerUnfinished
                      : r.newerSetAside ? kTextUpdateNewerRefused
                                        : kTextUpdateNewerRefusedPending;
    lines << QString(tr_id(newer)).replace(QStringLiteral("%1"), r.newerPackage);
    if (const int reason = r.newerUnfinished ? outcomeReasonTextId(r.newerReason) : 0)
        lines << tr_id(reason);
    lines << setAside;
    return lines.join(QLatin1Char('\n'));
}

QString updateOutcomeConfirmedLine(const QString& message)
{
    installUpdateOutcomeTexts();
    return QString(tr_id(kTextUpdateOutcomeConfirmed)).replace(QStringLiteral("%1"), message.simplified());
}
