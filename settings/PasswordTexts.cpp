#include "settings/PasswordTexts.h"

#include "startup/TextTable.h"
#include "startup/TextTableData.h"

namespace {

// clang-format off
const TextTableRow kPasswordTextRows[] = {
    {kTextPasswordTooLong, "密码过长(最多99字节，一个汉字占3字节)，\r\n请重新输入！",
     "Password is too long, \r\n at most 99 bytes (a Chinese character takes 3)!",
     "密碼過長(最多99位元組，一個漢字佔3位元組)，\r\n請重新輸入！",
     "パスワードが長すぎます(99バイトまで、漢字は1文字3バイト)。\r\n再入力してください！"},
    {kTextPasswordHoldsNul, "密码含有空字符(NUL)，\r\n请重新输入！",
     "Password holds a NUL character, \r\n please input again!",
     "密碼含有空字元(NUL)，\r\n請重新輸入！", "パスワードにNUL文字が含まれています。\r\n再入力してください！"},
};
// clang-format on

} // namespace

void installPasswordTexts()
{
    addTextRows(kPasswordTextRows, int(sizeof(kPasswordTextRows) / sizeof(kPasswordTextRows[0])));
}
