// The parameter record itself: constructor defaults, byte-wise comparison,
// the password field and the mode-dependent fields.

#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(WizardParaRecord, ConstructorSetsOnlyParameters103And208)
{
    WizardPara w;
    for (int n = 0; n <= WizardPara::kLastSlot; ++n) {
        if (!WizardPara::isIntSlot(n))
            continue;
        const int expected = n == 103 ? 1 : n == 208 ? 2 : 0;
        EXPECT_EQ(w.p(n), expected) << "parameter " << n;
    }
    EXPECT_EQ(w.passwordText(), QString());
    const char zeros[WizardPara::kPasswordSize] = {};
    EXPECT_EQ(std::memcmp(w.password, zeros, sizeof zeros), 0);
}

TEST(WizardParaRecord, AnyDifferingSlotMakesRecordsDifferent)
{
    // Reserved, scratch and stored-only slots count as much as any other.
    for (int n : {0, 64, 151, 181, 207, 260, 309}) {
        WizardPara a, b;
        EXPECT_TRUE(a == b);
        b.p(n) = 1;
        EXPECT_TRUE(a != b) << "parameter " << n;
    }
}

TEST(WizardParaRecord, ShorterPasswordLeavesNoOldBytesBehind)
{
    WizardPara a, b;
    a.setPasswordText(QStringLiteral("longer-password"));
    ASSERT_TRUE(a.setPasswordText(QStringLiteral("ab")));
    ASSERT_TRUE(b.setPasswordText(QStringLiteral("ab")));
    EXPECT_TRUE(a == b);
}

TEST(WizardParaRecord, PasswordLimitIs99Utf8Bytes)
{
    struct Case { QString text; bool accepted; };
    const Case cases[] = {
        {QString(99, QLatin1Char('7')), true},
        {QString(100, QLatin1Char('7')), false},
        {QString(49, QChar(0x00E9)), true},    // 98 bytes
        {QString(50, QChar(0x00E9)), false},   // 100 bytes, 50 characters
        {QString(33, QChar(0x5BC6)), true},    // 99 bytes
        {QStringLiteral("it's"), true},
    };
    for (const Case& c : cases) {
        WizardPara w;
        w.setPasswordText(QStringLiteral("old"));
        EXPECT_EQ(w.setPasswordText(c.text), c.accepted) << c.text.toStdString();
        EXPECT_EQ(w.passwordText(), c.accepted ? c.text : QStringLiteral("old"));
    }
}

// A password stored byte per character by an earlier version (bytes that are
// no UTF-8) reads as it was typed.
TEST(WizardParaRecord, PasswordOfAnEarlierByteEncodingStaysReadable)
{
    WizardPara w;
    std::memcpy(w.password, "\xE9t\xE9-\xB5", 5);
    EXPECT_EQ(w.passwordText(), QString::fromUtf8("été-µ"));
    ASSERT_TRUE(w.setPasswordText(QString::fromUtf8("été-µ")));
    EXPECT_EQ(w.passwordText(), QString::fromUtf8("été-µ"));
    EXPECT_EQ(QByteArray(w.password), QByteArray("\xC3\xA9t\xC3\xA9-\xC2\xB5"));
}

// Mode-dependent fields: mode 170, side 172, product detection 116,
// semi-automatic 101, NG outputs 134 -> 65, 66, 102..105, side, 96..99.
namespace {
constexpr int kKeep = -999;  // the field keeps the value it had (77, or 5 for the mould flag)

struct DerivedCase {
    int mode, side, p116, p101, p134;
    int p65, p66, p102, p103, p104, p105, left, ngPolarity;
};

void PrintTo(const DerivedCase& c, std::ostream* os)
{
    *os << "mode " << c.mode << " side " << c.side << " p116 " << c.p116 << " p101 " << c.p101 << " p134 " << c.p134;
}

const DerivedCase kDerived[] = {
    // mode 0: slot 0 follows the value of 116, slot 1 always on
    {0, 0, 1, 0, 0, /*65*/ 0, 0, 1, 1, kKeep, kKeep, kKeep, 1},
    {0, 2, 5, 1, 0, 0, 2, 5, 1, kKeep, kKeep, kKeep, 1},
    {0, 0, 0, 0, 1, 0, 0, 0, 1, kKeep, kKeep, kKeep, 0},
    {0, 7, -1, 1, 3, 0, 2, -1, 1, kKeep, kKeep, kKeep, 0},
    // mode 1 (two-colour)
    {1, 0, 5, 0, 1, 0, 2, 1, 1, 0, 0, 1, kKeep},
    {1, 1, 1, 1, 0, 0, 3, 0, 0, 1, 1, 0, kKeep},
    {1, 2, 1, 0, 0, 0, 255, 1, 1, 1, 1, kKeep, kKeep},
    {1, 3, 0, 0, 0, 0, 255, 0, 1, 0, 1, kKeep, kKeep},
    {1, 9, 1, 0, 0, 0, 2, 1, 1, 0, 0, 1, kKeep},  // side above 3 counts as 0
    // mode 2 (turntable)
    {2, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, kKeep},
    {2, 0, 1, 1, 0, 0, 2, 1, 1, 0, 0, 1, kKeep},
    {2, 1, 1, 0, 0, 3, 3, 0, 0, 1, 1, 0, kKeep},
    {2, 1, 1, 1, 0, 3, 2, 0, 0, 1, 1, 0, kKeep},
    {2, 2, 1, 0, 0, 255, 255, 1, 1, 1, 1, kKeep, kKeep},
    {2, 2, 1, 1, 0, 255, 2, 1, 1, 1, 1, kKeep, kKeep},
};
} // namespace

class WizardParaDerived : public ::testing::TestWithParam<DerivedCase> {};

TEST_P(WizardParaDerived, SlotsFollowModeAndSide)
{
    const DerivedCase& c = GetParam();
    ViZiDorivoBase win;
    for (bool fromLoad : {true, false}) {
        win.side = 5;
        gDNum = 0;
        WizardPara w;
        for (int n : {65, 66, 96, 97, 98, 99, 102, 103, 104, 105})
            w.p(n) = 77;
        // On load the mode in force (170) is the stored one; on accept the chosen one (171).
        w.p(fromLoad ? 170 : 171) = c.mode;
        w.p(fromLoad ? 171 : 170) = 1 - c.mode;
        w.p(172) = c.side;
        w.p(116) = c.p116;
        w.p(101) = c.p101;
        w.p(134) = c.p134;
        w.applyDerivedFields(fromLoad);

        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " side " << c.side << (fromLoad ? " load" : " accept"));
        EXPECT_EQ(w.p(170), c.mode);
        EXPECT_EQ(w.p(171), c.mode);
        EXPECT_EQ(w.p(258), 4);
        const int expected[] = {c.p65, c.p66, c.p102, c.p103, c.p104, c.p105};
        const int params[] = {65, 66, 102, 103, 104, 105};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(w.p(params[i]), expected[i] == kKeep ? 77 : expected[i]) << "parameter " << params[i];
        EXPECT_EQ(win.side, c.left == kKeep ? 5 : c.left);
        for (int n = 96; n <= 99; ++n)
            EXPECT_EQ(w.p(n), c.ngPolarity == kKeep ? 77 : c.ngPolarity) << "parameter " << n;
        // The detection count changes only with a load (it takes effect after a restart).
        EXPECT_EQ(gDNum, fromLoad ? (c.mode == 0 ? 2 : 4) : 0);
        if (c.mode != 0 && c.side > 3)
            EXPECT_EQ(w.p(172), 0);
        else
            EXPECT_EQ(w.p(172), c.side);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WizardParaDerived, ::testing::ValuesIn(kDerived));
