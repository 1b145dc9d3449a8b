/*
 * Supplies the operator texts of the detection cycle, such as board and input warnings, notes on
 * how an alarm was cleared, and hints about detections without regions. Each row pairs a text key
 * with the same message in Simplified Chinese, English, Traditional Chinese and Japanese, in that
 * order. A row has the %1 marker in all four languages or in none, so the code that fills it in
 * need not know the language; a changed or new row has to keep to this. The table is private to
 * this file and reaches the shared text table only through installCycleTexts.
 */
#include "mainwindow/CycleTexts.h"

#include "inspection/InspectionTexts.h"

#include "startup/TextTable.h"
#include "startup/TextTableData.h"

namespace {

// clang-format off
const TextTableRow kCycleTextRows[] = {
    {kTextBoardSilent,
     "警告：IO板无响应，\r\n检测已停止，\r\n请检查连接！",
     "Warning: the IO board does not answer,\r\ndetection stopped,\r\nplease check the connection!",
     "警告：IO板無回應，\r\n偵測已停止，\r\n請檢查連線！",
     "警告：IOボードが応答しません。\r\n検出を停止しました。\r\n接続を確認してください！"},
    {kTextClearedByDecision,
     "操作员解除报警：%1",
     "The operator cleared the alarm: %1",
     "操作員解除警報：%1",
     "オペレータが警報を解除：%1"},
    {kTextDecisionSkip,
     "相机%1不检测此模",
     "camera %1 not checked for this mold (Don't Detect)",
     "相機%1不偵測此模",
     "カメラ%1で今回のショットの検出をスキップ"},
    {kTextDecisionTemplate,
     "相机%1的报警图像已添加为模板（添加为模板）",
     "the alarm picture of camera %1 added as template (Add As Temp)",
     "相機%1的警報影像已新增為模板（新增為模板）",
     "カメラ%1の警報画像をテンプレートに追加（テンプレート追加）"},
    {kTextDecisionSeparator,
     "；",
     "; ",
     "；",
     "、"},
    {kTextEndSetAfterResampling,
     "操作员结束重新采样后的区域编辑（结束设置），检测继续",
     "The operator ended region editing after re-sampling (End Set): detection resumes",
     "操作員結束重新取樣後的區域編輯（結束設定），偵測繼續",
     "オペレータが再サンプリング後の領域編集を終了（設定終了）：検出を再開"},
    {kTextDecisionRegionsDeleted,
     "操作员在报警中删除了相机%1此检测的全部区域，该相机不再参与报警复检",
     "The operator deleted every region of camera %1 for this detection in the alarm: the camera leaves the alarm's check",
     "操作員在警報中刪除了相機%1此偵測的全部區域，該相機不再參與警報複檢",
     "オペレータが警報中にカメラ%1のこの検出の全領域を削除：このカメラは警報の再検出から外れます"},
    {kTextNoRegionsForStep,
     "检测%1：没有相机设有检测区域，\r\n此检测无结果，锁模保持。\r\n请绘制区域或关闭此检测！",
     "Detection %1: no camera has regions,\r\nno result, the clamp stays locked.\r\nDraw regions or switch\r\nthis detection off!",
     "偵測%1：沒有相機設有偵測區域，\r\n此偵測無結果，鎖模保持。\r\n請繪製區域或關閉此偵測！",
     "検出%1：領域のあるカメラなし、\r\n結果なし、型締めはロックのまま。\r\n領域を描くか、\r\n検出をオフにしてください！"},
    {kTextNoProductRegions,
     "检测%1：没有相机设有检测区域，\r\n此产品检测放行所有产品。\r\n请绘制区域或关闭此检测！",
     "Detection %1: no camera has regions,\r\nevery part passes this product check.\r\nDraw regions or switch\r\nthis detection off!",
     "偵測%1：沒有相機設有偵測區域，\r\n此產品偵測放行所有產品。\r\n請繪製區域或關閉此偵測！",
     "検出%1：領域のあるカメラなし、\r\nこの製品検出はすべて合格になります。\r\n領域を描くか、\r\n検出をオフにしてください！"},
    {kTextNoProductRegionsPulse,
     "检测%1：没有相机设有检测区域，\r\n此产品检测无结果，无OK脉冲。\r\n请绘制区域或关闭此检测！",
     "Detection %1: no camera has regions,\r\nno result of this product check,\r\nno OK pulse.\r\nDraw regions or switch\r\nthis detection off!",
     "偵測%1：沒有相機設有偵測區域，\r\n此產品偵測無結果，無OK脈衝。\r\n請繪製區域或關閉此偵測！",
     "検出%1：領域のあるカメラなし、\r\n製品検出の結果なし、OKパルスなし。\r\n領域を描くか、\r\n検出をオフにしてください！"},
    {kTextInputEdgeLost,
     "警告：输入%1的信号丢失\r\n（输入变化过多）。\r\n锁模保持，\r\n直至模具检测完成！",
     "Warning: a signal of input %1 was lost\r\n(too many input changes at once).\r\nThe clamp stays locked\r\nuntil the mold is checked!",
     "警告：輸入%1的訊號遺失\r\n（輸入變化過多）。\r\n鎖模保持，\r\n直至模具偵測完成！",
     "警告：入力%1の信号が失われました\r\n（入力の変化が多すぎます）。\r\n金型を検出するまで\r\n型締めはロックのままです！"},
    {kTextMonitorStopped,
     "警告：监控程序停顿了%1秒，\r\n期间机器动作未知。\r\n锁模保持，\r\n直至模具检测完成！",
     "Warning: the monitor stood still\r\nfor %1 s (machine state unknown).\r\nThe clamp stays locked\r\nuntil the mold is checked!",
     "警告：監控程式停頓了%1秒，\r\n期間機器動作未知。\r\n鎖模保持，\r\n直至模具偵測完成！",
     "警告：監視プログラムが%1秒停止\r\n（その間の機械の状態は不明）。\r\n金型を検出するまで\r\n型締めはロックのままです！"},
};
// clang-format on

} // namespace

// Until this has run, none of the rows above are in the shared text table, so it has to come
// before the first lookup of one of their keys.
void installCycleTexts()
{
    // The row count comes from the array itself, so a row added above is registered without a
    // change here. This works only while kCycleTextRows is a true array in this scope; through a
    // pointer the division would give a wrong count.
    addTextRows(kCycleTextRows, int(sizeof(kCycleTextRows) / sizeof(kCycleTextRows[0])));
    // The inspection texts are installed along with these, so one call at start-up covers both
    // sets.
    installInspectionTexts();
}
