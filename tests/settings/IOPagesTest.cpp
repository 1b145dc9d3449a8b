// The IO assignment page and the terminal-function screen: the ordering rule
// of the output ticks, the trigger ripple, the detection count, Reset and
// Confirm, and the terminal functions that name the page's items.

#include "settings/CustomIONameWidget.h"
#include "settings/IOCheckComBO.h"
#include "settings/IOWidget.h"
#include "settings/IoTerminalNames.h"
#include "tests/settings/ScreenFixture.h"
#include "tests/settings/SettingsWindowTest.h"
#include "mainwindow/MainWindowParts.h"
#include "widgets/CheckBox.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/EditBox.h"
#include "widgets/TextFit.h"

#include <QLabel>

#include <set>
#include <utility>
#include <vector>

namespace {

// Builds the IO assignment page from a parameter record, works its boxes as an operator would and
// compares what the page reports with what Confirm writes. live_ is the record the page is built
// from and edited_ the copy that Confirm changes, so tests set live_ before build() and look for
// results in edited_. The terminal-function screen works on the same copy and renames the page's
// items. The last fixture repeats that path on the main window, where applying the settings
// carries the copy into the live record.
class IOPageTest : public ScreenFixture {
protected:
    // A new screen whose page is built from the live record with n
    // detections, the given output owners and triggers.
    IOWidget* build(int n, std::vector<int> owners = {}, std::vector<int> triggers = {})
    {
        live_.p(IOWidget::kParamCount) = n;
        // Outputs not given have no owner (-1), and triggers not given are input 0.
        for (int k = 0; k < 8; ++k)
            live_.p(IOWidget::kParamOwner + k) = k < int(owners.size()) ? owners[size_t(k)] : -1;
        for (int d = 0; d < 8; ++d)
            live_.p(IOWidget::kParamTrigger + d) = d < int(triggers.size()) ? triggers[size_t(d)] : 0;
        // Inputs get functions 1 to 8 and outputs 2 to 9, so a terminal's number, its input
        // function and its output function all differ and a mix-up shows in the names.
        for (int i = 0; i < 8; ++i) {
            live_.p(IOWidget::kParamInputFunction + i) = i + 1;
            live_.p(IOWidget::kParamOutputFunction + i) = i + 2;
        }
        // The page reads the record while it is built, so every value must be in live_ before
        // this.
        rebuild();
        page = screen->ioWidget;
        screen->show();
        screen->SlotShowIOWidget();
        return page;
    }

    // The outputs each visible row may tick.
    std::vector<std::set<int>> checkable() const
    {
        std::vector<std::set<int>> rows;
        for (int d = 0; d < page->detectionCount(); ++d) {
            std::set<int> ok;
            for (int k = 0; k < page->detectionCount(); ++k)
                if (page->row(d)->isCheckable(k))
                    ok.insert(k);
            rows.push_back(ok);
        }
        return rows;
    }

    // Covers only the outputs within the detection count; tests that care about the hidden ones
    // ask outputOwner() directly.
    std::vector<int> owners() const
    {
        std::vector<int> out;
        for (int k = 0; k < page->detectionCount(); ++k)
            out.push_back(page->outputOwner(k));
        return out;
    }

    // A touch on output k of row d.
    void click(int d, int k) { page->row(d)->outputBox(k)->click(); }

    // Set by build() alone. A test that calls rebuild() itself must read screen->ioWidget instead.
    IOWidget* page = nullptr;
};

// One sequence of touches on a fresh page with n detections, and the state it must end in. The
// clicks are made in order, and each one changes which boxes the next may tick.
struct OrderingCase {
    const char* what;
    int n;
    std::vector<std::pair<int, int>> clicks; // row, output; a second click unticks
    std::vector<std::set<int>> checkable;     // per row
    std::vector<int> owners;                  // per output
};

TEST_F(IOPageTest, OutputTicksKeepEachOutputInOneRowAndAscending)
{
    // Row d may tick output k when no other row has it, each owned lower output is in row d or
    // above, and each owned higher output is in row d or below. With output 1 in row 0 and output
    // 2 in row 2, row 1 can take nothing: output 0 would have to be in row 0, and output 3 in row
    // 2 or below.
    const std::vector<OrderingCase> cases = {
        {"3 detections, output 1 in row 1", 3, {{1, 1}}, {{0}, {0, 1, 2}, {2}}, {-1, 1, -1}},
        {"two ticks", 4, {{0, 1}, {2, 2}}, {{0, 1}, {}, {2, 3}, {3}}, {-1, 0, 2, -1}},
        {"an untick keeps what the other tick excludes", 4, {{0, 1}, {2, 2}, {2, 2}},
         {{0, 1, 2, 3}, {2, 3}, {2, 3}, {2, 3}}, {-1, 0, -1, -1}},
        {"an untick frees the ranges", 3, {{1, 1}, {1, 1}}, {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}}, {-1, -1, -1}},
        {"one row takes several outputs", 3, {{0, 0}, {0, 1}, {2, 2}}, {{0, 1}, {}, {2}}, {0, 0, 2}},
        {"an excluded box cannot be ticked", 3, {{1, 1}, {0, 2}}, {{0}, {0, 1, 2}, {2}}, {-1, 1, -1}},
    };
    for (const OrderingCase& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.n);
        for (const auto& rc : c.clicks)
            click(rc.first, rc.second);
        EXPECT_EQ(checkable(), c.checkable);
        EXPECT_EQ(owners(), c.owners);
        // A box is ticked exactly where its output's owner is.
        for (int d = 0; d < c.n; ++d)
            for (int k = 0; k < c.n; ++k)
                EXPECT_EQ(page->row(d)->isChecked(k), page->outputOwner(k) == d) << "row " << d << " output " << k;
    }
}

TEST_F(IOPageTest, ExcludedBoxesAreGreyAndFreeOnesYellow)
{
    build(3);
    // Output 1 in row 1 is taken for rows 0 and 2, while output 0 in row 0 and output 2 in row 2
    // still keep the order.
    click(1, 1);
    const auto textColour = [&](int d, int k) {
        return page->row(d)->outputBox(k)->palette().color(QPalette::Active, QPalette::WindowText);
    };
    EXPECT_EQ(textColour(0, 0), QColor(Qt::yellow));
    EXPECT_EQ(textColour(0, 1), QColor(Qt::gray));
    EXPECT_EQ(textColour(2, 1), QColor(Qt::gray));
    EXPECT_EQ(textColour(2, 2), QColor(Qt::yellow));
}

TEST_F(IOPageTest, ATriggerChangeRipplesDownTheRows)
{
    // Moving row 0 to input 2 lifts rows 1 and 2 from 1 to 2, while row 3 is already past it and
    // keeps 3.
    build(4, {}, {0, 1, 1, 3});
    page->row(0)->triggerBox()->setCurrentIndex(2);
    EXPECT_EQ(page->row(0)->trigger(), 2);
    // Rows 1-3 list inputs 2 and 3 only, with their triggers at least 2.
    const int expected[4] = {2, 2, 2, 3};
    for (int d = 1; d < 4; ++d) {
        SCOPED_TRACE(d);
        ComboBox* box = page->row(d)->triggerBox();
        ASSERT_EQ(box->count(), 2);
        EXPECT_EQ(box->itemText(0), IoTerminalNames::inputFunction(page->inputFunction(2)));
        EXPECT_EQ(box->itemText(1), IoTerminalNames::inputFunction(page->inputFunction(3)));
        EXPECT_EQ(page->row(d)->trigger(), expected[d]);
        // A list starts at the row's first allowed input, here 2, so an index is the trigger minus
        // 2: trigger 3 stands at index 1.
        EXPECT_EQ(box->currentIndex(), expected[d] - 2);
    }
    // Back down: the lists grow again, the triggers stay.
    page->row(0)->triggerBox()->setCurrentIndex(0);
    // Each list depends on the row directly above. Row 1 follows row 0's trigger 0 and lists all
    // four inputs; row 2 follows row 1, still at 2, and lists inputs 2 and 3.
    EXPECT_EQ(page->row(1)->triggerBox()->count(), 4);
    EXPECT_EQ(page->row(1)->trigger(), 2);
    EXPECT_EQ(page->row(2)->triggerBox()->count(), 2);
}

TEST_F(IOPageTest, StoredTriggersAreListedFromThePreviousRowsTrigger)
{
    // A stored trigger below the previous row's is raised to it; one beyond
    // the count is brought down to the last input.
    build(3, {}, {1, 0, 7});
    // Row 0 has no row above it, so it lists all inputs whatever its own trigger is.
    EXPECT_EQ(page->row(0)->triggerBox()->count(), 3);
    EXPECT_EQ(page->row(1)->firstInput(), 1);
    EXPECT_EQ(page->row(1)->trigger(), 1);
    EXPECT_EQ(page->row(2)->trigger(), 2);
    // Row 2 lists from row 1's trigger, input 1, so input 2 is its second item.
    EXPECT_EQ(page->row(2)->triggerBox()->currentIndex(), 1);
}

TEST_F(IOPageTest, ConfirmWithoutTheLastOutputWarnsAndSavesNothing)
{
    build(3);
    click(0, 0);
    click(1, 1);
    const WizardPara before = edited_;
    // Outputs 0 and 1 have owners but output 2, the last of three, has none, which is what Confirm
    // refuses.
    boxes_->expect(QStringLiteral("WarnBox"), 1, gaLanStr[512][1].left(12));
    page->confirmButton()->click();
    EXPECT_EQ(boxes_->remaining(), 0);
    EXPECT_TRUE(edited_ == before);
    EXPECT_TRUE(page->isVisible());

    click(2, 2);
    page->row(2)->cutBox()->setCurrentIndex(2);
    // Row 1 lists from input 0, so index 1 is input 1. The change also raises row 2 from 0 to 1,
    // which is why 219 is expected to be 1 below.
    page->row(1)->triggerBox()->setCurrentIndex(1);
    page->confirmButton()->click();
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(screen->isVisible());
    // The count is at 208, the eight owners at 209 to 216, the triggers from 217 and the cut
    // choices from 225, one for each detection. Owners past the count are written as -1.
    EXPECT_EQ(edited_.p(208), 3);
    const int owners[8] = {0, 1, 2, -1, -1, -1, -1, -1};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(edited_.p(209 + k), owners[k]) << k;
    EXPECT_EQ(edited_.p(217), 0);
    EXPECT_EQ(edited_.p(218), 1);
    EXPECT_EQ(edited_.p(219), 1);
    EXPECT_EQ(edited_.p(225 + 2), 2);
    EXPECT_EQ(edited_.p(225), 0);
    // The live record is not touched: the settings screen applies the copy.
    EXPECT_EQ(live_.p(209), -1);
}

TEST_F(IOPageTest, ConfirmRenamesTheRecheckBoxOnlyForMachineTypeFour)
{
    // Type 4 is not a machine type the parameter load keeps; the label
    // follows only a record that holds it in both copies.
    for (const int type : {0, 4}) {
        SCOPED_TRACE(type);
        live_.p(170) = type;
        // The last output needs an owner, or Confirm would stop with its warning and leave the
        // page open.
        build(3, {0, 1, 2});
        // Put in after build(), since the load does not keep a 4.
        edited_.p(170) = type;
        page->confirmButton()->click();
        ASSERT_FALSE(page->isVisible());
        const QString label = screen->editFor(126)->label()->text();
        if (type == 4)
            EXPECT_EQ(label, QStringLiteral("re-detect 3rd"));
        else
            EXPECT_EQ(label, gaLanStr[167][1]);
    }
}

TEST_F(IOPageTest, FewerDetectionsHideRowsAndKeepTheRemainingOwners)
{
    build(8, {0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(owners(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // The box's index is not the count: index 1 stands for three detections.
    page->countBox()->setCurrentIndex(1); // "3 times"
    ASSERT_EQ(page->detectionCount(), 3);
    for (int d = 0; d < 8; ++d) {
        EXPECT_EQ(page->row(d)->isVisible(), d < 3) << d;
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(page->row(0)->outputBox(k)->isVisible(), k < 3) << k;
    }
    EXPECT_EQ(owners(), (std::vector<int>{0, 1, 2}));
    // All three outputs have owners, so each row may tick only the one it already holds.
    EXPECT_EQ(checkable(), (std::vector<std::set<int>>{{0}, {1}, {2}}));
    // The owners of outputs past the new count are cleared, not merely hidden with their boxes.
    for (int k = 3; k < 8; ++k)
        EXPECT_EQ(page->outputOwner(k), -1) << k;
}

TEST_F(IOPageTest, StoredOwnersAgainstTheOrderAreDropped)
{
    // Output 1 of detection 1 before output 0 of detection 2: the later
    // output cannot be assigned once output 0 went to the later detection.
    build(3, {2, 1, 2});
    // Only the output that breaks the order is dropped; output 2 still fits row 2 beside output 0.
    EXPECT_EQ(owners(), (std::vector<int>{2, -1, 2}));
}

TEST_F(IOPageTest, ResetClearsEveryTickAndOwner)
{
    // All four outputs start with an owner, two of them in row 3, so every row has boxes excluded
    // before the reset.
    build(4, {0, 1, 3, 3});
    page->resetButton()->click();
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(page->outputOwner(k), -1) << k;
    // With no owner left nothing is excluded, so each row may tick all four outputs.
    EXPECT_EQ(checkable(), (std::vector<std::set<int>>(4, {0, 1, 2, 3})));
    for (int d = 0; d < 4; ++d)
        for (int k = 0; k < 4; ++k)
            EXPECT_FALSE(page->row(d)->isChecked(k));
}

TEST_F(IOPageTest, OutputTicksAndTriggersAreNamedAfterTheTerminalFunctions)
{
    build(2);
    EXPECT_EQ(page->row(0)->outputBox(0)->text(), QStringLiteral("Neu A I")); // output function 2
    EXPECT_EQ(page->row(1)->triggerBox()->itemText(0), QStringLiteral("clo door")); // input function 1
}

// ---- the terminal-function screen -----------------------------------------------------

TEST_F(IOPageTest, ConfirmWritesTheFunctionsAndRenamesTheAssignmentPage)
{
    build(3);
    CustomIONameWidget names(nullptr, screen.get());
    names.init();
    for (int i = 0; i < 8; ++i) {
        // A box's index is the function number itself, with no offset.
        EXPECT_EQ(names.inputBox(i)->currentIndex(), i + 1);
        EXPECT_EQ(names.outputBox(i)->currentIndex(), i + 2);
    }
    screen->SlotShowCustomIONameWidget();
    EXPECT_FALSE(screen->isVisible());
    // This screen belongs to the test and not to a main window, so the slot above only hides the
    // settings screen and the test shows this one.
    names.show();
    for (int i = 0; i < 8; ++i) {
        // Counting down from the last entry of each list, 15 for inputs and 13 for outputs, gives
        // the terminals different functions and reaches the upper end of both lists.
        names.inputBox(i)->setCurrentIndex(15 - i);
        names.outputBox(i)->setCurrentIndex(13 - i);
    }
    names.confirmButton()->click();
    for (int i = 0; i < 8; ++i) {
        // Input functions are stored at 242 to 249 and output functions at 250 to 257.
        EXPECT_EQ(edited_.p(242 + i), 15 - i) << i;
        EXPECT_EQ(edited_.p(250 + i), 13 - i) << i;
        EXPECT_EQ(page->inputFunction(i), 15 - i);
        EXPECT_EQ(page->outputFunction(i), 13 - i);
    }
    EXPECT_FALSE(names.isVisible());
    EXPECT_TRUE(screen->isVisible());
    // At once on the page: "Mac mov" on output 0, "Neu C O" as input 0's trigger item.
    EXPECT_EQ(page->row(0)->outputBox(0)->text(), QStringLiteral("Mac mov"));
    EXPECT_EQ(page->row(2)->outputBox(2)->text(), QString::fromUtf8(gOutName[11][1]));
    EXPECT_EQ(page->row(0)->triggerBox()->itemText(0), QStringLiteral("Neu C O"));
    // Row 1 lists from row 0's trigger, input 0, so its item 1 is input 1, which now has function
    // 15 - 1 = 14.
    EXPECT_EQ(page->row(1)->triggerBox()->itemText(1), QString::fromUtf8(gInName[14][1]));
    EXPECT_EQ(live_.p(242), 1) << "only the editing copy changes";
}

TEST_F(IOPageTest, TraditionalChineseTerminalLabelsAreEmptyAndTheListsComplete)
{
    // Set before build(), so that the page and the terminal screen are both made in this language.
    gLan = 2;
    build(2);
    // init() is not called here: the constructor alone has to fill the labels and the lists.
    CustomIONameWidget names(nullptr, screen.get());
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(names.inputLabel(i)->text().isEmpty()) << i;
        EXPECT_TRUE(names.outputLabel(i)->text().isEmpty()) << i;
    }
    ASSERT_EQ(names.inputBox(0)->count(), 16);
    ASSERT_EQ(names.outputBox(0)->count(), 14);
    EXPECT_EQ(names.inputBox(0)->itemText(0), QStringLiteral("開模到位"));
    EXPECT_EQ(names.inputBox(0)->itemText(7), QStringLiteral("復位鍵"));
    EXPECT_EQ(names.outputBox(0)->itemText(9), QStringLiteral("允許旋轉"));
    for (int f = 0; f < 16; ++f)
        EXPECT_FALSE(names.inputBox(0)->itemText(f).isEmpty()) << f;
    for (int f = 0; f < 14; ++f)
        EXPECT_FALSE(names.outputBox(0)->itemText(f).isEmpty()) << f;
}

TEST_F(IOPageTest, TerminalLabelsNameOnlyTheConfigurableTerminals)
{
    build(2);
    CustomIONameWidget names(nullptr, screen.get());
    QStringList inputs, outputs;
    for (int i = 0; i < 8; ++i) {
        inputs << names.inputLabel(i)->text();
        outputs << names.outputLabel(i)->text();
    }
    // Input 2 and Output 3 are left out, so a box's index does not give its terminal number: input
    // box 1 is Input 3, and output box 2 is Output 4.
    EXPECT_EQ(inputs.join(','), QStringLiteral("Input 1,Input 3,Input 4,Input 5,Input 6,Input 7,Input 8,Input 9"));
    EXPECT_EQ(outputs.join(','),
              QStringLiteral("Output 1,Output 2,Output 4,Output 5,Output 6,Output 7,Output 8,Output 9"));
}

TEST_F(IOPageTest, StoredFunctionsOutsideTheListsBecomeTheFirstFunction)
{
    // 16 is one past the last of the 16 input functions, and -1 lies below the first output
    // function.
    live_.p(IOWidget::kParamInputFunction + 3) = 16;
    live_.p(IOWidget::kParamOutputFunction + 5) = -1;
    // Not build(), which would write valid functions over these two values.
    rebuild();
    EXPECT_EQ(screen->ioWidget->inputFunction(3), 0);
    EXPECT_EQ(screen->ioWidget->outputFunction(5), 0);
}

// The function names fit the page's ticks and trigger lists and the
// terminal screen's cells in every language (they are not texts of the table).
TEST_F(IOPageTest, FunctionNamesFitTheirBoxesInEveryLanguage)
{
    // The drop-down arrow takes part of a combo box's width, so the names are measured against
    // what is left.
    const QSize trigger(IOCheckComBO::kTriggerWidth - IOCheckComBO::kComboArrow, IOCheckComBO::kHeight);
    const QSize cell(CustomIONameWidget::kCellWidth, CustomIONameWidget::kCellHeight);
    const QSize comboCell(CustomIONameWidget::kCellWidth - IOCheckComBO::kComboArrow, CustomIONameWidget::kCellHeight);
    const QFont row = TextFit::kitFont(IOCheckComBO::kFontPx);
    const QFont screenFont = TextFit::kitFont(CustomIONameWidget::kFontPx);
    for (int lang = 0; lang < 4; ++lang) {
        for (int f = 0; f < kInputFunctions; ++f) {
            const QString text = QString::fromUtf8(gInName[f][lang]);
            EXPECT_TRUE(TextFit::fits(row, text, trigger)) << lang << " " << text.toStdString();
            EXPECT_TRUE(TextFit::fits(screenFont, text, comboCell)) << lang << " " << text.toStdString();
        }
        for (int f = 0; f < kOutputFunctions; ++f) {
            const QString text = QString::fromUtf8(gOutName[f][lang]);
            // A tick draws a long name smaller, down to three quarters, never wrapped.
            const QFont caption = IOCheckComBO::captionFont(text);
            EXPECT_GE(caption.pixelSize(), IOCheckComBO::kFontPx * TextFit::kShrinkPercentBeforeWrap / 100);
            EXPECT_TRUE(TextFit::fits(caption, text, IOCheckComBO::captionRoom())) << lang << " " << text.toStdString();
            EXPECT_TRUE(TextFit::fits(screenFont, text, comboCell)) << lang << " " << text.toStdString();
        }
        for (int i = 0; i < kIoTerminals; ++i) {
            // Terminal labels have no arrow beside them and get the full cell.
            EXPECT_TRUE(TextFit::fits(screenFont, QString::fromUtf8(gCustomInputName[i][lang]), cell));
            EXPECT_TRUE(TextFit::fits(screenFont, QString::fromUtf8(gCustomOutputName[i][lang]), cell));
        }
    }
}

// ---- on the main window ------------------------------------------------------------------

class IOPagesWindowTest : public SettingsWindowTest {
protected:
    void SetUp() override
    {
        SettingsWindowTest::SetUp();
        // Registered before a test opens the window, so that window->ioNameScreen is the real
        // terminal screen, with init() already run.
        MainWindowParts::installed().createIoNameScreen = [](ViZiDorivo* w) -> QWidget* {
            auto* names = new CustomIONameWidget(w);
            names->init();
            return names;
        };
    }
};

TEST_F(IOPagesWindowTest, TerminalFunctionsReachTheLiveRecordWhenTheSettingsAreApplied)
{
    WizardParaWidget* settings = open();
    ASSERT_NE(settings, nullptr);
    // The cast gives null if the window holds a widget of another class, so the check below also
    // proves that the factory's screen is in use.
    auto* names = qobject_cast<CustomIONameWidget*>(window->ioNameScreen);
    ASSERT_NE(names, nullptr);
    EXPECT_FALSE(names->isVisible());
    settings->SlotShowCustomIONameWidget();
    EXPECT_TRUE(names->isVisible());
    EXPECT_FALSE(settings->isVisible());
    names->inputBox(2)->setCurrentIndex(9);
    names->outputBox(0)->setCurrentIndex(13);
    names->confirmButton()->click();
    EXPECT_TRUE(settings->isVisible());
    // The page takes the new name from the editing copy at once, before the settings are applied.
    EXPECT_EQ(settings->ioWidget->row(0)->outputBox(0)->text(), QString::fromUtf8(gOutName[13][gLan]));
    // Applying the settings copies the edit to the live record: input box 2 goes to 242 + 2 = 244
    // and output box 0 to 250.
    confirm(true);
    EXPECT_EQ(gpWPara->p(244), 9);
    EXPECT_EQ(gpWPara->p(250), 13);
}

} // namespace
