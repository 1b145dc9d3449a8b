// The text table fill, on a small table of its own.

#include "tests/startup/ParamTestSupport.h"

#include "startup/FaceTexts.h"
#include "startup/Globals.h"
#include "startup/TextTable.h"
#include "startup/TextTableData.h"
#include "tests/support/ScopedValue.h"

// Runs fillTextTable over small row lists and over its default table, then reads the results back
// from the global gaLanStr, indexed by text id and then by language column. That array outlives
// each test, so every test does its own fill before it checks anything. The last test also goes
// through the faceTexts getters, which depend on gLan as well.
TEST(TextTable, FillsNamedRowsAndClearsEverythingElse)
{
    // Id 5 is in none of the rows below, so only clearing by the fill can empty it.
    gaLanStr[5][2] = QStringLiteral("left over");
    gaLanStr[2047][0] = QStringLiteral("left over");
    const TextTableRow rows[] = {
        {0, "相机", "Camera %1\r\n ok", "相機", "カメラ"},
        {7, nullptr, "only English", "", nullptr},
        {2047, "z", "e", "t", "j"},
    };
    fillTextTable(rows, 3);
    EXPECT_EQ(gaLanStr[0][0], QString::fromUtf8("相机"));
    EXPECT_EQ(gaLanStr[0][1], QStringLiteral("Camera %1\r\n ok"));
    EXPECT_EQ(gaLanStr[0][2], QString::fromUtf8("相機"));
    EXPECT_EQ(gaLanStr[0][3], QString::fromUtf8("カメラ"));
    EXPECT_EQ(gaLanStr[7][1], QStringLiteral("only English"));
    // A null column and an empty string both end up as an empty text.
    for (int lan : {0, 2, 3})
        EXPECT_TRUE(gaLanStr[7][lan].isEmpty());
    EXPECT_EQ(gaLanStr[2047][3], QStringLiteral("j"));
    EXPECT_TRUE(gaLanStr[5][2].isEmpty());
    int filled = 0;
    for (const auto& row : gaLanStr) {
        for (const QString& s : row)
            filled += s.isEmpty() ? 0 : 1;
    }
    // Rows 0 and 2047 give four texts each and row 7 gives one, so a total of 9 proves no other
    // slot kept text.
    EXPECT_EQ(filled, 4 + 1 + 4);
}

TEST(TextTable, BadIdsAreSkippedAndDuplicatesLogged)
{
    // -1 and 2048 lie just outside the accepted ids 0 to 2047; of the two rows with id 3, the
    // later one wins.
    const TextTableRow rows[] = {
        {-1, "a", "a", "a", "a"},
        {2048, "b", "b", "b", "b"},
        {3, "first", "first", "first", "first"},
        {3, "second", "second", "second", "second"},
    };
    MessageCapture log;
    fillTextTable(rows, 4);
    EXPECT_EQ(gaLanStr[3][1], QStringLiteral("second"));
    EXPECT_TRUE(log.contains(QStringLiteral("2048")));
    EXPECT_TRUE(log.contains(QStringLiteral("-1")));
    EXPECT_TRUE(log.contains(QStringLiteral("twice")));
}

// The face login texts come with the table, in every language, the simplified
// Chinese column keeping the original texts; a table filled without them gets
// them when one is first asked for.
TEST(TextTable, FaceTextsInEveryLanguage)
{
    fillTextTable();
    for (int id = faceTexts::kTitle; id <= faceTexts::kLast; ++id) {
        for (int lan = 0; lan < kLanguages; ++lan)
            EXPECT_FALSE(gaLanStr[id][lan].isEmpty()) << "text " << id << " language " << lan;
    }
    EXPECT_EQ(gaLanStr[faceTexts::kVerifyFirst][0], QString::fromUtf8("人脸验证未通过，请验证人脸"));
    EXPECT_EQ(gaLanStr[faceTexts::kLimitReached][1].count(QStringLiteral("%1")), 1);

    const TextTableRow common[] = {{1, "一", "one", "一", "一"}};
    fillTextTable(common, 1);
    // Must be checked before title() is called, since that call brings the texts back.
    EXPECT_TRUE(gaLanStr[faceTexts::kTitle][1].isEmpty());
    ScopedValue<int> lan(gLan, 1);
    EXPECT_EQ(faceTexts::title(), QStringLiteral("Face recognition"));
    EXPECT_EQ(faceTexts::askDelete().arg(3), QStringLiteral("Delete face 3?"));
}
