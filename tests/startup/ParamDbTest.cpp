// Saving and loading the parameter record through PARAM.db, SN.db,
// sysadd.txt and name.txt.

#include "tests/startup/ParamTestSupport.h"

#include "startup/DefaultDatabases.h"
#include "startup/Globals.h"
#include "startup/WizardParaRows.h"
#include "tests/support/FifoRescue.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <climits>
#include <cstring>

#include <sys/stat.h>

// For each of modes 0 to 2 and seeds 1, 2 and 5, one record goes through SaveDatatoFile, the raw
// rows in PARAM.db and LoadDatafromFile. Checking the rows between the two calls keeps a matching
// pair of errors in save and load from cancelling out.
TEST_F(ParamDbTest, WholeRecordRoundTripsByteForByte)
{
    for (int mode = 0; mode <= 2; ++mode) {
        for (int seed : {1, 2, 5}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " seed " << seed);
            const WizardPara saved = sampleRecord(seed, mode);
            // The language is not part of WizardPara but lives in the global gLan, so it is noted
            // here, after sampleRecord and before the reset below.
            const int lan = gLan;
            // The save runs on a copy, so that saved stays the fixed reference for both the row
            // texts and the byte comparison.
            WizardPara writer = saved;
            ASSERT_TRUE(writer.SaveDatatoFile());
            EXPECT_EQ(readRows(param()), rowTextsOf(saved));

            // Clearing gLan first means that the value found after the load can only have come
            // from the stored row, not from the save before it.
            gLan = 0;
            WizardPara back;
            ASSERT_TRUE(back.LoadDatafromFile());
            // memcmp covers the whole object, including bytes that no accessor reaches, so a load
            // has to leave even unused bytes as sampleRecord set them. A new field that is not
            // stored would show up here.
            EXPECT_EQ(std::memcmp(&back, &saved, sizeof(WizardPara)), 0);
            EXPECT_EQ(gLan, lan);
            // The load also derives gDNum from the mode: 2 for mode 0, 4 for modes 1 and 2.
            EXPECT_EQ(gDNum, mode == 0 ? 2 : 4);
        }
    }
}

// Starts from a loaded record and changes a few parameters, each of which shows up at a known
// position of a row text. Reserved positions all write parameter 181, which is why its -7 appears
// 19 times in system12 and twice in numFailDetect.
TEST_F(ParamDbTest, RowTextsAreBlankSeparatedWithSignsAndReservedFromScratchSlot)
{
    WizardPara w = loaded();
    // The whole trigInDelay row is cleared first, so that its expected text depends only on the
    // value set in parameter 56.
    for (int n = 56; n <= 63; ++n)
        w.p(n) = 0;
    w.p(56) = 15;
    w.p(119) = -1;
    w.p(181) = -7;
    w.p(171) = 2;   // the chosen mode is written, not the mode in force
    w.p(170) = 0;
    ASSERT_TRUE(w.SaveDatatoFile());
    EXPECT_EQ(row(QStringLiteral("trigInDelay")), QStringLiteral("15 0 0 0 0 0 0 0"));
    // section counts from 0, so index 3 is the fourth number of system2, which holds parameter
    // 119.
    EXPECT_EQ(row(QStringLiteral("system2")).section(QLatin1Char(' '), 3, 3), QStringLiteral("-1"));
    EXPECT_EQ(row(QStringLiteral("system12")), QStringLiteral("0") + QStringLiteral(" -7").repeated(19));
    EXPECT_EQ(row(QStringLiteral("numFailDetect")), QStringLiteral("2 0 -7 0 -7 0 0 0"));

    // -1 reads back as -1 and is then repaired: parameter 119 has the range 0..10000.
    EXPECT_EQ(loaded().p(119), 0);
}

TEST_F(ParamDbTest, EveryParameterSitsAtItsStoredPosition)
{
    // Each stored parameter N holds the value N, the reserved positions (the
    // scratch parameter 181) hold -181 and the language is 2, so every row
    // text spells out which parameter each position carries. Existing
    // PARAM.db files rely on this layout.
    WizardPara w;
    for (int n = 0; n <= WizardPara::kLastSlot; ++n) {
        // isIntSlot leaves out the slots that cannot be reached as a number through p(), so the
        // loop may run over the full slot range.
        if (WizardPara::isIntSlot(n))
            w.p(n) = n;
    }
    // This and the next line must follow the loop, which has just given 181 and 170 their own
    // numbers. With 170 at 0, a save that wrote it in place of 171 would put 0 at the start of
    // numFailDetect.
    w.p(181) = -181;
    w.p(170) = 0;  // the mode in force is not stored; the chosen one (171) is
    ASSERT_TRUE(w.setPasswordText(QStringLiteral("pw")));
    gLan = 2;
    // Builds the text of consecutive parameters, for example seq(56, 8) gives "56 57 58 59 60 61
    // 62 63".
    const auto seq = [](int first, int count) {
        QStringList v;
        for (int n = first; n < first + count; ++n)
            v << QString::number(n);
        return v.join(QLatin1Char(' '));
    };
    // The leading blank belongs to the text, so r can be appended straight after a number and
    // repeated without a join.
    const QString r = QStringLiteral(" -181");
    const QMap<QString, QString> expected{
        {"trigInDelay", seq(56, 8)},
        {"exposeTime", "0 1 2 3"},
        {"sharp", "16 17 18 19"},
        {"contrast", "24 25 26 27"},
        {"adjustPlus", "8 9 10 11"},
        {"numFailDetect", "171 172 -181 174 -181 175 176 179"},
        {"numAllDetect", seq(32, 8)},
        {"isPswUsed", "114"},
        {"password", "pw"},
        {"system1", "101 116 110 112 111 173 126 120" + r},
        {"system2", "113 118 165 119 127 128 134 136 133 141 142 -181 2 153 154 121 122 129"},
        {"system3", "135 144 123 145 146 147 148 149 124 151 150"},
        {"system4", "115 131 132"},
        {"system5", "4 5 12 13 20 21 28 29 138 180 139 274 140"},
        {"system6", "6 7 14 15 22 23 30 31 130 152 158 143 169"},
        {"system7", "161 162 163 166 92 93 94 164 95 168 155 207 156 -181 96 97 98 99 100 177"},
        {"system8", "208 " + seq(217, 16) + " 137 157 159"},
        {"system9", seq(209, 8) + r + " 178 " + seq(40, 8) + " 308 167"},
        {"system10", seq(242, 16) + " 48 49 50 51"},
        {"system11", seq(275, 8) + " " + seq(291, 8) + " 52 53 54 55"},
        {"system12", "160" + r.repeated(19)},
    };
    ASSERT_TRUE(w.SaveDatatoFile());
    // Comparing the complete maps also catches a row too many or too few, not just a wrong text in
    // one of the 21 rows.
    EXPECT_EQ(readRows(param()), expected);

    // Read back row by row (without the repairs of a load): each position
    // lands in the parameter it names.
    WizardPara back;
    // gLan still holds 2 from the save half, so it is cleared to show that parsing system2 sets it
    // again.
    gLan = 0;
    // QMap iterates in key order, which puts system10 before system2 and is not the order of a
    // load. That does not matter here, because every reserved position holds the same -181.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const ParamRows::Row* row = ParamRows::find(it.key());
        ASSERT_NE(row, nullptr) << it.key().toStdString();
        // The password is free text and not a list of numbers, so it goes through readPassword and
        // must not reach parseRow.
        if (row->isPassword())
            EXPECT_TRUE(ParamRows::readPassword(back, it.value()));
        else
            EXPECT_TRUE(ParamRows::parseRow(back, *row, it.value())) << it.key().toStdString();
    }
    EXPECT_EQ(gLan, 2);
    EXPECT_EQ(back.p(181), -181);
    EXPECT_EQ(back.p(170), 171);  // position 1 of numFailDetect is read into the mode in force
    EXPECT_EQ(back.passwordText(), QStringLiteral("pw"));
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (it.key() == QLatin1String("password"))
            continue;
        // Each number in the expected text is also the parameter it belongs to, so the text serves
        // as its own lookup table: position 2 of sharp is 17, and back.p(17) must be 17.
        const QStringList numbers = it.value().split(QLatin1Char(' '));
        for (int i = 0; i < numbers.size(); ++i) {
            const int n = numbers[i].toInt();
            // Three kinds of position break the rule that the number names its parameter: -181 is
            // the shared scratch slot, 171 is read into 170, and index 12 of system2 carries the
            // language, whose 2 would otherwise be checked as parameter 2.
            const bool special = n == -181 || n == 171 || (it.key() == QLatin1String("system2") && i == 12);
            if (!special) {
                EXPECT_EQ(back.p(n), n) << it.key().toStdString() << " position " << i + 1;
            }
        }
    }
}

// One stored row (or several) in, one repaired value out.
struct RepairCase {
    // Pairs of row name and stored text. Some repairs depend on more than one row, such as the one
    // that keeps an inspection algorithm on, so a case can set several. The list must not be
    // empty, because the messages use its first entry.
    std::vector<std::pair<const char*, const char*>> rows;
    int param;  // ParamRows::kLanguage for gLan
    int expected;
};

// GoogleTest finds this function by argument lookup and uses it to describe a case, for example
// "system4 '0 3 0' -> parameter 132 = 100". Without it a failing case would be shown as raw bytes.
// Only the first row is printed.
void PrintTo(const RepairCase& c, std::ostream* os)
{
    *os << c.rows.front().first << " '" << c.rows.front().second << "' -> ";
    if (c.param == ParamRows::kLanguage)
        *os << "language";
    else
        *os << "parameter " << c.param;
    *os << " = " << c.expected;
}

// Joins the database fixture with the table of cases. GoogleTest builds a new fixture object for
// each case, so a case must set every row it depends on and cannot build on an earlier one.
class ParamRepair : public ParamDbTest, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(ParamRepair, LoadRepairsValue)
{
    const RepairCase& c = GetParam();
    for (const auto& r : c.rows)
        setRow(QLatin1String(r.first), QLatin1String(r.second));
    // The load has to come before the next line, because it fills gLan as a side effect and the
    // language cases read that global instead of the returned record.
    const WizardPara w = loaded();
    const int got = c.param == ParamRows::kLanguage ? gLan : w.p(c.param);
    EXPECT_EQ(got, c.expected) << c.rows.front().first << " '" << c.rows.front().second << "'";
}

// Factory rows with one position changed are written out in full to keep the
// cases readable: system2 = 113 118 165 119 127 128 134 136 133 141 142 R lan 153 154 121 122 129.
INSTANTIATE_TEST_SUITE_P(Table, ParamRepair, ::testing::Values(
    // short system2: language 0, 154 repaired, 129 kept at 0
    RepairCase{{{"system2", "0 10 3 100 5 5 0 0 0 0 0 0"}}, ParamRows::kLanguage, 0},
    RepairCase{{{"system2", "0 10 3 100 5 5 0 0 0 0 0 0"}}, 154, 8000},
    RepairCase{{{"system2", "0 10 3 100 5 5 0 0 0 0 0 0"}}, 129, 0},
    RepairCase{{{"system2", "0 10 3 100 5 5 0 0 0 0 0 0 4 0 8000 600 12 60"}}, ParamRows::kLanguage, 0},
    RepairCase{{{"system2", "0 10 3 100 5 5 0 0 0 0 0 0 3 0 8000 600 12 60"}}, ParamRows::kLanguage, 3},
    RepairCase{{{"system2", "0 10 3 100 5 5 0 0 0 0 0 0 1 0 8000 5 12 60"}}, 121, 600},
    RepairCase{{{"system2", "0 10 3 100 5 5 0 0 0 0 0 0 1 0 8000 0 12 60"}}, 121, 0},
    RepairCase{{{"system2", "0 10 3 100 5 5 0 0 0 0 0 0 1 0 8000 10000 12 60"}}, 121, 600},
    RepairCase{{{"system2", "0 10 3 100 5 5 0 0 0 0 0 0 1 0 8000 30 12 60"}}, 121, 30},
    RepairCase{{{"system2", "0 0 3 100 5 5 0 0 0 0 0 0 1 0 8000 600 12 60"}}, 118, 10},
    RepairCase{{{"system2", "0 101 3 100 5 5 0 0 0 0 0 0 1 0 8000 600 12 60"}}, 118, 10},
    RepairCase{{{"system2", "0 10 0 100 5 5 0 0 0 0 0 0 1 0 8000 600 12 60"}}, 165, 3},
    RepairCase{{{"system2", "0 10 50 100 5 5 0 0 0 0 0 0 1 0 8000 600 12 60"}}, 165, 50},  // box stops at 20, range at 100
    RepairCase{{{"system2", "0 10 3 -1 5 5 0 0 0 0 0 0 1 0 8000 600 12 60"}}, 119, 0},
    RepairCase{{{"system2", "0 10 3 100 10001 5 0 0 0 0 0 0 1 0 8000 600 12 60"}}, 127, 0},
    RepairCase{{{"system2", "0 10 3 100 5 5 0 0 0 0 0 0 1 0 0 600 12 60"}}, 154, 8000},
    RepairCase{{{"system2", "0 10 3 100 5 5 0 0 0 0 0 0 1 0 8000 600 101 60"}}, 122, 12},
    RepairCase{{{"system2", "0 10 3 100 5 5 0 0 0 0 0 0 1 0 8000 600 12 100000001"}}, 129, 60},
    RepairCase{{{"system2", "0 10 3 100 5 5 0 0 0 0 0 0 1 0 8000 600 12 100000000"}}, 129, 100000000},
    // motion correction is 0 or -1 only
    RepairCase{{{"system1", "0 1 0 5 0 0 0 50 0"}}, 112, -1},
    RepairCase{{{"system1", "0 1 0 -1 0 0 0 50 0"}}, 112, -1},
    RepairCase{{{"system1", "0 1 0 0 0 0 0 50 0"}}, 112, 0},
    RepairCase{{{"system1", "0 1 0 -2 0 0 0 50 0"}}, 112, -1},
    RepairCase{{{"system1", "0 1 0 0 0 10001 0 50 0"}}, 173, 0},
    RepairCase{{{"system1", "0 1 0 0 0 0 0 -5 0"}}, 120, 0},
    // camera rows: a short row reads 0 (kept), out of range gets the row's default
    RepairCase{{{"exposeTime", "1 2 3"}}, 3, 0},
    RepairCase{{{"exposeTime", "10001 2 3 4"}}, 0, 30},
    RepairCase{{{"exposeTime", "10000 2 3 4"}}, 0, 10000},
    RepairCase{{{"adjustPlus", "1 2 3 -1"}}, 11, 32},
    RepairCase{{{"sharp", "1 20000 3 4"}}, 17, 0},
    RepairCase{{{"contrast", "1 2 70000 4"}}, 26, 50},
    RepairCase{{{"numAllDetect", "0 0 0 0 0 0 0 99999"}}, 39, 70},
    RepairCase{{{"system5", "20000 30 32 32 0 0 50 50 0 0 0 0 0"}}, 4, 30},
    RepairCase{{{"system6", "30 30 32 -3 0 0 50 50 1 1 0 0 0"}}, 15, 32},
    RepairCase{{{"system5", "30 30 32 32 0 0 50 50 0 181 0 0 0"}}, 180, 0},
    RepairCase{{{"system10", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 3 1 1 1"}}, 48, 1},
    RepairCase{{{"system11", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 -1"}}, 55, 1},
    RepairCase{{{"system11", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1 2 1"}}, 54, 2},
    // detection rows, machine mode and mould side
    RepairCase{{{"system8", "1 0 1 1 1 1 1 1 1 0 0 0 0 0 0 0 0 0 0 0"}}, 208, 2},
    RepairCase{{{"system8", "9 0 1 1 1 1 1 1 1 0 0 0 0 0 0 0 0 0 0 0"}}, 208, 2},
    RepairCase{{{"system8", "8 0 1 1 1 1 1 1 1 0 0 0 0 0 0 0 0 0 0 0"}}, 208, 8},
    RepairCase{{{"numFailDetect", "3 0 0 0 0 0 0 0"}}, 170, 0},
    RepairCase{{{"numFailDetect", "3 0 0 0 0 0 0 0"}}, 171, 0},
    RepairCase{{{"numFailDetect", "-1 0 0 0 0 0 0 0"}}, 170, 0},
    RepairCase{{{"numFailDetect", "2 0 0 0 0 0 0 0"}}, 171, 2},
    RepairCase{{{"numFailDetect", "1 4 0 0 0 0 0 0"}}, 172, 0},
    RepairCase{{{"numFailDetect", "1 3 0 0 0 0 0 0"}}, 172, 3},
    RepairCase{{{"numFailDetect", "0 4 0 0 0 0 0 0"}}, 172, 4},  // mode 0 leaves the side alone
    RepairCase{{{"system7", "101 0 0 0 0 0 1 0 0 0 0 0 0 0 1 1 1 1 0 0"}}, 161, 0},
    // system3 = 135 144 123 145 146 147 148 149 124 151 150; system4 = 115 131 132
    RepairCase{{{"system3", "0 0 5 1 0 0 0 0 0 0 0"}}, 123, 0},
    RepairCase{{{"system3", "0 0 0 1 0 0 0 0 10001 0 0"}}, 124, 0},
    RepairCase{{{"system4", "0 0 100"}}, 131, 3},
    RepairCase{{{"system4", "0 3 0"}}, 132, 100},  // the box allows 0, the range does not
    RepairCase{{{"system4", "0 3 100000"}}, 132, 100000},
    // at least one inspection algorithm stays on
    RepairCase{{{"system3", "0 0 0 0 0 0 0 0 0 0 0"}}, 145, 1},
    RepairCase{{{"system3", "0 0 0 0 0 0 0 0 0 0 0"},
                {"system7", "0 0 0 0 0 0 1 0 0 0 0 0 0 0 1 1 1 1 0 1"}}, 145, 0},
    RepairCase{{{"system3", "0 0 0 0 0 0 0 0 0 0 0"},
                {"numFailDetect", "0 0 0 0 0 0 0 1"}}, 145, 0},
    // number syntax: hexadecimal, octal, unreadable text and all after it
    RepairCase{{{"trigInDelay", "0x10 0 0 0 0 0 0 0"}}, 56, 16},
    RepairCase{{{"trigInDelay", "010 0 0 0 0 0 0 0"}}, 56, 8},
    RepairCase{{{"trigInDelay", "  7\n\t8  "}}, 57, 8},
    RepairCase{{{"trigInDelay", "4 x 6 0 0 0 0 0"}}, 56, 4},
    RepairCase{{{"trigInDelay", "4 x 6 0 0 0 0 0"}}, 58, 0},
    RepairCase{{{"trigInDelay", "1 2 3 4 5 6 7 8 9 10"}}, 63, 8},
    RepairCase{{{"trigInDelay", "4294967295 0 0 0 0 0 0 0"}}, 56, -1},
    RepairCase{{{"trigInDelay", "99999999999 5 0 0 0 0 0 0"}}, 57, 0},
    // the scratch slot holds the last reserved position read (system12 is read last)
    RepairCase{{{"system12", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 7"},
                {"system9", "0 1 -1 -1 -1 -1 -1 -1 9 0 0 0 0 0 0 0 0 0 0 0"}}, 181, 7},
    RepairCase{{{"system12", "0 0"},
                {"system9", "0 1 -1 -1 -1 -1 -1 -1 9 0 0 0 0 0 0 0 0 0 0 0"}}, 181, 0},
    RepairCase{{{"system12", "0"},
                {"system9", "0 1 -1 -1 -1 -1 -1 -1 -9 0 0 0 0 0 0 0 0 0 0 0"}}, 181, 0}));

// An unreadable system4 counts as zeros, which then go through the range repairs: parameter 115
// may be 0, but 131 and 132 may not and become 3 and 100. The comparisons that follow show that
// the damage stays within this one row.
TEST_F(ParamDbTest, CorruptRowIsLoggedAndRepairedAndNothingElseChanges)
{
    const WizardPara before = loaded();
    const auto rowsBefore = readRows(param());
    setRow(QStringLiteral("system4"), QStringLiteral("garbage;'\x01"));
    // The capture starts after the reference load and just before the load under test, so the
    // message about system4 belongs to that load.
    MessageCapture log;
    bool ok = false;
    const WizardPara w = loaded(&ok);
    EXPECT_TRUE(ok);  // the database answered; the row itself was bad
    EXPECT_TRUE(log.contains(QStringLiteral("system4")));
    EXPECT_EQ(w.p(115), 0);
    EXPECT_EQ(w.p(131), 3);
    EXPECT_EQ(w.p(132), 100);
    // The expected record is the earlier one with just the three parameters of system4 replaced,
    // so the comparison fails if any other parameter moved.
    WizardPara expected = before;
    expected.p(115) = 0;
    expected.p(131) = 3;
    expected.p(132) = 100;
    EXPECT_TRUE(w == expected);
    // Loading leaves every other row as it was.
    auto rowsAfter = readRows(param());
    // system4 is taken out of both maps because this test changed it itself after rowsBefore was
    // read.
    rowsAfter.remove(QStringLiteral("system4"));
    auto others = rowsBefore;
    others.remove(QStringLiteral("system4"));
    EXPECT_EQ(rowsAfter, others);
}

// The rows system7 to system12 are created during the load, with texts that differ from what the
// same load returns. Parameter 94 is the seventh number of system7: it is 0 in this record but 1
// in the created row, so it changes with the second load.
TEST_F(ParamDbTest, MissingLaterRowsAreCreatedWithTheirStartValues)
{
    for (int i = 7; i <= 12; ++i)
        deleteRow(QStringLiteral("system%1").arg(i));
    MessageCapture log;
    const WizardPara w = loaded();
    EXPECT_TRUE(log.contains(QStringLiteral("system7")));
    EXPECT_EQ(w.p(94), 0);   // this start keeps the defaults...
    // Parameter 208 has the range 2 to 8, so its default 0 becomes 2 in memory, while the created
    // system8 row still starts with 0 and is repaired again at each load.
    EXPECT_EQ(w.p(208), 2);  // ...repaired
    const QString zeros = QStringLiteral("0") + QStringLiteral(" 0").repeated(19);
    EXPECT_EQ(row(QStringLiteral("system7")), QStringLiteral("0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0"));
    for (int i = 8; i <= 12; ++i)
        EXPECT_EQ(row(QStringLiteral("system%1").arg(i)), zeros);
    EXPECT_EQ(loaded().p(94), 1);  // ...the next start reads the created row
}

// Unlike system7 to system12, a missing trigInDelay is only reported by the load and stays
// missing. The save must therefore be able to insert a row as well as update one.
TEST_F(ParamDbTest, MissingEarlierRowKeepsDefaultsUntilTheNextSaveCreatesIt)
{
    const WizardPara before = loaded();
    deleteRow(QStringLiteral("trigInDelay"));
    MessageCapture log;
    WizardPara w = loaded();
    EXPECT_TRUE(log.contains(QStringLiteral("trigInDelay")));
    EXPECT_EQ(row(QStringLiteral("trigInDelay")), QStringLiteral("<missing>"));
    for (int n = 56; n <= 63; ++n)
        EXPECT_EQ(w.p(n), 0);
    // Apart from the eight parameters of the missing row the record must equal the one loaded
    // before the deletion, so one missing row does not cost the others their values.
    WizardPara expected = before;
    for (int n = 56; n <= 63; ++n)
        expected.p(n) = 0;
    EXPECT_TRUE(w == expected);

    w.p(56) = 12;
    ASSERT_TRUE(w.SaveDatatoFile());
    EXPECT_EQ(row(QStringLiteral("trigInDelay")), QStringLiteral("12 0 0 0 0 0 0 0"));
    EXPECT_EQ(loaded().p(56), 12);
    // The count is back at 21, so the save inserted the one missing row and did not duplicate
    // those that were there.
    EXPECT_EQ(readRows(param()).size(), 21);
}

// Quotes, SQL fragments and non-ASCII text must reach the row unchanged and come back from it.
// Each round loads the record left by the round before, so a shorter password also has to replace
// a longer one completely.
TEST_F(ParamDbTest, PasswordsAreStoredAsTyped)
{
    const QString cases[] = {
        QStringLiteral("it's"),
        QStringLiteral("x'); delete from sysparam; --"),
        QStringLiteral("' or name='isPswUsed"),
        QString::fromUtf8("pässwörd密码"),
        QString(99, QLatin1Char('9')),
        QString(),
    };
    for (const QString& pw : cases) {
        SCOPED_TRACE(pw.toStdString());
        WizardPara w = loaded();
        ASSERT_TRUE(w.setPasswordText(pw));
        ASSERT_TRUE(w.SaveDatatoFile());
        EXPECT_EQ(row(QStringLiteral("password")), pw);
        // Some of the texts contain SQL that would delete or match rows if it became part of a
        // statement. An unchanged row count shows that it was stored as plain data.
        EXPECT_EQ(readRows(param()).size(), 21);
        const WizardPara back = loaded();
        EXPECT_EQ(back.passwordText(), pw);
        EXPECT_TRUE(back == w);
    }
}

// The limit is 99 bytes of UTF-8 and not 99 characters. Fifty times U+00FC is only 50 characters
// but takes 100 bytes, so it is refused just like 100 digits, while 99 digits fit.
TEST_F(ParamDbTest, OverlongStoredPasswordIsNotTaken)
{
    for (const QString& stored : {QString(100, QLatin1Char('1')), QString(50, QChar(0x00FC))}) {
        setRow(QStringLiteral("password"), stored);
        MessageCapture log;
        // A password that is too long is dropped as a whole and not cut to length, since a
        // shortened one would no longer match what the user typed.
        EXPECT_EQ(loaded().passwordText(), QString());
        EXPECT_TRUE(log.contains(QStringLiteral("password")));
    }
    setRow(QStringLiteral("password"), QString(99, QLatin1Char('1')));
    EXPECT_EQ(loaded().passwordText(), QString(99, QLatin1Char('1')));
}

// The save is all or nothing: rows already updated when a later row fails must return to their old
// text.
TEST_F(ParamDbTest, FailedSaveReturnsFalseAndChangesNothing)
{
    // This snapshot is taken before the trigger exists and before any value changes, so it is the
    // state that the failed save must leave behind.
    const auto before = readRows(param());
    // A row that refuses its update half-way through the save.
    ASSERT_TRUE(execOn(param(), QStringLiteral(
        "create trigger refuse before update on sysparam when new.name = 'system5' "
        "begin select raise(abort, 'refused'); end")));
    // The trigger fires on updates alone, so it does not get in the way of this load. raise(abort)
    // undoes just the failing statement and leaves the transaction open, which means that the save
    // has to roll back the earlier rows itself.
    WizardPara w = loaded();
    w.p(56) = 99;   // trigInDelay, saved before system5
    w.p(0) = 77;    // exposeTime
    MessageCapture log;
    EXPECT_FALSE(w.SaveDatatoFile());
    EXPECT_TRUE(log.contains(QStringLiteral("system5")));
    EXPECT_EQ(readRows(param()), before);

    // The connection is usable again afterwards.
    ASSERT_TRUE(execOn(param(), QStringLiteral("drop trigger refuse")));
    // The same record is saved again on the same connection. A transaction left open by the failed
    // save would get in the way of this one.
    EXPECT_TRUE(w.SaveDatatoFile());
    EXPECT_EQ(loaded().p(56), 99);
}

// A save on a full disk: SQLite undoes the whole transaction itself, so the
// log says why the save failed and reports no rollback that had nothing left
// to undo. The disk is full for the database through its page limit (SQLite's
// "database or disk is full", the error a full disk gives).
TEST_F(ParamDbTest, FullDiskSaveLogsNoFailedRollback)
{
    WizardPara w = loaded();
    for (int n = 0; n < 300; ++n)
        if (WizardPara::isIntSlot(n))
            w.p(n) = -2000000000 + n; // every row longer than before
    // The database may not grow, and the free room of its pages is taken.
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("dbIn")));
    ASSERT_TRUE(q.exec(QStringLiteral("pragma page_count")) && q.next());
    // The limit equals the present page count, so no page can be added. The argument is built
    // before exec runs, so q.value(0) still reads the result of the previous query.
    ASSERT_TRUE(q.exec(QStringLiteral("pragma max_page_count = %1").arg(q.value(0).toInt())));
    int filled = 0;
    // Small rows use up the free space inside the existing pages until an insert fails. The bound
    // of 100000 makes the loop end even if the limit has no effect.
    while (filled < 100000 &&
           q.exec(QStringLiteral("insert into sysparam (name, value) values ('filler%1', '')").arg(filled)))
        ++filled;
    // The loop also ends at its bound or on some other error, so the test goes on only if SQLite
    // really reported a full database.
    ASSERT_TRUE(q.lastError().text().contains(QStringLiteral("full"))) << q.lastError().text().toStdString();
    // Releases the statement, so that this query does not stay active on the connection while the
    // save runs.
    q.finish();
    // The snapshot is taken after the filling, so it includes the filler rows, and they too must
    // survive the failed save.
    const auto before = readRows(param());
    MessageCapture log;
    EXPECT_FALSE(w.SaveDatatoFile());
    EXPECT_TRUE(log.contains(QStringLiteral("full"))) << log.warnings().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("rollback failed"))) << log.warnings().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(readRows(param()) == before);
}

// Loading still works on a read-only connection here, as no row is missing that the load would
// have to create. The save must return false and log a warning.
TEST_F(ParamDbTest, SaveOnReadOnlyDatabaseFails)
{
    // Qt applies connection options when a connection is opened, so the connections are closed and
    // opened again.
    closeConnections();
    openConnections(QStringLiteral("QSQLITE_OPEN_READONLY"));
    const auto before = readRows(param());
    WizardPara w = loaded();
    w.p(56) = 3;
    MessageCapture log;
    EXPECT_FALSE(w.SaveDatatoFile());
    EXPECT_FALSE(log.warnings().isEmpty());
    EXPECT_EQ(readRows(param()), before);
}

// Without the main window both calls return false, yet the load still applies its repairs to the
// record in memory. The values are those of an all-default record: algorithm 145 is switched on,
// 132 becomes 100 and gDNum is 2 for mode 0.
TEST_F(ParamDbTest, WithoutMainWindowNothingIsSavedAndLoadStillRepairs)
{
    win.reset();
    WizardPara w;
    MessageCapture log;
    EXPECT_FALSE(w.SaveDatatoFile());
    EXPECT_FALSE(w.LoadDatafromFile());
    EXPECT_EQ(w.p(145), 1);
    EXPECT_EQ(w.p(112), 0);
    EXPECT_EQ(w.p(132), 100);
    EXPECT_EQ(gDNum, 2);
}

// Parameter 117 receives the number of accepted serials. Of the eight rows, 1, 3, 4, 5 and 6 have
// 9 to 99 characters, which gives 5. Rows 0 and 2 are too short and row 7 is missing.
TEST_F(ParamDbTest, SerialNumbersCountOnlyNineTo99Characters)
{
    const QString serial12 = QStringLiteral("MV0123456789");
    const QString hostile = QStringLiteral("x'); delete from sysparam; --");
    setRow(QStringLiteral("serialNB0"), QStringLiteral("0"), sn());
    setRow(QStringLiteral("serialNB1"), serial12, sn());
    // Characters count, not bytes: 8 characters of 18 bytes are too short,
    // 40 characters of 120 bytes are taken.
    const QString wide = QString(40, QChar(0x76F8));
    setRow(QStringLiteral("serialNB2"), QStringLiteral("相机序列号ABC"), sn());
    setRow(QStringLiteral("serialNB3"), QStringLiteral("123456789"), sn());   // 9
    setRow(QStringLiteral("serialNB4"), QString(99, QLatin1Char('s')), sn());
    setRow(QStringLiteral("serialNB5"), wide, sn());
    setRow(QStringLiteral("serialNB6"), hostile, sn());
    deleteRow(QStringLiteral("serialNB7"), sn());

    const WizardPara w = loaded();
    EXPECT_EQ(w.p(117), 5);
    // A row that is too short leaves its entry empty, whereas the missing row 7 is created with
    // "0" and its entry holds that same "0".
    EXPECT_EQ(gSerialNB[0], QString());
    EXPECT_EQ(gSerialNB[1], serial12);
    EXPECT_EQ(gSerialNB[2], QString());
    EXPECT_EQ(gSerialNB[3], QStringLiteral("123456789"));
    EXPECT_EQ(gSerialNB[4], QString(99, QLatin1Char('s')));
    EXPECT_EQ(gSerialNB[5], wide);
    EXPECT_EQ(gSerialNB[6], hostile);
    EXPECT_EQ(gSerialNB[7], QStringLiteral("0"));
    const auto rows = readRows(sn());
    EXPECT_EQ(rows.size(), 8);
    EXPECT_EQ(rows.value(QStringLiteral("serialNB7")), QStringLiteral("0"));
    // The serial in row 6 contains a delete statement for sysparam, so the parameter rows are
    // counted as well.
    EXPECT_EQ(readRows(param()).size(), 21);
}

// An existing row keeps its text and the call still returns true. An unknown name gets a row
// holding "0", and asking for it a second time adds nothing, so the count stays at 22.
TEST_F(ParamDbTest, SaveChkDBItemCreatesOnlyMissingRows)
{
    WizardPara w;
    EXPECT_TRUE(w.SaveChkDBItem(QStringLiteral("system3")));
    EXPECT_EQ(row(QStringLiteral("system3")), QStringLiteral("0 0 0 1 0 0 0 0 0 0 0"));
    EXPECT_TRUE(w.SaveChkDBItem(QStringLiteral("it's new")));
    EXPECT_EQ(row(QStringLiteral("it's new")), QStringLiteral("0"));
    EXPECT_EQ(readRows(param()).size(), 22);
    EXPECT_TRUE(w.SaveChkDBItem(QStringLiteral("it's new")));
    EXPECT_EQ(readRows(param()).size(), 22);
}

// Parameter 307 is kept in sysadd.txt and not in PARAM.db. A load accepts the number with or
// without a newline and takes unreadable text as 0, while SaveAddFile writes the number with a
// newline.
TEST_F(ParamDbTest, GroupIndexFile)
{
    // Missing: created holding "0" without a newline.
    EXPECT_EQ(loaded().p(307), 0);
    EXPECT_EQ(dir.read(QStringLiteral("sysadd.txt")), QByteArray("0"));

    ASSERT_TRUE(dir.write(QStringLiteral("sysadd.txt"), "3\n"));
    WizardPara w = loaded();
    EXPECT_EQ(w.p(307), 3);

    w.p(307) = 5;
    EXPECT_TRUE(w.SaveAddFile());
    EXPECT_EQ(dir.read(QStringLiteral("sysadd.txt")), QByteArray("5\n"));
    EXPECT_EQ(loaded().p(307), 5);

    ASSERT_TRUE(dir.write(QStringLiteral("sysadd.txt"), "abc"));
    EXPECT_EQ(loaded().p(307), 0);
}

// A folder cannot be opened for writing by any user, so this failure does not depend on file
// permissions or on who runs the test.
TEST_F(ParamDbTest, SaveAddFileFailureIsReported)
{
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("sysadd.txt"))));  // a folder in its place
    WizardPara w;
    w.p(307) = 2;
    MessageCapture log;
    EXPECT_FALSE(w.SaveAddFile());
    EXPECT_TRUE(log.contains(QStringLiteral("sysadd.txt")));
}

namespace {
// The IO names of the three machine modes, in English.
void fillIoNameTexts()
{
    // Pairs of text number and English text. The second index of gaLanStr is the language: column
    // 1 gets these texts and column 0 a marker such as "zh-379", so a name taken from the wrong
    // column is easy to spot.
    const std::pair<int, const char*> texts[] = {
        {301, "Open"}, {302, "Safety"}, {303, "Back"}, {304, "RSV"}, {305, "Clmp"},
        {306, "Thim"}, {307, "Alrm"}, {376, "Left mold"}, {377, "Right mold"},
        {378, "Transfer mold"}, {379, "Shift left"}, {380, "Reset key"},
        {381, "Start key"}, {382, "Shift right"}};
    for (const auto& t : texts) {
        gaLanStr[t.first][1] = QLatin1String(t.second);
        gaLanStr[t.first][0] = QStringLiteral("zh-%1").arg(t.first);
    }
}
} // namespace

// The eight names depend on both mode and language, and each is set through its stored row, so the
// test covers the path from the database to gaName. For example, entry 2 is "Back" in mode 0,
// "Left mold" in mode 1 and "Start key" in mode 2.
TEST_F(ParamDbTest, IoNamesWithoutNameFileComeFromTheTextTable)
{
    fillIoNameTexts();
    const QStringList expected[3] = {
        {"Open", "Safety", "Back", "RSV", "Clmp", "Thim", "Alrm", "RSV"},
        {"Open", "Safety", "Left mold", "Right mold", "Clmp", "Transfer mold", "Alrm", "RSV"},
        {"Shift left", "Reset key", "Start key", "Shift right", "Transfer mold", "Thim", "Alrm", "RSV"},
    };
    for (int mode = 0; mode <= 2; ++mode) {
        setRow(QStringLiteral("numFailDetect"), QStringLiteral("%1 0 0 0 0 0 0 0").arg(mode));
        // The 13th number is the language, here 1 for the English column.
        setRow(QStringLiteral("system2"), QStringLiteral("0 10 3 100 5 5 0 0 0 0 0 0 1 0 8000 600 12 60"));
        // The returned record is not needed; the call is made because a load also fills the global
        // gaName.
        loaded();
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(gaName[i], expected[mode][i]) << "mode " << mode << " entry " << i;
    }
    // The current language's column.
    setRow(QStringLiteral("system2"), QStringLiteral("0 10 3 100 5 5 0 0 0 0 0 0 0 0 8000 600 12 60"));
    // Mode 2 is still stored from the last round, so entry 0 comes from text 379, now in column 0.
    loaded();
    EXPECT_EQ(gaName[0], QStringLiteral("zh-379"));
}

// With a name file the text table is not used at all, not even for lines the file lacks. The file
// mixes line ends, and its blank third line gives an empty name instead of being skipped, so
// "Back" lands in entry 3.
TEST_F(ParamDbTest, IoNamesFromNameFile)
{
    fillIoNameTexts();
    ASSERT_TRUE(dir.write(QStringLiteral("name.txt"), QByteArray("开模\r\nDoor\n\nBack\n")));
    // Only entries 0 to 7 belong to the IO names, so a value beyond them must survive the load.
    gaName[9] = QStringLiteral("untouched");
    loaded();
    EXPECT_EQ(gaName[0], QString::fromUtf8("开模"));
    EXPECT_EQ(gaName[1], QStringLiteral("Door"));
    EXPECT_EQ(gaName[2], QString());
    EXPECT_EQ(gaName[3], QStringLiteral("Back"));
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(gaName[i], QString()) << i;
    EXPECT_EQ(gaName[9], QStringLiteral("untouched"));
}

// The factory copy is read only as the regular file at its name: a link
// there (to a copy outside, in write-ahead-log mode) is never followed, and
// nothing is made beside its target; a FIFO there is never waited on. The
// row is read as 0 then, loudly.
TEST_F(ParamDbTest, AFactoryCopyThatIsNoRegularFileIsNotRead)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString target = outside.filePath(QStringLiteral("PARAM.db"));
    ASSERT_TRUE(DefaultDatabases::writeParamDb(target));
    // The copy outside has 1 for parameter 92, so a load that followed the link would return 1 and
    // not the expected 0.
    setRow(QStringLiteral("system7"), QStringLiteral("0 0 0 0 1 1 1 0 1 0 0 0 0 0 0 0 0 0 0 0"), target);
    // Opening a database in this mode can create -wal and -shm files beside it, so the directory
    // listing taken next would reveal an open that reads nothing.
    ASSERT_TRUE(execOn(target, QStringLiteral("PRAGMA journal_mode = WAL"), {}));
    const QStringList before = QDir(outside.path()).entryList(QDir::Files);

    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("paraGroup/default"))));
    const QString factory = dir.file(QStringLiteral("paraGroup/default/PARAM.db"));
    // Makes the installation's own system7 row unreadable, which is what sends the load to the
    // factory copy.
    setRow(QStringLiteral("system7"), QString());
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link outside");
        // Clears the entry of the previous round, since neither a link nor a FIFO can be made over
        // an existing name. Removing a link leaves its target in place.
        QFile::remove(factory);
        ASSERT_TRUE(fifo ? ::mkfifo(QFile::encodeName(factory).constData(), 0600) == 0 : QFile::link(target, factory));
        // Opening a FIFO for reading normally blocks until a writer appears, so the rescue has to
        // be in place before the load starts.
        FifoRescue rescue(factory);
        MessageCapture log;
        EXPECT_EQ(loaded().p(92), 0);
        EXPECT_FALSE(rescue.rescued()) << "the FIFO was opened and waited on";
        EXPECT_TRUE(log.contains(QStringLiteral("is no regular file; it is not read")));
        EXPECT_TRUE(log.contains(QStringLiteral("the factory copy has no readable row")));
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), before);
    }
}

// An installation wired with inverted output polarity: a row that cannot be
// read is taken from the factory copy, never read as zeros (which would
// invert the clamp interlock), and the load says so.
TEST_F(ParamDbTest, UnreadableRowsAreTakenFromTheFactoryCopy)
{
    // The row starts with parameters 161, 162, 163, 166, 92, 93, 94, 164 and 95, so the ones at
    // positions 5, 6, 7 and 9 set exactly 92 to 95.
    const QString inverted = QStringLiteral("0 0 0 0 1 1 1 0 1 0 0 0 0 0 0 0 0 0 0 0");  // parameters 92..95
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("paraGroup/default"))));
    const QString factory = dir.file(QStringLiteral("paraGroup/default/PARAM.db"));
    ASSERT_TRUE(DefaultDatabases::writeParamDb(factory));
    setRow(QStringLiteral("system7"), inverted, factory);

    struct Case {
        const char* name;
        QVariant stored;  // a null QVariant stores NULL
    };
    // "short" has 4 of 20 numbers, and "non-numeric" is readable up to the 1 for parameter 92 and
    // fails at 93. "huge" has 100000 numbers and is refused, although a few surplus numbers are
    // accepted further down.
    const Case cases[] = {
        {"empty", QString()},
        {"short", QStringLiteral("0 0 0 0")},
        {"non-numeric", QStringLiteral("0 0 0 0 1 one 1 1 0 0 0 0 0 0 0 0 0 0 0 0")},
        {"words", QStringLiteral("abc def")},
        {"huge", QStringLiteral("1 ").repeated(100000)},
        {"NULL", QVariant(QVariant::String)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value is passed as a QVariant and not as text, so that the last case can store a
        // real NULL.
        ASSERT_TRUE(execOn(param(), QStringLiteral("update sysparam set value = ? where name = 'system7'"), {c.stored}));
        MessageCapture log;
        const WizardPara w = loaded();
        for (int n = 92; n <= 95; ++n)
            EXPECT_EQ(w.p(n), 1) << "polarity " << n;
        EXPECT_TRUE(log.contains(QStringLiteral("sysparam row 'system7' cannot be read; it is taken from the factory copy")));
        // The list must hold exactly this one note, although each round makes its own load, so the
        // notes describe the latest load and do not pile up.
        EXPECT_EQ(ParamRows::loadNotes(), QStringList{QStringLiteral("Parameter row system7 unreadable, factory values used")});
        EXPECT_EQ(row(QStringLiteral("system7")), c.stored.toString()) << "loading does not rewrite the stored row";
    }

    // Surplus numbers are ignored as before: the row itself reads.
    setRow(QStringLiteral("system7"), inverted + QStringLiteral(" 9 9"));
    EXPECT_EQ(loaded().p(92), 1);
    // A clean load also has to clear the note left by the last damaged case.
    EXPECT_TRUE(ParamRows::loadNotes().isEmpty());

    // Without a readable factory row the load reads zeros and says so loudly.
    setRow(QStringLiteral("system7"), QStringLiteral("x"), factory);
    // Both copies of system7 are now unreadable, so parameter 92 falls back to 0, and the note
    // says this in words different from those used when factory values were found.
    setRow(QStringLiteral("system7"), QString());
    MessageCapture log;
    EXPECT_EQ(loaded().p(92), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("the factory copy has no readable row")));
    EXPECT_EQ(ParamRows::loadNotes(),
              QStringList{QStringLiteral("Parameter row system7 unreadable, no factory values: read as 0")});
}
