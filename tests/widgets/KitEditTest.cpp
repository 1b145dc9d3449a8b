// The line edit: range clamp, number-pad typing operations, the pad hook
// (focus, opening, placement) and the keys of a physical keyboard.

#include "tests/widgets/KitTestSupport.h"

#include "startup/Globals.h"
#include "widgets/Edit.h"
#include "widgets/KitGlobals.h"
#include "widgets/NumCharInput.h"
#include "widgets/NumberInput.h"

#include <QDialog>
#include <QSignalSpy>
#include <QTest>

using EditTest = KitTest;

TEST_F(EditTest, RangeClampTable)
{
    struct Case {
        int lower;
        int upper;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {10, 255, "1", "10"},        {10, 255, "300", "255"},   {10, 255, "abc", "abc"},
        {10, 255, "007", "10"},      {0, 255, "007", "7"},      {10, 255, "", ""},
        {10, 255, "-", "-"},         {10, 255, "-5", "10"},     {50, 20, "99", "50"},
        {50, 20, "1", "20"},         {5, 5, "3", "5"},          {5, 5, "9", "5"},
        {0, 255, "9999999999", "255"}, {0, 255, "99999999999999999999999", "255"},
        {-1, 255, "999", "999"},     {10, -1, "1", "1"},
    };
    for (const Case& c : cases) {
        Edit edit(0, nullptr, 1);
        edit.setRange(c.lower, c.upper);
        edit.setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.shown)) << c.lower << ".." << c.upper << " typed " << c.typed;
    }
}

TEST_F(EditTest, InvertedBoundsAreSwappedForGood)
{
    Edit edit(0, nullptr, 1);
    edit.setRange(50, 20);
    edit.setValue(300);
    EXPECT_EQ(edit.text(), QStringLiteral("50"));
    EXPECT_EQ(edit.lowerBound(), 20);
    EXPECT_EQ(edit.upperBound(), 50);
    edit.setValue(1);
    EXPECT_EQ(edit.text(), QStringLiteral("20"));
    EXPECT_EQ(edit.value(), 20);
}

TEST_F(EditTest, ValueAccessors)
{
    Edit edit(0, nullptr, 1);
    edit.setText(QStringLiteral("x1"));
    EXPECT_EQ(edit.value(), 0);
    EXPECT_DOUBLE_EQ(edit.valueToDouble(), 0.0);
    edit.setValue(2.5);
    EXPECT_EQ(edit.text(), QStringLiteral("2.5"));
    EXPECT_DOUBLE_EQ(edit.valueToDouble(), 2.5);
    edit.setValue(1234567.0);
    EXPECT_EQ(edit.text(), QStringLiteral("1.23457e+06"));
    edit.setValue(-42);
    EXPECT_EQ(edit.value(), -42);
    edit.init();
    EXPECT_TRUE(edit.text().isEmpty());
}

TEST_F(EditTest, AddAndDeleteValue)
{
    Edit edit(0, nullptr, 1);
    edit.setText(QStringLiteral("123"));
    edit.addValue(QStringLiteral("7"), true);
    EXPECT_EQ(edit.text(), QStringLiteral("7"));
    edit.setText(QStringLiteral("123"));
    edit.addValue(QStringLiteral("78"), false);
    EXPECT_EQ(edit.text(), QStringLiteral("1237"));
    EXPECT_EQ(edit.cursorPosition(), 4);
    edit.addValue(QString(), false);
    EXPECT_EQ(edit.text(), QStringLiteral("1237"));

    edit.setText(QStringLiteral("12"));
    bool emptied = false;
    edit.deleteValue(emptied);
    EXPECT_EQ(edit.text(), QStringLiteral("1"));
    EXPECT_FALSE(emptied);
    edit.deleteValue(emptied);
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_TRUE(emptied);
    emptied = false;
    edit.deleteValue(emptied);
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_TRUE(emptied);
}

TEST_F(EditTest, MissingPadsAreCreatedByTheNextEvent)
{
    delete gpNumPad;
    delete gpNumCharPad;
    ASSERT_EQ(gpNumPad, nullptr);
    Edit edit(0, nullptr, 1);
    EXPECT_NE(gpNumPad, nullptr);
    EXPECT_NE(gpNumCharPad, nullptr);
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_EQ(gpNumPad->parentWidget(), nullptr);
}

TEST_F(EditTest, TouchMakesTheEditCurrentAndOpensThePadInItsParent)
{
    QWidget top;
    top.resize(1024, 768);
    auto* a = new Edit(1, &top, 1);
    auto* b = new Edit(1, &top, 1);
    a->setGeometry(100, 100, 150, 50);
    b->setGeometry(100, 200, 150, 50);
    a->setText(QStringLiteral("250"));
    showActive(&top);

    click(a);
    EXPECT_EQ(win->currentEdit, a);
    ASSERT_NE(gpNumPad, nullptr);
    EXPECT_TRUE(gpNumPad->isVisible());
    EXPECT_EQ(gpNumPad->parentWidget(), &top);
    EXPECT_EQ(gpNumPad->pos(), QPoint(100, 155));
    EXPECT_TRUE(a->text().isEmpty()) << "the number pad empties the field as it opens";
    EXPECT_TRUE(gpNumPad->replaceNext());

    // Moving the focus to b hides the pad; b's pad opens only on its release.
    b->setFocus();
    EXPECT_EQ(win->currentEdit, b);
    EXPECT_FALSE(gpNumPad->isVisible());
    click(b);
    EXPECT_TRUE(gpNumPad->isVisible());
    EXPECT_EQ(gpNumPad->pos(), QPoint(100, 255));
}

TEST_F(EditTest, ReleaseWithoutCurrentEditOpensNothing)
{
    QWidget top;
    top.resize(800, 600);
    auto* edit = new Edit(1, &top, 1);
    edit->setGeometry(10, 10, 100, 40);
    Edit probe(0, nullptr, 1);  // creates the pads
    QTest::mouseRelease(edit, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_FALSE(gpNumCharPad->isVisible());
}

TEST_F(EditTest, PasswordFieldStartsEmptyKeepsNoFocusButStaysTheTarget)
{
    QWidget top;
    top.resize(800, 600);
    auto* edit = new Edit(5, &top, 1);
    edit->setGeometry(245, 70, 350, 50);
    edit->setEchoMode(QLineEdit::Password);
    edit->setText(QStringLiteral("1234"));
    showActive(&top);
    edit->setFocus();
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("Password:"));
    EXPECT_EQ(win->currentEdit, edit);
}

TEST_F(EditTest, DestroyedCurrentEditIsNeverLeftBehind)
{
    QWidget top;
    top.resize(800, 600);
    auto* edit = new Edit(1, &top, 1);
    edit->setGeometry(10, 10, 100, 40);
    showActive(&top);
    click(edit);
    ASSERT_EQ(win->currentEdit, edit);
    delete edit;
    EXPECT_EQ(win->currentEdit, nullptr);
    // A key pressed on the still-open pad has nothing to type into.
    gpNumPad->setContent(3);
    gpNumPad->eraseContent();
    gpNumPad->eraseAll();
    gpNumPad->HideUpdate();
    EXPECT_FALSE(gpNumPad->isVisible());
}

// Placement beside a field, for every screen edge and every pad parent.
struct PlacementCase {
    const char* name;
    int flags;
    QPoint editPos;   // in its parent
    QPoint expected;  // pad position in the chosen parent
};

TEST_F(EditTest, PadPlacementNearEachScreenEdge)
{
    // Screen 1024 x 768, number pad 427 x 230, keyboard 785 x 295, edits 150 x 50.
    const PlacementCase cases[] = {
        {"top left, below", 1, {0, 0}, {0, 55}},
        {"left edge, middle", 1, {0, 300}, {0, 355}},
        {"right edge is pushed left", 1, {1000, 100}, {1024 - 427, 155}},
        {"bottom edge opens above", 1, {300, 700}, {300, 700 + 55 - 230 - 45}},
        {"last row that fits below", 1, {300, 433}, {300, 488}},
        {"first row that goes above", 1, {300, 434}, {300, 434 + 55 - 275}},
        {"bottom right corner", 1, {1000, 718}, {1024 - 427, 718 + 55 - 275}},
        {"keyboard at the right edge", 6, {900, 100}, {1024 - 785, 155}},
        {"keyboard at the bottom", 6, {100, 600}, {100, 600 + 55 - 295 - 45}},
    };
    for (const PlacementCase& c : cases) {
        QWidget top;
        top.resize(1024, 768);
        auto* edit = new Edit(c.flags, &top, 1);
        edit->setGeometry(QRect(c.editPos, QSize(150, 50)));
        showActive(&top);
        click(edit);
        QWidget* pad = (c.flags & Edit::UseKeyboard) ? static_cast<QWidget*>(gpNumCharPad)
                                                     : static_cast<QWidget*>(gpNumPad);
        ASSERT_NE(pad, nullptr) << c.name;
        EXPECT_TRUE(pad->isVisible()) << c.name;
        EXPECT_EQ(pad->parentWidget(), &top) << c.name;
        EXPECT_EQ(pad->pos(), c.expected) << c.name;
        EXPECT_TRUE(QRect(QPoint(0, 0), top.size()).contains(pad->geometry())) << c.name;
        pad->setParent(nullptr);  // survive the window
    }
}

TEST_F(EditTest, PadIsClampedIntoASmallParent)
{
    QWidget top;
    top.resize(1024, 768);
    auto* panel = new QWidget(&top);
    panel->setGeometry(50, 50, 500, 300);
    auto* edit = new Edit(1, panel, 1);
    edit->setGeometry(200, 200, 150, 50);
    showActive(&top);
    click(edit);
    EXPECT_EQ(gpNumPad->parentWidget(), panel);
    // Below would be y 255; 255 + 230 < 719 keeps it, then the parent's height pulls it up.
    EXPECT_EQ(gpNumPad->pos(), QPoint(500 - 427, 300 - 230));
    gpNumPad->setParent(nullptr);
}

TEST_F(EditTest, PadGoesIntoTheChosenAncestor)
{
    QWidget top;
    top.resize(1024, 768);
    auto* outer = new QWidget(&top);
    outer->setGeometry(20, 30, 900, 700);
    auto* inner = new QWidget(outer);
    inner->setGeometry(40, 50, 600, 400);
    auto* byGrand = new Edit(9, inner, 1);
    byGrand->setGeometry(10, 20, 150, 50);
    auto* byGreat = new Edit(0x11, inner, 1);
    byGreat->setGeometry(10, 100, 150, 50);
    showActive(&top);

    click(byGrand);
    EXPECT_EQ(gpNumPad->parentWidget(), outer);
    EXPECT_EQ(gpNumPad->pos(), QPoint(40 + 10, 50 + 20 + 55));

    click(byGreat);
    EXPECT_EQ(gpNumPad->parentWidget(), &top);
    EXPECT_EQ(gpNumPad->pos(), QPoint(20 + 40 + 10, 30 + 50 + 100 + 55));
    gpNumPad->setParent(nullptr);
}

TEST_F(EditTest, NetDialogRuleAndADestroyedNetDialog)
{
    auto* dialog = new QDialog;
    dialog->resize(1000, 768);
    auto* panel = new QWidget(dialog);
    panel->setGeometry(100, 100, 800, 600);
    auto* edit = new Edit(0x21, panel, 1);
    edit->setGeometry(900 - 150, 600 - 50, 150, 50);  // bottom right of the panel
    gpNetDialog = dialog;
    showActive(dialog);

    click(edit);
    EXPECT_EQ(gpNumPad->parentWidget(), dialog);
    // Top of the edit in the dialog: 100 + 550 = 650; below does not fit, so above: 650 - 230 - 5.
    // No horizontal adjustment: the pad may reach past the dialog's right edge.
    EXPECT_EQ(gpNumPad->pos(), QPoint(100 + 750, 650 - 230 - 5));

    // Near the top it stays below the edit.
    edit->move(0, 0);
    click(edit);
    EXPECT_EQ(gpNumPad->pos(), QPoint(100, 100 + 55));

    gpNumPad->setParent(nullptr);
    delete dialog;
    EXPECT_TRUE(gpNetDialog.isNull());

    // With the dialog gone, an edit of that kind places its pad in its own parent.
    QWidget top;
    top.resize(1024, 768);
    auto* orphan = new Edit(0x21, &top, 1);
    orphan->setGeometry(10, 10, 150, 50);
    showActive(&top);
    click(orphan);
    EXPECT_EQ(gpNumPad->parentWidget(), &top);
    EXPECT_EQ(gpNumPad->pos(), QPoint(10, 65));
    gpNumPad->setParent(nullptr);
}

TEST_F(EditTest, ReturnOpensAndClosesThePadPeriodEmitsDot)
{
    QWidget top;
    top.resize(1024, 768);
    auto* edit = new Edit(1, &top, 1);
    edit->setGeometry(100, 100, 150, 50);
    edit->setText(QStringLiteral("42"));
    showActive(&top);
    edit->setFocus();
    ASSERT_EQ(win->currentEdit, edit);

    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(gpNumPad->isVisible());
    EXPECT_TRUE(edit->text().isEmpty());

    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(win->currentEdit, nullptr);

    edit->setFocus();
    QSignalSpy dot(edit, &Edit::sig_Dot);
    QTest::keyClick(edit, Qt::Key_Period);
    EXPECT_EQ(dot.count(), 1);
    gpNumPad->setParent(nullptr);
}

// A physical keyboard types through the line edit's own key handling; the
// clamp still acts after every key and the period key reports a dot.
TEST_F(EditTest, PhysicalKeysIntoARangedField)
{
    QWidget top;
    top.resize(1024, 768);
    auto* edit = new Edit(1, &top, 1);
    edit->setGeometry(100, 100, 150, 50);
    edit->setRange(10, 255);
    showActive(&top);
    struct Case {
        const char* keys;
        const char* shown;
        int dots;
    };
    const Case cases[] = {
        {"-", "-", 0},          // a lone sign is no number yet
        {"-7", "10", 0},        // a negative number clamps to the lower bound
        {"300", "255", 0},      // 3 -> 10, 100, 1000 -> 255
        {"2.5", "10.5", 1},     // 2 -> 10; the dot makes it no integer, left alone
        {"42", "102", 0},       // 4 -> 10, then 102: every key is clamped at once
    };
    for (const Case& c : cases) {
        edit->setFocus();
        edit->clear();
        QSignalSpy dot(edit, &Edit::sig_Dot);
        QTest::keyClicks(edit, QString::fromLatin1(c.keys));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown)) << c.keys;
        EXPECT_EQ(dot.count(), c.dots) << c.keys;
    }

    // Backspace goes through the clamp as well: the field never shows a
    // number below its lower bound.
    edit->setValue(255);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("25"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
}

