// The on-screen number pad and keyboard, driven by clicks on their keys.

#include "tests/widgets/KitTestSupport.h"

#include "startup/Globals.h"
#include "widgets/ColorButton.h"
#include "widgets/Edit.h"
#include "widgets/KitGlobals.h"
#include "widgets/NumCharInput.h"
#include "widgets/NumberInput.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <cstdlib>

namespace {
// Clicking number opens the digit pad and clicking text the full keyboard. The tests click keys
// through the global pad pointers and compare the edit's text, so they cover the whole way from
// key to field.
class PadTest : public KitScreenTest {
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        // The first argument picks the pad: 1 leads to the number pad and 6 to the keyboard. Both
        // edits are created before top is shown, so they appear with it; a child added later needs
        // its own show().
        number = new Edit(1, &top, 1);
        number->setGeometry(100, 100, 150, 50);
        text = new Edit(6, &top, 1);
        text->setGeometry(100, 300, 150, 50);
        showActive(&top);
    }
    ColorButton* keyShowing(const QString& label) const
    {
        for (int id = 0; id < NumCharInput::kCharKeys; ++id)
            if (gpNumCharPad->charKey(id)->text() == label)
                return gpNumCharPad->charKey(id);
        return nullptr;
    }
    void typeOnKeyboard(const QString& chars)
    {
        for (const QChar ch : chars) {
            ColorButton* key = keyShowing(QString(ch));
            // Labels follow the active key set, so the caller must have switched to the set that
            // holds these characters. A failed ASSERT leaves just this helper, and the calling
            // test carries on with the text typed so far.
            ASSERT_NE(key, nullptr) << "no key for " << QString(ch).toStdString();
            click(key);
        }
    }

    Edit* number = nullptr;
    Edit* text = nullptr;
};
} // namespace

TEST_F(PadTest, NumberPadGeometryAndLabels)
{
    Edit probe(0, nullptr, 1);
    ASSERT_NE(gpNumPad, nullptr);
    EXPECT_EQ(gpNumPad->size(), QSize(427, 230));
    EXPECT_EQ(gpNumPad->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(gpNumPad->windowFlags() & Qt::WindowStaysOnTopHint);
    QString rows;
    for (int id = 0; id < 10; ++id) {
        ColorButton* key = gpNumPad->digitKey(id);
        // Keys sit four to a row, 106 apart across and 76 down. Key 6 lands in column 2 of row 1,
        // at (217, 81); key 9 is at (111, 157), and backspace and Confirm take the two places left
        // in that last row.
        EXPECT_EQ(key->geometry(), QRect(5 + 106 * (id % 4), 5 + 76 * (id / 4), 100, 70));
        EXPECT_EQ(key->focusPolicy(), Qt::NoFocus);
        rows += key->text();
    }
    EXPECT_EQ(rows, QStringLiteral("1234567890"));
    EXPECT_EQ(gpNumPad->backspaceKey()->geometry(), QRect(217, 157, 100, 70));
    EXPECT_EQ(gpNumPad->confirmKey()->geometry(), QRect(323, 157, 100, 70));
    EXPECT_EQ(gpNumPad->backspaceKey()->text(), QStringLiteral("BS"));
    EXPECT_EQ(gpNumPad->confirmKey()->text(), QStringLiteral("Confirm"));
    EXPECT_FALSE(gpNumPad->grab().isNull());
}

TEST_F(PadTest, DigitsBackspaceAndConfirmIntoALineEdit)
{
    number->setText(QStringLiteral("250"));
    click(number);
    ASSERT_TRUE(gpNumPad->isVisible());
    EXPECT_TRUE(number->text().isEmpty());

    clickDigit(3);
    clickDigit(7);
    EXPECT_EQ(number->text(), QStringLiteral("37"));
    EXPECT_TRUE(number->hasFocus()) << "a key never takes the focus from the edit";

    click(gpNumPad->backspaceKey());
    EXPECT_EQ(number->text(), QStringLiteral("3"));
    EXPECT_FALSE(gpNumPad->replaceNext());
    click(gpNumPad->backspaceKey());
    EXPECT_TRUE(number->text().isEmpty());
    EXPECT_TRUE(gpNumPad->replaceNext()) << "emptying the field arms replace-next";
    click(gpNumPad->backspaceKey());
    EXPECT_TRUE(number->text().isEmpty());

    // The armed flag covers one digit: 5 replaces the field's content and 0 is appended to it,
    // giving 50. Were the flag to stay set, the result would be 0.
    clickDigit(5);
    clickDigit(0);
    EXPECT_EQ(number->text(), QStringLiteral("50"));

    click(gpNumPad->confirmKey());
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_FALSE(number->hasFocus());
    EXPECT_EQ(win->currentEdit, nullptr);
    EXPECT_EQ(number->text(), QStringLiteral("50"));
}

TEST_F(PadTest, RangedFieldClampsEveryDigit)
{
    number->setRange(10, 255);
    click(number);
    // The limits apply after every key, not at Confirm. A 1 is below 10 and is raised to 10; the
    // next 9 is appended to that, giving 109, which fits; another 9 would make 1099, which is cut
    // to 255.
    clickDigit(1);
    EXPECT_EQ(number->text(), QStringLiteral("10"));
    clickDigit(9);
    EXPECT_EQ(number->text(), QStringLiteral("109"));
    clickDigit(9);
    EXPECT_EQ(number->text(), QStringLiteral("255"));
}

TEST_F(PadTest, TouchingAnotherFieldCancelsTheOpenPad)
{
    auto* other = new Edit(1, &top, 1);
    other->setGeometry(400, 100, 150, 50);
    other->show();
    number->setText(QStringLiteral("8"));
    click(number);
    clickDigit(4);
    // Press and release are sent apart to see the state between them: the press closes the open
    // pad and makes other the current edit, and the release opens the pad again. The 4 typed so
    // far stays in number; the earlier 8 does not come back.
    QTest::mousePress(other, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_EQ(win->currentEdit, other);
    QTest::mouseRelease(other, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(gpNumPad->isVisible());
    EXPECT_EQ(number->text(), QStringLiteral("4"));
}

TEST_F(PadTest, PasswordEditShufflesTheDigitsAndTypesTheLabels)
{
    auto* password = new Edit(5, &top, 1);
    password->setGeometry(300, 100, 150, 50);
    password->setEchoMode(QLineEdit::Password);
    password->show();

    QSet<QString> orders;
    // Twelve showings are compared because two shuffles may be equal by chance. Each round hides
    // the pad at the end so that the next click has to show it anew.
    for (int round = 0; round < 12; ++round) {
        click(password);
        ASSERT_TRUE(gpNumPad->isVisible());
        ASSERT_EQ(win->currentEdit, password);
        QString order;
        QSet<QString> labels;
        for (int id = 0; id < 10; ++id) {
            order += gpNumPad->digitKey(id)->text();
            labels.insert(gpNumPad->digitKey(id)->text());
        }
        EXPECT_EQ(labels.size(), 10) << order.toStdString();
        orders.insert(order);
        gpNumPad->hide();
    }
    EXPECT_GT(orders.size(), 1) << "the order changes between showings";

    click(password);
    click(gpNumPad->digitKey(0));
    click(gpNumPad->digitKey(9));
    // The expected text is read from the labels after the clicks, so the check fails if a key
    // types its id or if the layout changes during typing.
    EXPECT_EQ(password->text(), gpNumPad->digitKey(0)->text() + gpNumPad->digitKey(9)->text());

    // A plain field shows the fixed layout again.
    gpNumPad->hide();
    click(number);
    EXPECT_EQ(gpNumPad->digitKey(0)->text(), QStringLiteral("1"));
    EXPECT_EQ(gpNumPad->digitKey(9)->text(), QStringLiteral("0"));
}

TEST_F(PadTest, ShuffleIsAPermutationAndLeavesTheCRandomGeneratorAlone)
{
    // The first value after seeding with 42 is noted, then the same seed is set again. A draw from
    // rand() inside genRandomNumber would move the sequence on, and the value after the loop would
    // no longer match.
    std::srand(42);
    const int expected = std::rand();
    std::srand(42);
    for (int i = 0; i < 100; ++i) {
        std::vector<int> digits = genRandomNumber();
        std::sort(digits.begin(), digits.end());
        for (int d = 0; d < 10; ++d)
            ASSERT_EQ(digits[size_t(d)], d);
    }
    EXPECT_EQ(std::rand(), expected);

    // A seeded generator gives the same order again.
    QRandomGenerator first(2024);
    // Two generators with equal seeds are needed, since drawing from one moves its state on.
    QRandomGenerator second(2024);
    const std::vector<int> order = genRandomNumber(first);
    EXPECT_EQ(genRandomNumber(second), order);
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(PadTest, KeyboardGeometryAndStates)
{
    Edit probe(0, nullptr, 1);
    NumCharInput* pad = gpNumCharPad;
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->size(), QSize(785, 295));
    EXPECT_FALSE(pad->windowFlags() & Qt::WindowStaysOnTopHint);
    // The checks pick the row ends: the first row holds keys 0 to 10 at steps of 70, so key 10 is
    // at 10 + 10 * 70 = 710. Keys 11 and 21 begin the next rows, and key 36 is the last character
    // key.
    EXPECT_EQ(pad->charKey(0)->geometry(), QRect(10, 10, 65, 65));
    EXPECT_EQ(pad->charKey(10)->geometry(), QRect(710, 10, 65, 65));
    EXPECT_EQ(pad->charKey(11)->geometry(), QRect(42, 80, 65, 65));
    EXPECT_EQ(pad->charKey(21)->geometry(), QRect(62, 150, 65, 65));
    EXPECT_EQ(pad->charKey(36)->geometry(), QRect(106 + 6 * 70, 220, 65, 65));
    EXPECT_EQ(pad->toggleKey()->geometry(), QRect(695, 150, 80, 65));
    EXPECT_EQ(pad->capsKey()->geometry(), QRect(10, 220, 80, 65));
    EXPECT_EQ(pad->backspaceKey()->geometry(), QRect(605, 220, 80, 65));
    EXPECT_EQ(pad->confirmKey()->geometry(), QRect(695, 220, 80, 65));

    auto rows = [pad]() {
        QString s;
        for (int id = 0; id < NumCharInput::kCharKeys; ++id)
            s += pad->charKey(id)->text();
        return s;
    };
    pad->show();
    EXPECT_EQ(rows(), QStringLiteral("1234567890_qwertyuiopasdfghjklzxcvbnm"));
    EXPECT_EQ(pad->toggleKey()->text(), QStringLiteral("symbol"));
    EXPECT_EQ(pad->capsKey()->text(), QStringLiteral("Lower"));

    pad->SlotChgChar_Punc();
    EXPECT_EQ(rows(), QStringLiteral("1234567890_-=[]\\;',./@#$%^?*()`~!{}:\""));
    EXPECT_EQ(pad->toggleKey()->text(), QStringLiteral("character"));
    EXPECT_EQ(pad->capsKey()->text(), QStringLiteral("Lower"));

    // From the symbols, the caps key goes straight to capitals instead of back to lower case
    // first. The second call then returns to lower case.
    pad->SlotCap();
    EXPECT_EQ(rows(), QStringLiteral("1234567890_QWERTYUIOPASDFGHJKLZXCVBNM"));
    EXPECT_EQ(pad->toggleKey()->text(), QStringLiteral("symbol"));
    EXPECT_EQ(pad->capsKey()->text(), QStringLiteral("Capital"));

    pad->SlotCap();
    EXPECT_EQ(pad->keySet(), NumCharInput::LowerCase);
    pad->SlotChgChar_Punc();
    pad->SlotChgChar_Punc();
    EXPECT_EQ(pad->keySet(), NumCharInput::LowerCase);

    pad->SlotCap();
    pad->hide();
    pad->show();
    EXPECT_EQ(pad->keySet(), NumCharInput::LowerCase) << "showing always starts in lower case";
    EXPECT_EQ(pad->toggleKey()->text(), QStringLiteral("symbol"));
    pad->hide();
}

TEST_F(PadTest, KeyboardTypesSignDecimalAndLettersKeepingTheText)
{
    text->setText(QStringLiteral("ab"));
    click(text);
    ASSERT_TRUE(gpNumCharPad->isVisible());
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_EQ(text->text(), QStringLiteral("ab")) << "a keyboard field keeps its text";

    // The text grows across three key sets: c1 from the lower-case set, -.5 from the symbols,
    // where the digits are still present, and Z_ from the capitals.
    typeOnKeyboard(QStringLiteral("c1"));
    click(gpNumCharPad->toggleKey());
    typeOnKeyboard(QStringLiteral("-.5"));
    click(gpNumCharPad->capsKey());
    typeOnKeyboard(QStringLiteral("Z_"));
    EXPECT_EQ(text->text(), QStringLiteral("abc1-.5Z_"));
    EXPECT_TRUE(text->hasFocus());

    text->setText(QStringLiteral("abc"));
    click(gpNumCharPad->backspaceKey());
    EXPECT_EQ(text->text(), QStringLiteral("ab"));
    EXPECT_EQ(text->cursorPosition(), 1);
    text->setText(QString());
    click(gpNumCharPad->backspaceKey());
    EXPECT_TRUE(text->text().isEmpty());
    EXPECT_EQ(text->cursorPosition(), 0);

    click(gpNumCharPad->confirmKey());
    EXPECT_FALSE(gpNumCharPad->isVisible());
    EXPECT_TRUE(text->hasFocus()) << "the keyboard's Confirm leaves the focus on the edit";
    EXPECT_EQ(win->currentEdit, text);
}

TEST_F(PadTest, ReturnClosesTheKeyboardFirst)
{
    text->setText(QStringLiteral("x"));
    click(text);
    ASSERT_TRUE(gpNumCharPad->isVisible());
    // The key goes to the edit, which holds the focus while the keyboard is open. This Return
    // hides the keyboard and does not take the focus away.
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_FALSE(gpNumCharPad->isVisible());
    EXPECT_TRUE(text->hasFocus());
}
