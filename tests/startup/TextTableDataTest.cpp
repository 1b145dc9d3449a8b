// The texts themselves, over the real text data. Every suite here is named
// TextTableData*.

#include "startup/Globals.h"
#include "startup/TextTable.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

constexpr int kLastListedId = 616;

// Ids at or below 616 that the table leaves empty in every language.
bool isUnlistedRow(int id)
{
    return id == 153 || id == 321 || id == 322 || (id >= 530 && id <= 539) || id == 578;
}

// Placeholders "%1".."%9" of a text, as a set.
QSet<int> placeholders(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("%(\\d)"));
    QSet<int> out;
    auto it = re.globalMatch(text);
    while (it.hasNext())
        out.insert(it.next().captured(1).toInt());
    return out;
}

class TextTableDataTest : public ::testing::Test {
protected:
    void SetUp() override { fillTextTable(); }
};

} // namespace

using TextTableDataPlaceholders = TextTableDataTest;
using TextTableDataRows = TextTableDataTest;
using TextTableDataExamples = TextTableDataTest;

TEST_F(TextTableDataPlaceholders, EveryFilledColumnOfARowHasTheSamePlaceholders)
{
    int checked = 0;
    for (int id = 0; id < kTextRows; ++id) {
        int reference = -1;
        for (int lan = 0; lan < kLanguages; ++lan) {
            if (gaLanStr[id][lan].isEmpty())
                continue;
            if (reference < 0) {
                reference = lan;
                continue;
            }
            EXPECT_EQ(placeholders(gaLanStr[id][lan]), placeholders(gaLanStr[id][reference]))
                << "id " << id << ": column " << lan << " \"" << gaLanStr[id][lan].toStdString()
                << "\" against column " << reference << " \"" << gaLanStr[id][reference].toStdString() << "\"";
            ++checked;
        }
    }
    EXPECT_GT(checked, 3 * 580);
}

TEST_F(TextTableDataPlaceholders, OddRowsKeepTheirPlaceholders)
{
    // Six placeholders, %5 before %4.
    EXPECT_EQ(gaLanStr[218][1], QStringLiteral("camera %1 detection %2 %3  %5 / %4    %6"));
    for (int lan = 0; lan < kLanguages; ++lan)
        EXPECT_EQ(placeholders(gaLanStr[218][lan]), (QSet<int>{1, 2, 3, 4, 5, 6})) << "column " << lan;
    // "1%", not "%1".
    EXPECT_EQ(gaLanStr[286][1], QStringLiteral("Restore the parameter group to 1%"));
    for (int lan = 0; lan < kLanguages; ++lan) {
        EXPECT_FALSE(gaLanStr[286][lan].isEmpty()) << "column " << lan;
        EXPECT_TRUE(placeholders(gaLanStr[286][lan]).isEmpty()) << "column " << lan;
    }
}

TEST_F(TextTableDataRows, ListedRowsAreFilledAndAllOthersEmpty)
{
    const QSet<int> emptyEnglish{549, 552, 553, 555, 557, 561};
    for (int id = 0; id < kTextRows; ++id) {
        if (id == 320)
            continue;  // used by the USB update texts; either way is accepted here
        if (id > kLastListedId || isUnlistedRow(id)) {
            for (int lan = 0; lan < kLanguages; ++lan)
                EXPECT_TRUE(gaLanStr[id][lan].isEmpty()) << "id " << id << " column " << lan;
            continue;
        }
        EXPECT_FALSE(gaLanStr[id][0].isEmpty()) << "id " << id << " simplified Chinese";
        EXPECT_FALSE(gaLanStr[id][2].isEmpty()) << "id " << id << " traditional Chinese";
        EXPECT_EQ(gaLanStr[id][1].isEmpty(), emptyEnglish.contains(id)) << "id " << id << " English";
        EXPECT_EQ(gaLanStr[id][3].isEmpty(), id == 557) << "id " << id << " Japanese";
    }
}

TEST_F(TextTableDataExamples, FourLanguageRowsAreExact)
{
    struct Row { int id; const char* text[4]; };
    const Row rows[] = {
        {0, {"相机参数文件打开错误！", "Camera parameter file error!", "相機參數檔打開錯誤！",
             "カメラパラメータファイル\nのオープンエラー！"}},
        {1, {"区域参数文件错误，请还原\n参数组或联系供应商！",
             "Regional parameter file error, \r\n please restore the Parameter Group \r\n or contact the supplier!",
             "區域參數檔錯誤，請還原\n參數組或聯繫供應商！",
             "領域パラメータファイルが間違っています。\nパラメータグループを復元するか、ベンダーに連絡 \r\nしてください！"}},
        {16, {" 保    留 ", "Reserved", " 保    留 ", " 保    持"}},
        {121, {"确定", "Confirm", "確定", "確定"}},
        {122, {"是", "YES", "是", "はい"}},
        {123, {"否", "NO", "否", "いいえ"}},
        {317, {"简体中文", "English", "繁體中文", "日文"}},
        {357, {"密码错误，请重新输入！", "The password is wrong", "密碼錯誤，請重新輸入！",
               "パスワードが間違っています。\n再入力してください！"}},
        {370, {"松开手进入触摸屏校正...", "Release hand into TS calibration", "鬆開手進入觸控式螢幕校正...",
               "手を離してタッチパネル\n補正にに入ります.."}},
        {614, {"wifi名称:", "name:", "wifi名:", "名称"}},
        {616, {"确定要清零计数吗？", "Are you sure you want to clear\r\n the count", "確定要清零計數嗎？",
               "カウントをクリアしますか？"}},
    };
    for (const Row& r : rows) {
        for (int lan = 0; lan < kLanguages; ++lan)
            EXPECT_EQ(gaLanStr[r.id][lan], QString::fromUtf8(r.text[lan])) << "id " << r.id << " column " << lan;
    }
}

TEST_F(TextTableDataExamples, LanguageNamesDoNotFollowTheCurrentLanguage)
{
    const int saved = gLan;
    for (gLan = 0; gLan < kLanguages; ++gLan)
        EXPECT_EQ(tr_id(317), gaLanStr[317][gLan]);
    gLan = saved;
    EXPECT_EQ(gaLanStr[317][0], QString::fromUtf8("简体中文"));
    EXPECT_EQ(gaLanStr[317][3], QString::fromUtf8("日文"));
}
