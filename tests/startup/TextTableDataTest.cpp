// Checks over the rows of the text table: which ids exist, which columns are
// filled, and that every translation keeps the placeholders and line breaks
// of its English text so that QString::arg and the screen layout behave the
// same in every language.

#include "startup/TextTableData.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

enum Lang { Zh = 0, En = 1, Tw = 2, Ja = 3 };
const char* const kLangName[4] = {"zh", "en", "tw", "ja"};

const char* column(const TextTableRow& row, int lang)
{
    switch (lang) {
    case Zh: return row.zh;
    case En: return row.en;
    case Tw: return row.tw;
    default: return row.ja;
    }
}

std::string text(const TextTableRow& row, int lang)
{
    const char* s = column(row, lang);
    return s ? std::string(s) : std::string();
}

const TextTableRow* findRow(int id)
{
    const TextTableRow* end = kTextTableRows + kTextTableRowCount;
    const TextTableRow* it = std::find_if(kTextTableRows, end, [id](const TextTableRow& r) { return r.id == id; });
    return it == end ? nullptr : it;
}

std::set<std::string> placeholders(const std::string& s)
{
    static const std::regex re("%[1-9]");
    std::set<std::string> out;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
        out.insert(it->str());
    return out;
}

std::string join(const std::set<std::string>& set)
{
    std::string out;
    for (const std::string& s : set)
        out += s + " ";
    return out;
}

int countOf(const std::string& s, const std::string& what)
{
    int n = 0;
    for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + what.size()))
        ++n;
    return n;
}

// Line breaks as (CR LF count, bare LF count).
std::pair<int, int> lineBreaks(const std::string& s)
{
    const int crlf = countOf(s, "\r\n");
    return {crlf, countOf(s, "\n") - crlf};
}

// Ids that are not filled in any language.
const std::set<int> kUnlistedIds = {153, 321, 322, 530, 531, 532, 533, 534, 535, 536, 537, 538, 539, 578};

// Columns left empty on purpose.
const std::set<std::pair<int, int>> kEmptyOnPurpose = {
    {549, En}, {552, En}, {553, En}, {555, En}, {557, En}, {557, Ja}, {561, En},
};

// The rows whose four columns are fixed text, copied as they stand.
const TextTableRow kFixedRows[] = {
    {0, "相机参数文件打开错误！", "Camera parameter file error!", "相機參數檔打開錯誤！",
     "カメラパラメータファイル\nのオープンエラー！"},
    {1, "区域参数文件错误，请还原\n参数组或联系供应商！",
     "Regional parameter file error, \r\n please restore the Parameter Group \r\n or contact the supplier!",
     "區域參數檔錯誤，請還原\n參數組或聯繫供應商！",
     "領域パラメータファイルが間違っています。\nパラメータグループを復元するか、ベンダーに連絡 \r\nしてください！"},
    {16, " 保    留 ", "Reserved", " 保    留 ", " 保    持"},
    {121, "确定", "Confirm", "確定", "確定"},
    {122, "是", "YES", "是", "はい"},
    {123, "否", "NO", "否", "いいえ"},
    {317, "简体中文", "English", "繁體中文", "日文"},
    {357, "密码错误，请重新输入！", "The password is wrong", "密碼錯誤，請重新輸入！",
     "パスワードが間違っています。\n再入力してください！"},
    {370, "松开手进入触摸屏校正...", "Release hand into TS calibration", "鬆開手進入觸控式螢幕校正...",
     "手を離してタッチパネル\n補正にに入ります.."},
    {614, "wifi名称:", "name:", "wifi名:", "名称"},
    {616, "确定要清零计数吗？", "Are you sure you want to clear\r\n the count", "確定要清零計數嗎？",
     "カウントをクリアしますか？"},
};

bool isFixedRow(int id)
{
    return std::any_of(std::begin(kFixedRows), std::end(kFixedRows), [id](const TextTableRow& r) { return r.id == id; });
}

// The column a translation is compared with: English, or simplified Chinese
// where the English text is empty.
std::string reference(const TextTableRow& row)
{
    const std::string en = text(row, En);
    return en.empty() ? text(row, Zh) : en;
}

} // namespace

TEST(TextTableData, IdsAscendingUniqueAndComplete)
{
    ASSERT_GT(kTextTableRowCount, 0);
    for (int i = 0; i < kTextTableRowCount; ++i) {
        const int id = kTextTableRows[i].id;
        EXPECT_GE(id, 0);
        EXPECT_LE(id, 616);
        if (i > 0) {
            EXPECT_LT(kTextTableRows[i - 1].id, id) << "row " << i << " out of order or repeated";
        }
    }
    // Every id from 0 to 616 is present except the unlisted ones, which
    // must not appear with any text.
    for (int id = 0; id <= 616; ++id) {
        const TextTableRow* row = findRow(id);
        if (kUnlistedIds.count(id)) {
            for (int lang = 0; row && lang < 4; ++lang) {
                EXPECT_TRUE(text(*row, lang).empty()) << "id " << id << " " << kLangName[lang];
            }
        } else {
            EXPECT_NE(row, nullptr) << "id " << id << " missing";
        }
    }
    EXPECT_EQ(kTextTableRowCount, 617 - int(kUnlistedIds.size()));
}

TEST(TextTableData, EveryFilledRowHasFourColumnsOfValidUtf8)
{
    for (int i = 0; i < kTextTableRowCount; ++i) {
        const TextTableRow& row = kTextTableRows[i];
        for (int lang = 0; lang < 4; ++lang) {
            const std::string s = text(row, lang);
            const bool emptyOnPurpose = kEmptyOnPurpose.count({row.id, lang}) > 0;
            if (emptyOnPurpose) {
                EXPECT_TRUE(s.empty()) << "id " << row.id << " " << kLangName[lang] << " should be empty";
                continue;
            }
            EXPECT_FALSE(s.empty()) << "id " << row.id << " " << kLangName[lang] << " is empty";
            EXPECT_EQ(QString::fromUtf8(s.c_str()).toUtf8().toStdString(), s)
                << "id " << row.id << " " << kLangName[lang] << " is not valid UTF-8";
        }
    }
}

TEST(TextTableData, PlaceholdersMatchEnglishInEveryColumn)
{
    // The English text of 286 is given with "1%" where the other languages
    // name the restored group with "%1".
    const std::map<int, std::set<std::string>> expectedOverride = {{286, {"%1"}}};

    for (int i = 0; i < kTextTableRowCount; ++i) {
        const TextTableRow& row = kTextTableRows[i];
        const auto over = expectedOverride.find(row.id);
        const std::set<std::string> expected =
            over != expectedOverride.end() ? over->second : placeholders(reference(row));
        for (int lang : {Zh, Tw, Ja}) {
            const std::string s = text(row, lang);
            if (s.empty())
                continue;
            EXPECT_EQ(join(placeholders(s)), join(expected))
                << "id " << row.id << " " << kLangName[lang] << ": " << s;
        }
    }
    ASSERT_NE(findRow(286), nullptr);
    EXPECT_TRUE(placeholders(text(*findRow(286), En)).empty());
    // The operation record line names the group that was restored.
    for (int lang : {Zh, Tw, Ja}) {
        const QString line = QString::fromUtf8(column(*findRow(286), lang)).arg(QStringLiteral("MouldA-7"));
        EXPECT_TRUE(line.contains(QStringLiteral("MouldA-7"))) << kLangName[lang] << ": " << line.toStdString();
    }
    ASSERT_NE(findRow(218), nullptr);
    EXPECT_EQ(join(placeholders(text(*findRow(218), Ja))), "%1 %2 %3 %4 %5 %6 ");
}

// Translations that break a line the English keeps whole, because the line
// would not fit its button or box in that language.
const std::set<int> kBrokenToFit = {48, 52, 63, 135, 137, 171, 172, 212, 248, 361, 371, 526, 551, 559, 560};

TEST(TextTableData, LineBreaksMatchEnglish)
{
    for (int i = 0; i < kTextTableRowCount; ++i) {
        const TextTableRow& row = kTextTableRows[i];
        if (isFixedRow(row.id) || kBrokenToFit.count(row.id))
            continue; // fixed texts break their lines their own way
        const auto expected = lineBreaks(reference(row));
        for (int lang : {Zh, Tw, Ja}) {
            const std::string s = text(row, lang);
            if (s.empty())
                continue;
            const auto got = lineBreaks(s);
            EXPECT_EQ(got.first, expected.first) << "id " << row.id << " " << kLangName[lang] << " CR LF count";
            EXPECT_EQ(got.second, expected.second) << "id " << row.id << " " << kLangName[lang] << " LF count";
        }
    }
}

TEST(TextTableData, NumbersOfTheEnglishTextAppearInEveryTranslation)
{
    // Numbers such as the 20 vertices of a polygon or an output's number are
    // part of what a text says. Text 286 writes its placeholder "1%" by
    // mistake; its translations leave that out.
    const std::set<int> exceptions = {286};
    const auto numbers = [](const std::string& s) {
        static const std::regex placeholder("%[1-9]");
        static const std::regex number("[0-9]+");
        const std::string plain = std::regex_replace(s, placeholder, " ");
        std::set<std::string> out;
        for (auto it = std::sregex_iterator(plain.begin(), plain.end(), number); it != std::sregex_iterator(); ++it)
            out.insert(it->str());
        return out;
    };
    for (int i = 0; i < kTextTableRowCount; ++i) {
        const TextTableRow& row = kTextTableRows[i];
        if (exceptions.count(row.id))
            continue;
        const std::set<std::string> english = numbers(text(row, En));
        for (int lang : {Zh, Tw, Ja}) {
            const std::string s = text(row, lang);
            if (s.empty())
                continue;
            const std::set<std::string> got = numbers(s);
            for (const std::string& n : english)
                EXPECT_TRUE(got.count(n)) << "id " << row.id << " " << kLangName[lang] << " lacks " << n << ": " << s;
        }
    }
}

TEST(TextTableData, FixedRowsMatchExactly)
{
    for (const TextTableRow& want : kFixedRows) {
        const TextTableRow* row = findRow(want.id);
        ASSERT_NE(row, nullptr) << "id " << want.id;
        for (int lang = 0; lang < 4; ++lang)
            EXPECT_STREQ(column(*row, lang), column(want, lang)) << "id " << want.id << " " << kLangName[lang];
    }
}

TEST(TextTableData, OddTextsKeptAsTheyStand)
{
    struct Case {
        int id;
        int lang;
        const char* text;
    };
    const Case cases[] = {
        {286, En, "Restore the parameter group to 1%"},
        {527, En, "Are you sure you want to \r\n re年store the default settings"},
        {218, En, "camera %1 detection %2 %3  %5 / %4    %6"},
        {345, En, "delay” setting"},
        {86, En, "，Changing the maximum gradation from %1 to %2"},
        {458, En, "calibrate \n touch screen"},
        {557, Zh, "参数组:"},
        {554, Zh, "启用结果统计"},
        {320, En, "There is not U disk, whether to \r\n insert one then try again?"},
    };
    for (const Case& c : cases) {
        const TextTableRow* row = findRow(c.id);
        ASSERT_NE(row, nullptr) << "id " << c.id;
        EXPECT_STREQ(column(*row, c.lang), c.text) << "id " << c.id << " " << kLangName[c.lang];
    }
}

TEST(TextTableData, Row320AskedByTheUsbScreensInAllLanguages)
{
    const TextTableRow* row = findRow(320);
    ASSERT_NE(row, nullptr);
    for (int lang = 0; lang < 4; ++lang) {
        const std::string s = text(*row, lang);
        EXPECT_FALSE(s.empty()) << kLangName[lang];
        EXPECT_EQ(countOf(s, "\r\n"), 1) << kLangName[lang];
    }
}

// On YES the current shot is not checked: the alarm is cleared and the clamp
// is released. The questions must say exactly that in every language.
TEST(TextTableData, SafetyQuestionsSayWhatYesDoes)
{
    struct Case {
        int id;
        int lang;
        const char* text;
    };
    const Case cases[] = {
        {102, Zh, "确定所有相机\r\n不检测此模？"},
        {102, Tw, "確定所有相機\r\n不偵測此模？"},
        {102, Ja, "全カメラで今回のショットの\r\n検出をスキップしますか？"},
        {105, Zh, "确定相机%1\r\n不检测此模？"},
        {105, Tw, "確定相機%1\r\n不偵測此模？"},
        {105, Ja, "カメラ%1で今回のショットの\r\n検出をスキップしますか？"},
        // The check box that keeps the clamp prohibited while detection is stopped.
        {179, Zh, "停止检测时禁止合模"},
        {179, Tw, "停止偵測時禁止合模"},
        {179, Ja, "検出停止時は型締め禁止"},
        // The check box that lets the temperature alarm control the clamp.
        {555, Zh, "温度报警控制合模"},
        {555, Tw, "溫度警報控制合模"},
        {555, Ja, "温度アラームで型締め制御"},
    };
    for (const Case& c : cases) {
        const TextTableRow* row = findRow(c.id);
        ASSERT_NE(row, nullptr) << "id " << c.id;
        EXPECT_STREQ(column(*row, c.lang), c.text) << "id " << c.id << " " << kLangName[c.lang];
    }
    // The record lines of the same action use the same words as the questions.
    for (int id : {103, 106}) {
        ASSERT_NE(findRow(id), nullptr);
        EXPECT_NE(text(*findRow(id), Ja).find("検出をスキップ"), std::string::npos) << "id " << id;
    }
}
