#include "settings/PasswordTexts.h"

#include "startup/TextTable.h"
#include "startup/TextTableData.h"

namespace {

// clang-format off
const TextTableRow kPasswordTextRows[] = {
    {kTextPasswordTooLong, "密码过长(最多99个字符)，\r\n请重新输入！",
     "Password is too long, \r\n at most 99 characters!",
     "密碼過長(最多99個字元)，\r\n請重新輸入！", "パスワードが長すぎます(99文字まで)。\r\n再入力してください！"},
};
// clang-format on

} // namespace

void installPasswordTexts()
{
    addTextRows(kPasswordTextRows, int(sizeof(kPasswordTextRows) / sizeof(kPasswordTextRows[0])));
}
