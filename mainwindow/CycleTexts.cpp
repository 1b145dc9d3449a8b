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
    {kTextClearedNoCheck,
     "操作员解除报警：所有相机不检测此模",
     "The operator cleared the alarm: no camera checks this mold",
     "操作員解除警報：所有相機不偵測此模",
     "オペレータが警報を解除：この金型はどのカメラも検出しません"},
    {kTextClearedTemplates,
     "操作员解除报警：报警图像已添加为模板",
     "The operator cleared the alarm: the alarm pictures were added as templates",
     "操作員解除警報：警報影像已加入為模板",
     "オペレータが警報を解除：警報画像をテンプレートに追加しました"},
};
// clang-format on

} // namespace

void installCycleTexts()
{
    addTextRows(kCycleTextRows, int(sizeof(kCycleTextRows) / sizeof(kCycleTextRows[0])));
    installInspectionTexts();
}
