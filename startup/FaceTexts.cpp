/*
 * Keeps the face-login wordings as constant rows: an id, then its simplified Chinese, English,
 * traditional Chinese and Japanese text, the column order of gaLanStr. A lookup tests whether the
 * shared table has the row, adds the rows if not, then reads the cell of the current language, so
 * callers need no set-up call first.
 */
#include "startup/FaceTexts.h"

#include "startup/Globals.h"
#include "startup/TextTable.h"
#include "startup/TextTableData.h"

namespace faceTexts {
namespace {

// clang-format off
const TextTableRow kRows[] = {
    {kTitle, "人脸识别", "Face recognition", "人臉識別", "顔認証"},
    {kNoFace, "未找到人脸", "No face found", "未找到人臉", "顔が見つかりません"},
    {kNotEnrolled, "人脸未注册", "Face not enrolled", "人臉未註冊", "未登録の顔です"},
    {kSuccess, "成功", "Verified", "成功", "成功"},
    {kAlreadyEnrolled, "人脸已注册", "Face already enrolled", "人臉已註冊", "登録済みの顔です"},
    {kEnrolled, "注册成功", "Enrolled", "註冊成功", "登録しました"},
    {kEnrolFailed, "注册失败", "Enrolment failed", "註冊失敗", "登録できませんでした"},
    {kAskEnrol, "检测到人脸是否进行注册", "A face was found. Enrol it?", "偵測到人臉是否進行註冊",
     "顔を検出しました。登録しますか?"},
    {kModelUnavailable, "人脸模型不可用，请使用密码", "Face models unavailable, use the password",
     "人臉模型不可用，請使用密碼", "顔モデルを使用できません。パスワードを使用してください"},
    {kRecognise, "识别", "Recognise", "識別", "認証"},
    {kEnrol, "注册", "Enrol", "註冊", "登録"},
    {kRemove, "删除", "Delete", "刪除", "削除"},
    {kClear, "清空", "Clear all", "清空", "全削除"},
    {kClose, "关闭", "Close", "關閉", "閉じる"},
    {kUsePassword, "启用密码", "Use password", "啟用密碼", "パスワード"},
    {kCancel, "取消", "Cancel", "取消", "キャンセル"},
    {kLimitReached, "人脸注册已达上限%1人无法注册", "%1 faces are enrolled, the most there may be",
     "人臉註冊已達上限%1人無法註冊", "登録できる顔は%1人までです"},
    {kNoneEnrolled, "暂无注册人脸", "No face is enrolled", "暫無註冊人臉", "登録された顔はありません"},
    {kDeleted, "删除成功", "Deleted", "刪除成功", "削除しました"},
    {kAskClear, "确定清空人脸库", "Delete every enrolled face?", "確定清空人臉庫", "登録された顔をすべて削除しますか?"},
    {kCleared, "清空成功", "Every face deleted", "清空成功", "すべて削除しました"},
    {kClearFailed, "清空失败", "The faces could not be deleted", "清空失敗", "削除できませんでした"},
    {kFaceItem, "  人脸%1", "  Face %1", "  人臉%1", "  顔%1"},
    {kAskDelete, "确定删除人脸%1", "Delete face %1?", "確定刪除人臉%1", "顔%1を削除しますか?"},
    {kDeleteTitle, "人脸删除", "Delete a face", "人臉刪除", "顔の削除"},
    {kNoCamera, "未找到摄像头", "No face camera found", "未找到攝影機", "カメラが見つかりません"},
    {kVerifyFirst, "人脸验证未通过，请验证人脸", "No face verified, please verify your face",
     "人臉驗證未通過，請驗證人臉", "顔認証が済んでいません。顔を認証してください"},
    {kVerifyButton, "验证人脸", "Verify face", "驗證人臉", "顔認証"},
    {kLogOut, "注销", "Log out", "登出", "ログアウト"},
    {kEnableFaceLogin, "启用人脸识别", "Face login", "啟用人臉識別", "顔認証ログイン"},
    {kEnrolNoSpace, "磁盘空间不足，注册失败", "Enrolment failed: the disk is full", "磁碟空間不足，註冊失敗",
     "ディスクがいっぱいのため登録できませんでした"},
    {kDeleteFailed, "删除失败", "The face could not be deleted", "刪除失敗", "削除できませんでした"},
};
// clang-format on

} // namespace

void install()
{
    // The count comes from the array itself, so a row added to kRows is passed on too.
    addTextRows(kRows, int(sizeof(kRows) / sizeof(kRows[0])));
}

QString text(Id id)
{
    // Column 0 stands for the whole row: each row of kRows has a simplified Chinese text, so an
    // empty cell there means the row is not in the table, whatever gLan is.
    if (gaLanStr[id][0].isEmpty())
        install();
    // With gLan 1, kNoFace (682) reads gaLanStr[682][1], "No face found". The caller gets a copy
    // that does not follow a later change of gLan, and a %1 in it is still to be filled.
    return tr_id(id);
}

} // namespace faceTexts
