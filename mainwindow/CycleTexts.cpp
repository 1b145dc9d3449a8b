#include "mainwindow/CycleTexts.h"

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
};
// clang-format on

} // namespace

void installCycleTexts()
{
    addTextRows(kCycleTextRows, int(sizeof(kCycleTextRows) / sizeof(kCycleTextRows[0])));
}
