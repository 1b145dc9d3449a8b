#include "inspection/InspectionTexts.h"

#include "startup/TextTable.h"
#include "startup/TextTableData.h"

namespace {

// clang-format off
const TextTableRow kInspectionTextRows[] = {
    {kTextNotInspected,
     "未检测",
     "not inspected",
     "未偵測",
     "未検査"},
    {kTextRegionsUnreadable,
     "相机%1的区域参数无法读取，\r\n合模已禁止，\r\n请重新绘制并保存区域！",
     "Regions of camera %1 unreadable,\r\nclosing is blocked,\r\nplease draw and save them again!",
     "相機%1的區域參數無法讀取，\r\n合模已禁止，\r\n請重新繪製並儲存區域！",
     "カメラ%1の領域を読み込めません。\r\n型締めを禁止しました。\r\n領域を描き直して保存してください！"},
    {kTextRegionsNotSaved,
     "相机%1的区域参数无法保存，\r\n绘制内容已保留，请再试一次！",
     "The regions of camera %1\r\ncould not be saved; the drawing\r\nis kept, please try again!",
     "相機%1的區域參數無法儲存，\r\n繪製內容已保留，請再試一次！",
     "カメラ%1の領域を保存できません。\r\n描画は保持されます。\r\nもう一度お試しください！"},
};
// clang-format on

} // namespace

void installInspectionTexts()
{
    addTextRows(kInspectionTextRows, int(sizeof(kInspectionTextRows) / sizeof(kInspectionTextRows[0])));
}
