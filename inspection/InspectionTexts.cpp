/*
 * Holds the inspection messages in four languages and hands them to the shared text table in a
 * single call. Each row starts with its text number, followed by simplified Chinese, English,
 * traditional Chinese and Japanese; this order must be the same in every row. A %1 stands for the
 * camera and has to stay in each translation of its row.
 */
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
    {kTextTemplatesDamaged,
     "相机%1的模板图片已损坏，\r\n合模已禁止，\r\n请重新采样！",
     "Template pictures of camera %1\r\nare damaged, closing is blocked,\r\nplease resample!",
     "相機%1的模板圖片已損壞，\r\n合模已禁止，\r\n請重新取樣！",
     "カメラ%1のテンプレート画像が\r\n壊れています。型締め禁止。\r\n再サンプリングしてください！"},
    {kTextPictureNotSaved,
     "相机%1的图片无法保存\r\n（磁盘已满或不可写），\r\n已保留原图片！",
     "A picture of camera %1\r\ncould not be saved (disk full\r\nor not writable); the old one is kept!",
     "相機%1的圖片無法儲存\r\n（磁碟已滿或不可寫入），\r\n已保留原圖片！",
     "カメラ%1の画像を保存できません\r\n（ディスク満杯か書込不可）。\r\n元の画像を保持します！"},
};
// clang-format on

} // namespace

void installInspectionTexts()
{
    // The row count comes from the array's size, so a new row is installed without changing this
    // call.
    addTextRows(kInspectionTextRows, int(sizeof(kInspectionTextRows) / sizeof(kInspectionTextRows[0])));
}
