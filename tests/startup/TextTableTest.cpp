// The text table fill, on a small table of its own.

#include "tests/startup/ParamTestSupport.h"

#include "startup/Globals.h"
#include "startup/TextTable.h"
#include "startup/TextTableData.h"

TEST(TextTable, FillsNamedRowsAndClearsEverythingElse)
{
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
    for (int lan : {0, 2, 3})
        EXPECT_TRUE(gaLanStr[7][lan].isEmpty());
    EXPECT_EQ(gaLanStr[2047][3], QStringLiteral("j"));
    EXPECT_TRUE(gaLanStr[5][2].isEmpty());
    int filled = 0;
    for (const auto& row : gaLanStr) {
        for (const QString& s : row)
            filled += s.isEmpty() ? 0 : 1;
    }
    EXPECT_EQ(filled, 4 + 1 + 4);
}

TEST(TextTable, BadIdsAreSkippedAndDuplicatesLogged)
{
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
