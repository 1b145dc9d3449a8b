// Value editors: the parameter box, the threshold pair, check box, picture
// label, address and date editors and the jump slider.

#include "tests/widgets/KitTestSupport.h"

#include "platform/Clock.h"
#include "tests/support/RecordingSystemPort.h"
#include "widgets/C_Slider.h"
#include "widgets/CheckBox.h"
#include "widgets/ColorButton.h"
#include "widgets/EditBox.h"
#include "widgets/EditDateTime.h"
#include "widgets/EditIP.h"
#include "widgets/EditTempBox.h"
#include "widgets/KitGlobals.h"
#include "widgets/Label.h"
#include "widgets/NumberInput.h"

#include <QDateEdit>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>

#include <limits>

namespace {
// Gives the tests a window, top, in which the editors are placed, so they are destroyed with it
// and the number pad has a parent to open in. A typing test shows the window first, touches a
// field to open the pad and then clicks digits; each digit goes through the field into the editor,
// whose value and text are compared afterwards.
class EditorTest : public KitScreenTest {
protected:
    // Each box gets the same position, so two boxes made in one test lie on top of each other. By
    // default the value is shown as a plain whole number without a unit.
    EditBox* box(int lower, int upper, int type = 0, int divisor = 1, const QString& unit = QString())
    {
        auto* b = new EditBox(lower, upper, &top, QStringLiteral("Delay"), unit, type, divisor);
        b->move(10, 10);
        return b;
    }
    // Opens the number pad on a field as a touch does.
    void touch(QLineEdit* field) { click(field); }
};
constexpr int kIntMax = std::numeric_limits<int>::max();
} // namespace

TEST_F(EditorTest, EditBoxStepsAndClampsAtBothEnds)
{
    EditBox* b = box(1, 10);
    QSignalSpy changed(b, &EditBox::valueChanged);
    b->setValue(7);
    // 7 + 5 = 12 is cut to the upper bound 10, and 10 - 5 then gives 5.
    b->AddFive();
    EXPECT_EQ(b->value(), 10);
    b->SubFive();
    EXPECT_EQ(b->value(), 5);
    // Four steps lead from 5 to 1; the other four find the value at its lower bound and leave it
    // there.
    for (int i = 0; i < 8; ++i)
        b->SubOne();
    EXPECT_EQ(b->value(), 1);
    EXPECT_EQ(b->field()->text(), QStringLiteral("1"));
    // These steps go through the button instead of the method, which also checks its connection.
    // Nine clicks lead from 1 to 10 and three change nothing.
    for (int i = 0; i < 12; ++i)
        click(b->addOneButton());
    EXPECT_EQ(b->value(), 10);
    // One setValue, one AddFive, one SubFive, 8 SubOne and 12 clicks make 23 signals. Listeners
    // must expect repeats of the same value.
    EXPECT_EQ(changed.count(), 1 + 1 + 1 + 8 + 12) << "emitted every time, also when nothing changed";
    EXPECT_EQ(changed.last().at(0).toInt(), 10);
    EXPECT_TRUE(b->addOneButton()->autoRepeat());
    EXPECT_TRUE(b->subFiveButton()->autoRepeat());
}

TEST_F(EditorTest, EditBoxTypingBackspaceAndUse0)
{
    EditBox* wide = box(30, 9999);
    showActive(&top);
    touch(wide->field());
    ASSERT_TRUE(gpNumPad->isVisible());
    // The 4 is raised to the lower bound 30 at once, so the 5 is appended to "30" and gives 305,
    // not 45.
    clickDigit(4);
    EXPECT_EQ(wide->value(), 30) << "the clamp applies after every digit";
    clickDigit(5);
    EXPECT_EQ(wide->value(), 305);
    EXPECT_EQ(wide->field()->text(), QStringLiteral("305"));
    wide->setValue(45);
    // Erasing turns 45 into 4, which the clamp raises to 30 again.
    click(gpNumPad->backspaceKey());
    EXPECT_EQ(wide->value(), 30);

    EditBox* zero = box(1, 100);
    // With setUse0(true), deleting the last digit gives 0 although the range starts at 1; without
    // it the same step ends at 1. The field is refilled with the value, so deleteValue() does not
    // report it as emptied.
    zero->setUse0(true);
    zero->setValue(7);
    bool emptied = false;
    zero->field()->deleteValue(emptied);
    EXPECT_EQ(zero->value(), 0);
    EXPECT_FALSE(emptied);
    zero->setUse0(false);
    zero->setValue(7);
    zero->field()->deleteValue(emptied);
    EXPECT_EQ(zero->value(), 1);
}

TEST_F(EditorTest, EditBoxConfirmWithoutTypingShowsTheValueAgain)
{
    EditBox* b = box(0, 500);
    b->setValue(123);
    showActive(&top);
    QSignalSpy changed(b, &EditBox::valueChanged);
    touch(b->field());
    // Opening the pad empties only the text. An empty field is no number, so the value stays 123
    // and can be written back on confirm.
    EXPECT_TRUE(b->field()->text().isEmpty());
    EXPECT_EQ(b->value(), 123);
    EXPECT_EQ(gpNumPad->parentWidget(), &top) << "flag 8 puts the pad in the box's parent";
    click(gpNumPad->confirmKey());
    EXPECT_EQ(b->field()->text(), QStringLiteral("123"));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toInt(), 123);
}

TEST_F(EditorTest, EditBoxDecimalView)
{
    EditBox* b = box(0, 1000, 2, 10, QStringLiteral("s"));
    // The value is stored in tenths: 125 / 10 is shown as 12.5. The buttons still step the stored
    // number by 1 and 5, so their labels read 0.1 and 0.5.
    b->setValue(125);
    EXPECT_EQ(b->field()->text(), QStringLiteral("12.5"));
    EXPECT_EQ(b->subFiveButton()->text(), QStringLiteral("- 0.5"));
    EXPECT_EQ(b->subOneButton()->text(), QStringLiteral("- 0.1"));
    EXPECT_EQ(b->addOneButton()->text(), QStringLiteral("+ 0.1"));
    EXPECT_EQ(b->addFiveButton()->text(), QStringLiteral("+ 0.5"));
    b->AddOne();
    EXPECT_EQ(b->value(), 126);
    EXPECT_EQ(b->field()->text(), QStringLiteral("12.6"));
    ASSERT_NE(b->field()->unitLabel(), nullptr);
    EXPECT_EQ(b->field()->unitLabel()->text(), QStringLiteral("s"));
    // The unit label is 27 px per character plus 10, so "s" takes 1 x 27 + 10 = 37.
    EXPECT_EQ(b->field()->unitLabel()->size(), QSize(37, 50));

    EditBox* hidden = box(0, 10, 1, 1);
    hidden->setValue(5);
    EXPECT_TRUE(hidden->field()->text().isEmpty()) << "other types show nothing";
    EXPECT_EQ(hidden->value(), 5);
}

TEST_F(EditorTest, EditBoxSampleShowAndLabel)
{
    EditBox* b = box(0, 10);
    // The window is shown first because isVisible() is false for every child of a hidden window,
    // and the checks for hidden buttons would then prove nothing.
    showActive(&top);
    b->setSampleShow();
    EXPECT_FALSE(b->subFiveButton()->isVisible());
    EXPECT_FALSE(b->addFiveButton()->isVisible());
    EXPECT_TRUE(b->field()->isVisible());
    EXPECT_TRUE(b->label()->isVisible());
    b->setText(QStringLiteral("Other"));
    EXPECT_EQ(b->label()->text(), QStringLiteral("Other"));
    b->setLabelColor(Qt::red);
    // A palette keeps one colour per state group. Reading the inactive group shows that the label
    // stays red when its window is not the active one.
    EXPECT_EQ(b->label()->palette().color(QPalette::Inactive, QPalette::WindowText), QColor(Qt::red));
}

TEST_F(EditorTest, TempBoxTypesUntilFocusLeavesThenClamps)
{
    auto* t = new EditTempBox(0, 1000, 0, 0, &top, QStringLiteral("T"), QString(), 0, 1);
    EXPECT_EQ(t->getMinValue(), 0);
    EXPECT_EQ(t->getMaxValue(), 1000);
    showActive(&top);
    touch(t->upperField());
    // Unlike the single box, this one does not clamp per digit: 1, 12, 123 and 1234 all stand.
    // Only the confirm key, which takes the focus away, pulls the value to 1000.
    for (int d : {1, 2, 3, 4})
        clickDigit(d);
    EXPECT_EQ(t->upperField()->text(), QStringLiteral("1234"));
    EXPECT_EQ(t->getMaxValue(), 1234);
    click(gpNumPad->confirmKey());
    EXPECT_EQ(t->getMaxValue(), 1000);
    EXPECT_EQ(t->upperField()->text(), QStringLiteral("1000"));

    touch(t->lowerField());
    // Four nines give 9999, and backspace leaves 999. That lies within 0..1000, so the confirm key
    // does not change it.
    for (int d : {9, 9, 9, 9})
        clickDigit(d);
    click(gpNumPad->backspaceKey());
    EXPECT_EQ(t->getMinValue(), 999);
    click(gpNumPad->confirmKey());
    EXPECT_EQ(t->getMinValue(), 999) << "a lower threshold above the upper one stays";

    t->setValueRange(10, 20);
    // Both thresholds belong to the range: 10 and 20 pass, 9 and 21 do not.
    for (int v : {9, 10, 15, 20, 21}) {
        t->setValue(v);
        EXPECT_EQ(t->judgeValue(), v >= 10 && v <= 20) << v;
    }
    EXPECT_TRUE(t->checkFocus(t->upperField()));
    EXPECT_FALSE(t->checkFocus(t->lowerField()));
}

TEST_F(EditorTest, TempBoxTenthsView)
{
    auto* t = new EditTempBox(0, 1000, 5, 6, &top, QStringLiteral("T"), QStringLiteral("C"), 2, 10);
    // Thresholds and value are whole tenths: 255 is shown as 25.5, and 800 as "80" without a
    // trailing ".0".
    t->setValueRange(255, 800);
    t->setValue(367);
    EXPECT_EQ(t->lowerField()->text(), QStringLiteral("25.5"));
    EXPECT_EQ(t->upperField()->text(), QStringLiteral("80"));
    EXPECT_EQ(t->valueLabel()->text(), QStringLiteral("36.7"));
}

// Edge cases that matter: an empty range, a zero divisor, ten digits typed.
TEST_F(EditorTest, EditorEdgeCaseTable)
{
    showActive(&top);
    struct Case {
        const char* name;
        int lower;
        int upper;
        int type;
        int divisor;
        const char* digits;
        int value;
        const char* shown;
    };
    // Digits are clamped one by one. With an upper bound of 5000, 9999 becomes 5000, and each
    // further 9 makes 50009, which is cut again. With the largest int as bound, nine nines still
    // fit and the tenth digit saturates.
    const Case cases[] = {
        {"min = max, typed below", 5, 5, 0, 1, "3", 5, "5"},
        {"min = max, typed above", 5, 5, 0, 1, "99", 5, "5"},
        {"divisor 0 counts as 1", 0, 100, 2, 0, "42", 42, "42"},
        {"negative divisor counts as 1", 0, 100, 2, -10, "7", 7, "7"},
        {"ten digits into a wide box", 0, kIntMax, 0, 1, "9999999999", kIntMax, "2147483647"},
        {"ten digits into a narrow box", 0, 5000, 0, 1, "9999999999", 5000, "5000"},
        {"ten digits, tenths", 0, 1000, 2, 10, "1234567890", 1000, "100"},
    };
    for (const Case& c : cases) {
        EditBox* b = box(c.lower, c.upper, c.type, c.divisor);
        // A child created after its window was shown stays hidden until show() is called, and a
        // touch needs a visible field.
        b->show();
        touch(b->field());
        for (const char* d = c.digits; *d; ++d)
            clickDigit(*d - '0');
        EXPECT_EQ(b->value(), c.value) << c.name;
        EXPECT_EQ(b->field()->text(), QString::fromLatin1(c.shown)) << c.name;
        // Closing the pad rewrites the field from the value, so the value must come through
        // unchanged.
        click(gpNumPad->confirmKey());
        EXPECT_EQ(b->value(), c.value) << c.name;
        if (c.divisor < 1 && c.type == 2) {
            // A divisor below 1 is taken as 1, so the label is the whole step and nothing is
            // divided by zero.
            EXPECT_EQ(b->addFiveButton()->text(), QStringLiteral("+ 5")) << c.name;
        }
        // The pad sits in the window and not in the box, so it outlives the box and serves the
        // next case.
        delete b;
    }

    // The threshold pair builds numbers without a clamp until the focus
    // leaves: ten digits saturate instead of overflowing.
    auto* t = new EditTempBox(0, 1000, 0, 0, &top, QStringLiteral("T"), QString(), 2, 0);
    t->show();
    touch(t->upperField());
    for (char d : std::string("9999999999"))
        clickDigit(d - '0');
    // 999999999 still fits an int, the tenth digit does not, so the number stops at 2147483647.
    // The confirm key then brings it down to the bound 1000.
    EXPECT_EQ(t->getMaxValue(), kIntMax);
    click(gpNumPad->confirmKey());
    EXPECT_EQ(t->getMaxValue(), 1000);
    EXPECT_EQ(t->upperField()->text(), QStringLiteral("1000"));

    auto* same = new EditTempBox(7, 7, 0, 0, &top, QStringLiteral("T"), QString(), 0, 1);
    same->setValueRange(-5, 99);
    // The range is the single number 7, so both -5 and 99 are pulled to it.
    same->CheckRange();
    EXPECT_EQ(same->getMinValue(), 7);
    EXPECT_EQ(same->getMaxValue(), 7);
}

TEST_F(EditorTest, UnitLabelFollowsTheNumber)
{
    EditBox* b = box(0, 1000, 0, 1, QStringLiteral("mm"));
    QLabel* unit = b->field()->unitLabel();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->width(), 2 * 27 + 10);
    // The right text margin equals the width of the unit label, which keeps the digits from
    // running under it.
    EXPECT_EQ(b->field()->textMargins().right(), unit->width());
    b->setValue(123);
    // The position depends on the number of digits: with a 150 px field, a 64 px label and three
    // digits, 27 * 3 / 2 is 40 in whole numbers, and (150 - 64 + 40) / 2 puts the label at x = 63.
    EXPECT_EQ(unit->pos(), QPoint((150 - 64 + 27 * 3 / 2) / 2, 1));
    EXPECT_EQ(b->field()->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(b->field()->alignment(), Qt::AlignCenter);
}

TEST_F(EditorTest, CheckBoxAndPictureLabel)
{
    CheckBox check(nullptr, QStringLiteral("On"));
    // Any number other than 0 checks the box, but it reads back as 1, so the original 5 is not
    // kept.
    check.setValue(5);
    EXPECT_TRUE(check.isChecked());
    EXPECT_EQ(check.value(), 1);
    check.setValue(0);
    EXPECT_EQ(check.value(), 0);
    EXPECT_TRUE(check.styleSheet().startsWith(QStringLiteral("QCheckBox::indicator {width: 32px; height: 32px;}")));
    EXPECT_EQ(check.font().pixelSize(), 28);

    Label label(nullptr, QPixmap());  // a missing picture is only empty
    QSignalSpy clicked(&label, &Label::clicked);
    QTest::mousePress(&label, Qt::RightButton);
    QTest::mousePress(&label, Qt::LeftButton);
    // Two presses but one signal: the right button is ignored, and the left one counts without
    // waiting for its release.
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(EditorTest, AddressEditor)
{
    auto* ip = new EditIP(QStringLiteral("IP"), 0, &top);
    QSignalSpy changed(ip, &EditIP::textchange);
    ip->setAddress(QStringLiteral("192.168.1.10"));
    EXPECT_EQ(ip->getAddress(), QStringLiteral("192.168.1.10"));
    EXPECT_EQ(changed.last().at(0).toString(), QStringLiteral("192.168.1.10"));

    ip->setAddress(QStringLiteral("10.0.0"));
    EXPECT_EQ(ip->getAddress(), QStringLiteral("10.0.0.10")) << "field 4 keeps its old text";
    // Parts beyond the fourth also go into the last field, so the 5 replaces the 4.
    ip->setAddress(QStringLiteral("1.2.3.4.5"));
    EXPECT_EQ(ip->getAddress(), QStringLiteral("1.2.3.5"));
    ip->setAddress(QStringLiteral("1..3.4"));
    EXPECT_EQ(ip->getAddress(), QStringLiteral("1.2.3.4")) << "field 2 keeps its old text";
    // Numbers above 255 are cut to 255, while -1 and the letter are read back as 0.
    ip->setAddress(QStringLiteral("300.256.-1.x"));
    EXPECT_EQ(ip->field(0)->text(), QStringLiteral("255"));
    EXPECT_EQ(ip->field(1)->text(), QStringLiteral("255"));
    EXPECT_EQ(ip->getAddress(), QStringLiteral("255.255.0.0"));

    ip->field(0)->setText(QStringLiteral("192"));
    ip->field(1)->setText(QString());
    // getAddress() reads an empty field as 0 and drops a trailing dot, so these texts give
    // 192.0.12.7.
    ip->field(2)->setText(QStringLiteral("12."));
    ip->field(3)->setText(QStringLiteral("7"));
    EXPECT_EQ(ip->getAddress(), QStringLiteral("192.0.12.7"));
    EXPECT_EQ(changed.last().at(0).toString(), QStringLiteral("192.0.12.7"));
    EXPECT_EQ(ip->field(0)->flags(), 9);
    // The second constructor argument selects where the pad opens: 0 gives flags 9, the parent of
    // the field's parent, and 1 gives 0x21, the network dialog.
    EXPECT_EQ(EditIP(QStringLiteral("IP"), 1, nullptr).field(0)->flags(), 0x21);
    EXPECT_EQ(ip->height(), 80);
}

TEST_F(EditorTest, AddressDotKeyMovesToTheNextField)
{
    auto* ip = new EditIP(QStringLiteral("IP"), 0, &top);
    ip->setGeometry(10, 10, 700, 80);
    showActive(&top);
    ip->field(0)->setFocus();
    QTest::keyClicks(ip->field(0), QStringLiteral("10"));
    // The period is not typed into the field. The field reports it as a dot, and the editor
    // answers by moving the focus on.
    QTest::keyClick(ip->field(0), Qt::Key_Period);
    EXPECT_TRUE(ip->field(1)->hasFocus());
    EXPECT_EQ(ip->field(1)->text(), QStringLiteral("0"));
    EXPECT_EQ(ip->getAddress(), QStringLiteral("10.0.0.0"));
}

TEST_F(EditorTest, DateEditorSetsTheClockThroughTheMachineSeam)
{
    // A clock with a fixed time makes the text of the commands below predictable. It is installed
    // before ShowDateTime() copies the time into the two fields.
    Clock::install(std::make_unique<ManualClock>(QDateTime(QDate(2024, 1, 31), QTime(14, 25, 1))));
    EditDateTime editor(QString(), nullptr);
    EXPECT_EQ(editor.height(), 80);
    EXPECT_EQ(editor.dateEdit()->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(editor.timeEdit()->displayFormat(), QStringLiteral("HH:mm:ss"));
    editor.ShowDateTime();
    EXPECT_EQ(editor.dateEdit()->date(), QDate(2024, 1, 31));

    auto& port = RecordingSystemPort::current();
    // The order matters: date sets the system clock, then hwclock --systohc copies it to the
    // hardware clock. The other way round, the old time would be stored.
    port.expect(QStringLiteral("exec: date -s 2024-01-31 14:25:01"))
        .expect(QStringLiteral("exec: hwclock --systohc"));
    editor.setSysDateTime();
    EXPECT_EQ(port.calls(), (QStringList{"exec: date -s 2024-01-31 14:25:01", "exec: hwclock --systohc"}));
    EXPECT_TRUE(port.unmetExpectations().isEmpty());
}

TEST_F(EditorTest, HardwareClockIsWrittenEvenWhenDateOverran)
{
    Clock::install(std::make_unique<ManualClock>(QDateTime(QDate(2025, 12, 1), QTime(0, 0, 0))));
    EditDateTime editor(QString(), nullptr);
    editor.ShowDateTime();
    SystemResult timedOut;
    timedOut.exitCode = -1;
    auto& port = RecordingSystemPort::current();
    port.expect(QStringLiteral("exec: date -s 2025-12-01 00:00:00"), timedOut)
        .expect(QStringLiteral("exec: hwclock --systohc"));
    // The first command reports a failure here. If setSysDateTime() stopped at it, the hwclock
    // call would remain in the unmet expectations.
    editor.setSysDateTime();
    EXPECT_TRUE(port.unmetExpectations().isEmpty());
}

TEST_F(EditorTest, JumpSliderSnapsItsEnds)
{
    struct Case {
        int width;
        int minimum;
        int maximum;
        int x;
        int value;
    };
    // Within 10 px of an end the value jumps to that end: at width 500, x = 495 gives 100 and not
    // 99, x = 9 gives 0, but 10 and 490 are scaled to 2 and 98. The 10 px wide slider does not
    // snap, so its middle still gives 50. In the last row the span is 4294967295, more than an int
    // can hold.
    const Case cases[] = {
        {500, 0, 100, 495, 100}, {500, 0, 100, 5, 0},     {500, 0, 100, 250, 50},  {500, 0, 100, 490, 98},
        {500, 0, 100, 9, 0},     {500, 0, 100, 10, 2},    {500, -50, 50, 250, 0},  {500, 5, 5, 250, 5},
        {10, 0, 100, 5, 50},     {30, 0, 100, 31, 100},   {500, std::numeric_limits<int>::min(), kIntMax, 500, kIntMax},
    };
    for (const Case& c : cases) {
        C_Slider slider(nullptr);
        slider.resize(c.width, 30);
        slider.setRange(c.minimum, c.maximum);
        // The spy is created after setRange(), so only the jump itself is counted.
        QSignalSpy changed(&slider, &C_Slider::cChgValue);
        // Only a release is sent, so the jump must not depend on an earlier press.
        QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(c.x, 10));
        EXPECT_EQ(slider.value(), c.value) << c.width << " " << c.x;
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.first().at(0).toInt(), c.value);
    }
    C_Slider none(nullptr);
    none.resize(0, 30);
    QTest::mouseRelease(&none, Qt::LeftButton, Qt::NoModifier, QPoint(0, 10));  // no width: no jump, no crash
}
