/*
 * Holds the two messages for a rejected new password, each in four languages, and hands them to
 * the shared text table by their ids.
 */
#include "settings/PasswordTexts.h"

#include "startup/TextTable.h"
#include "startup/TextTableData.h"

namespace {

// clang-format off
const TextTableRow kPasswordTextRows[] = {
    {kTextPasswordTooLong, "密码过长，最多99字节\r\n(一个汉字占3字节)，请重新输入！",
     "Password is too long: at most 99 bytes\r\n(a Chinese character takes 3)!",
     "密碼過長，最多99位元組\r\n(一個漢字佔3位元組)，請重新輸入！",
     "パスワードが長すぎます\r\n(99バイトまで、漢字は3バイト)！"},
    {kTextPasswordHoldsNul, "密码含有空字符(NUL)，\r\n请重新输入！",
     "Password holds a NUL character, \r\n please input again!",
     "密碼含有空字元(NUL)，\r\n請重新輸入！", "パスワードにNUL文字があります。\r\n再入力してください！"},
};
// clang-format on

} // namespace

void installPasswordTexts()
{
    // The count is taken from the array itself, so a row added above is installed without a change
    // here.
    addTextRows(kPasswordTextRows, int(sizeof(kPasswordTextRows) / sizeof(kPasswordTextRows[0])));
}
