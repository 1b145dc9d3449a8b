// The settings screen's controls against the parameter record, without a main
// window: every row of the control table shows its parameter and reads back
// into it, with the encodings and clamps of the odd rows, and the password
// change.

#include "tests/settings/ScreenFixture.h"

#include "settings/ParamControl.h"
#include "settings/ParamMap.h"
#include "settings/PasswordTexts.h"
#include "settings/WizardParaWidget.h"
#include "startup/Globals.h"
#include "startup/TextTable.h"
#include "startup/WizardPara.h"
#include "tests/support/ScopedInstallDir.h"
#include "tests/support/ScopedValue.h"
#include "widgets/BoxResponder.h"
#include "widgets/CheckBox.h"
#include "widgets/ChooseBox.h"
#include "widgets/ComboBox.h"
#include "widgets/Edit.h"
#include "widgets/EditBox.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

using ParamMap::Control;
using ParamMap::Kind;

namespace {

using ParamMapTest = ScreenFixture;

// A value inside the control's range other than its lowest, for each kind.
int sampleShown(const Control& c, int variant)
{
    switch (c.kind) {
    case Kind::Edit:
        // The second sample is the midpoint, offset from the lower bound so that it stays in range
        // when that bound is not zero: 30 to 90 gives 90 first, then 60.
        return variant == 0 ? c.upper : c.lower + (c.upper - c.lower) / 2;
    case Kind::Check:
        return variant == 0 ? 1 : 0;
    case Kind::Combo:
        // The conditional nests to the right: the first sample is the last index, or 7 when the
        // list has a single item, whose last index would be 0, the lowest. Four items give 3, then
        // 1.
        return variant == 0 ? c.items.size() == 1 ? 7 : c.items.size() - 1 : 1;
    }
    return 0;
}

} // namespace

TEST_F(ParamMapTest, TheTableCoversEveryControlOfThePagesOnce)
{
    const auto& table = ParamMap::controls();
    std::set<int> params;
    // Indexed by the page number of a row, so each page value in the table has to stay below 6.
    int perPage[6] = {};
    for (const Control& c : table) {
        // insert() reports false for a number already in the set. Two rows with one parameter
        // would overwrite each other when the screen is read back.
        EXPECT_TRUE(params.insert(c.param).second) << "parameter " << c.param << " twice";
        ++perPage[c.page];
        EXPECT_LE(c.x + c.width, WizardParaWidget::kWidth) << "parameter " << c.param;
    }
    // The counts are written out by hand, so a row added to or dropped from one of these four
    // pages fails here until its number is adjusted.
    EXPECT_EQ(perPage[ParamMap::Common], 11);
    EXPECT_EQ(perPage[ParamMap::Camera], 8 + 17);
    EXPECT_EQ(perPage[ParamMap::IO], 5 + 6 + 11 + 3);
    EXPECT_EQ(perPage[ParamMap::Advance], 9 + 11);
}

// Parameter -> control (WizardParaInit) and control -> parameter (read-back
// or the camera setters), row by row, with two values each.
TEST_F(ParamMapTest, EveryControlShowsAndWritesItsParameter)
{
    const auto& table = ParamMap::controls();
    for (int variant = 0; variant < 2; ++variant) {
        // The row number also picks the control on the screen, so controlAt() has to keep the
        // order of the table.
        for (size_t row = 0; row < table.size(); ++row) {
            const Control& c = table[row];
            SCOPED_TRACE(testing::Message() << "parameter " << c.param << " variant " << variant);
            const int shown = sampleShown(c, variant);
            // What a control shows and what the record holds can differ: a checked box for
            // parameter 112 shows 1 and is stored as 0.
            const int stored = ParamMap::storedValue(c, shown);

            edited_ = WizardPara();
            // Set before the row's own parameter, so that the row for 145 itself still gets its
            // sample.
            edited_.p(145) = 1;
            edited_.p(c.param) = stored;
            screen->WizardParaInit();
            EXPECT_EQ(ParamMap::shownInControl(screen->controlAt(int(row)), c), shown);

            // The record is emptied again. Otherwise the value stored for the first half would
            // still be there, and the last check would pass even if the control wrote nothing.
            edited_ = WizardPara();
            edited_.p(145) = 1;
            ParamMap::showInControl(screen->controlAt(int(row)), c, shown);
            screen->readBack();
            EXPECT_EQ(edited_.p(c.param), stored);
        }
    }
}

TEST_F(ParamMapTest, MotionCorrectionIsStoredAsZeroWhenCheckedAndMinusOneWhenNot)
{
    CheckBox* box = screen->checkFor(112);
    ASSERT_TRUE(box);
    // Each pair is the stored value and the box state expected for it. Reading is wider than
    // writing: 3 shows as checked, although a checked box is written as 0.
    const int cases[][2] = {{-1, 0}, {0, 1}, {3, 1}};
    for (const auto& row : cases) {
        edited_.p(112) = row[0];
        screen->WizardParaInit();
        EXPECT_EQ(box->value(), row[1]) << "stored " << row[0];
    }
    // The last case left 3 in the record with the box already checked, so this read-back must also
    // turn the 3 into 0.
    box->setValue(1);
    screen->readBack();
    EXPECT_EQ(edited_.p(112), 0);
    box->setValue(0);
    screen->readBack();
    EXPECT_EQ(edited_.p(112), -1);
}

TEST_F(ParamMapTest, ScreenOffAcceptsZeroOrThirtyToNineThousand)
{
    EditBox* box = screen->editFor(121);
    // Pairs of typed and stored value. Zero is kept as it is, while 1 to 29 and negative numbers
    // rise to 30, so -5 becomes 30 and not 0. Anything above 9999 drops to 9999.
    const int cases[][2] = {{0, 0}, {1, 30}, {29, 30}, {30, 30}, {9999, 9999}, {10000, 9999}, {-5, 30}};
    for (const auto& row : cases) {
        box->setValue(row[0]);
        screen->readBack();
        EXPECT_EQ(edited_.p(121), row[1]) << "typed " << row[0];
    }
}

TEST_F(ParamMapTest, AnExtraDetectionAlgorithmForcesDisplayAll)
{
    for (int n : {146, 175, 176, 177, 178}) {
        // A fresh record, shown again, clears the box checked in the previous round, so each
        // parameter has to force the display by itself.
        edited_ = WizardPara();
        screen->WizardParaInit();
        screen->checkFor(n)->setValue(1);
        // Cleared after the algorithm is checked, so the 1 expected below has to come from the
        // read-back and not from an earlier reaction to the click.
        screen->checkFor(ParamMap::kParamDisplayAll)->setValue(0);
        screen->readBack();
        EXPECT_EQ(edited_.p(ParamMap::kParamDisplayAll), 1) << "parameter " << n;
        // The read-back corrects the box as well as the record, so the screen does not go on
        // showing a choice that was overruled.
        EXPECT_TRUE(screen->checkFor(ParamMap::kParamDisplayAll)->isChecked());
    }
    edited_ = WizardPara();
    screen->WizardParaInit();
    screen->checkFor(145)->setValue(1);
    screen->checkFor(147)->setValue(1);
    screen->readBack();
    EXPECT_EQ(edited_.p(ParamMap::kParamDisplayAll), 0) << "defect and ignore-area algorithms do not force it";
}

TEST_F(ParamMapTest, MachineTypeSelectorWritesParameter171Only)
{
    edited_.p(170) = 0;
    screen->WizardParaInit();
    screen->comboFor(171)->setCurrentIndex(2);
    screen->readBack();
    EXPECT_EQ(edited_.p(171), 2);
    EXPECT_EQ(edited_.p(170), 0) << "the machine type is taken over when the settings are applied";
}

TEST_F(ParamMapTest, CameraBoxesFollowTheSelectedCameraAndSpeedIsShared)
{
    // A camera's values lie side by side: the second camera uses parameters 1, 9 and 41 where the
    // first uses 0, 8 and 40. Every value differs, so a box showing the wrong slot is noticed.
    for (int c = 0; c < 2; ++c) {
        edited_.p(c) = 10 + c;
        edited_.p(8 + c) = 20 + c;
        edited_.p(40 + c) = 100 + c;
    }
    edited_.p(122) = 7;
    screen->WizardParaInit();
    EXPECT_EQ(screen->editFor(0)->value(), 10);
    screen->SlotChangeCamera();
    EXPECT_EQ(screen->selectedCamera(), 1);
    // The box is still looked up by the first camera's number, 0, but now shows parameter 1.
    EXPECT_EQ(screen->editFor(0)->value(), 11);
    EXPECT_EQ(screen->editFor(8)->value(), 21);
    EXPECT_EQ(screen->editFor(40)->value(), 101);
    EXPECT_EQ(screen->editFor(122)->value(), 7);
    // Written as it changes, into the selected camera's parameter.
    screen->editFor(0)->setValue(55);
    screen->editFor(40)->setValue(250);
    EXPECT_EQ(edited_.p(1), 55);
    EXPECT_EQ(edited_.p(0), 10);
    EXPECT_EQ(edited_.p(41), 250);
    screen->SlotChangeCamera();
    EXPECT_EQ(screen->selectedCamera(), 0) << "two cameras alternate";
    EXPECT_EQ(screen->editFor(0)->value(), 10);
    // Each show starts on camera 1.
    screen->SlotChangeCamera();
    // Called with the second camera selected, so there is a selection to reset. selectedCamera()
    // counts from 0.
    screen->WizardParaInit();
    EXPECT_EQ(screen->selectedCamera(), 0);
}

TEST_F(ParamMapTest, OneCameraDoesNotSwitch)
{
    // The camera count goes back to its former value when the test ends, so later tests still have
    // their cameras.
    ScopedValue<int> one(numCamera, 1);
    screen->SlotChangeCamera();
    EXPECT_EQ(screen->selectedCamera(), 0);
}

// ---- password --------------------------------------------------------------

// A new password goes whole into the copy, up to the 99 bytes (UTF-8) that
// the record holds; a longer one, or one holding NUL (which would end it
// early), is refused with its message in the screen's language, never cut,
// and the copy keeps the old password. The message speaks of the unit the
// limit is counted in.
TEST_F(ParamMapTest, PasswordChangeStoresTheWholePasswordOrRefusesIt)
{
    // Needed before the loop, which takes the expected messages from gaLanStr by these text
    // numbers.
    installPasswordTexts();
    const QChar secret(0x5bc6);  // three bytes in UTF-8
    // The cases sit on both sides of 99 bytes: 33 times 3 is 99 and fits, 34 times 3 is 102 and
    // does not. 98 + 2 and 97 + 4 bytes are too long although both strings hold just 99 QChars, so
    // a limit counted by QString length would wrongly accept them.
    const struct {
        const char* what;
        QString typed;
        int message; // 279: stored
    } cases[] = {
        {"40 digits", QString(40, QLatin1Char('7')), 279},
        {"99 digits", QString(99, QLatin1Char('1')), 279},
        {"33 characters of three bytes", QString(33, secret), 279},
        {"100 digits", QString(100, QLatin1Char('1')), kTextPasswordTooLong},
        {"34 characters of three bytes", QString(34, secret), kTextPasswordTooLong},
        {"98 digits and a character of two bytes", QString(98, QLatin1Char('1')) + QChar(0xe9), kTextPasswordTooLong},
        {"97 digits and a character of four bytes",
         QString(97, QLatin1Char('1')) + QChar(0xD83D) + QChar(0xDE00), kTextPasswordTooLong},
        {"a NUL inside", QStringLiteral("12") + QChar(0) + QStringLiteral("34"), kTextPasswordHoldsNul},
        {"a NUL at the end", QStringLiteral("1234") + QChar(0), kTextPasswordHoldsNul},
    };
    for (int lang = 0; lang < 4; ++lang) {
        ScopedValue<int> language(gLan, lang);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", language " << lang);
            ASSERT_TRUE(edited_.setPasswordText(QStringLiteral("old")));
            screen->newPassword->setText(c.typed);
            screen->confirmPassword->setText(c.typed);
            // Announced before ChangePwd(), because the box opens during that call.
            boxes_->expect(QStringLiteral("WarnBox"), 1, gaLanStr[c.message][lang]);
            screen->ChangePwd();
            EXPECT_EQ(boxes_->remaining(), 0) << boxes_->prompts().join(QStringLiteral(" / ")).toStdString();
            if (c.message == 279) {
                EXPECT_EQ(edited_.passwordText(), c.typed);
                EXPECT_TRUE(screen->newPassword->text().isEmpty());
                EXPECT_TRUE(screen->confirmPassword->text().isEmpty());
                continue;
            }
            EXPECT_EQ(edited_.passwordText(), QStringLiteral("old"));
            // Bytes 0 to 2 hold "old". A refused password written in part could leave its tail
            // behind the terminating zero, where passwordText() would not show it.
            for (int i = 3; i < WizardPara::kPasswordSize; ++i)
                ASSERT_EQ(edited_.password[i], 0) << "byte " << i;
            EXPECT_EQ(screen->newPassword->text(), c.typed) << "the entries keep their text";
            EXPECT_EQ(screen->confirmPassword->text(), c.typed);
        }
    }
    // An empty text would let the comparisons above pass with a blank message box, so every
    // language must have one.
    for (const int id : {kTextPasswordTooLong, kTextPasswordHoldsNul}) {
        for (int lang = 0; lang < 4; ++lang)
            EXPECT_FALSE(gaLanStr[id][lang].isEmpty()) << "text " << id << ", language " << lang;
        EXPECT_NE(gaLanStr[id][0], gaLanStr[id][1]);
    }
    // The limit is told in bytes, as it is counted: 34 characters of three
    // bytes are refused, which "at most 99 characters" would not explain.
    EXPECT_TRUE(gaLanStr[kTextPasswordTooLong][1].contains(QStringLiteral("99 bytes")));
    EXPECT_FALSE(gaLanStr[kTextPasswordTooLong][1].contains(QStringLiteral("characters!")));
    EXPECT_EQ(live_.password[0], 0) << "the live password changes only when the settings are applied";
}

TEST_F(ParamMapTest, PasswordChangeRefusesEmptyOrDifferentEntries)
{
    // An empty entry is reported before a difference: "" against "123" gives 278, and 280 is left
    // for two filled entries that differ.
    const struct {
        const char* first;
        const char* second;
        int warning;
    } cases[] = {{"", "", 278}, {"123", "", 278}, {"", "123", 278}, {"123", "124", 280}};
    for (const auto& c : cases) {
        std::strcpy(edited_.password, "old");
        screen->newPassword->setText(QString::fromLatin1(c.first));
        screen->confirmPassword->setText(QString::fromLatin1(c.second));
        boxes_->expect(QStringLiteral("WarnBox"), 1, gaLanStr[c.warning][1]);
        screen->ChangePwd();
        EXPECT_STREQ(edited_.password, "old");
        EXPECT_EQ(screen->newPassword->text(), QString::fromLatin1(c.first)) << "the entries keep their text";
    }
    // Checked once after all cases: a warning that never opened in one of them would still be
    // waiting here.
    EXPECT_EQ(boxes_->remaining(), 0);
}
