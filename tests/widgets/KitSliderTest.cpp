// The painted slider: geometry, value mapping, dragging, the value box and
// the +/- buttons, at normal and at tiny widths.

#include "tests/widgets/KitTestSupport.h"

#include "widgets/ColorButton.h"
#include "widgets/Edit.h"
#include "widgets/KitGlobals.h"
#include "widgets/NumberInput.h"
#include "widgets/Slider.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <limits>

namespace {
// Builds each slider on the fixture's `top` and drives it with hand-made mouse events, so a test
// picks exact pixel positions and needs no real pointer.
class SliderTest : public KitScreenTest {
protected:
    // The slider is a child of `top`, which deletes it at the end unless the test does so first.
    // Tests read the knob and fill positions right after this call, so the slider is painted here
    // already.
    Slider* make(int width, int minimum, int maximum, int value)
    {
        auto* s = new Slider(minimum, maximum, 10, value, &top, QStringLiteral("Area"));
        s->setGeometry(0, 100, width, 60);
        s->grab();  // paint once, as the screen would
        return s;
    }
    // sendEvent delivers at once, so the effect can be checked on the next line. A y of 30 is the
    // middle of the 60 px high slider. `buttons` holds what is still down after the event, so a
    // release passes Qt::NoButton.
    static void mouse(QWidget* w, QEvent::Type type, int x, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QMouseEvent e(type, QPointF(x, 30), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
};
} // namespace

TEST_F(SliderTest, GeometryAndValueMappingOfAWideSlider)
{
    Slider* s = make(870, 0, 100, 50);
    EXPECT_EQ(s->orientation(), Qt::Horizontal);
    EXPECT_EQ(s->objectName(), QStringLiteral("Area"));
    EXPECT_EQ(s->trackLength(), 500);
    EXPECT_EQ(s->trackInset(), 15);
    EXPECT_EQ(s->usableLength(), 475);
    // Half of the 475 usable pixels is 237.5, rounded down to 237. The knob then starts at 310 +
    // 237 = 547.
    EXPECT_EQ(s->fillWidth(), 237);
    EXPECT_EQ(s->knobRect(), QRect(547, 3, 10, 54));
    // The y works out as (60 - 28) / 2 - 6 = 10. The plus button ends at 800 + 70 = 870, the right
    // edge of the slider.
    EXPECT_EQ(s->addButton()->geometry(), QRect(800, (60 - 28) / 2 - 6, 70, 41));
    EXPECT_EQ(s->subButton()->geometry(), QRect(220, (60 - 28) / 2 - 6, 70, 41));
    EXPECT_EQ(s->valueField()->geometry(), QRect(0, 0, 0, 60));

    s->setValue(0);
    s->grab();
    EXPECT_EQ(s->fillWidth(), 0);
    EXPECT_EQ(s->knobRect().x(), 310);
    s->setValue(100);
    s->grab();
    EXPECT_EQ(s->fillWidth(), 475);
    EXPECT_EQ(s->knobRect().x(), 310 + 475);
    // Values outside the range are cut to the nearer end, not refused: 1000 becomes 100 and -5
    // becomes 0.
    s->setValue(1000);
    EXPECT_EQ(s->value(), 100);
    s->setValue(-5);
    EXPECT_EQ(s->value(), 0);
}

// A move counts from an anchor that advances only when the value changes. If every move shifted
// the anchor, a slow drag in steps under 4.75 px (475 px for 100 values) would never change
// anything.
TEST_F(SliderTest, DraggingAddsUpSmallMoves)
{
    Slider* s = make(870, 0, 100, 50);
    const int knob = s->knobRect().x();
    mouse(s, QEvent::MouseButtonPress, knob + 5);
    ASSERT_TRUE(s->dragging());
    mouse(s, QEvent::MouseMove, knob + 10);
    EXPECT_EQ(s->value(), 51) << "5 px are one step of 475 px for 100";
    mouse(s, QEvent::MouseMove, knob + 14);
    EXPECT_EQ(s->value(), 51) << "4 px do nothing";
    mouse(s, QEvent::MouseMove, knob + 15);
    EXPECT_EQ(s->value(), 52) << "the anchor was kept, so one more pixel moves";
    // A pull of 515 px to the left is worth more than the whole range, so the value stops at the
    // minimum.
    mouse(s, QEvent::MouseMove, knob - 500);
    EXPECT_EQ(s->value(), 0);
    mouse(s, QEvent::MouseButtonRelease, 600, Qt::NoButton);
    EXPECT_FALSE(s->dragging());
    // This move still reports the left button as held, yet it must do nothing, because the release
    // has ended the drag.
    mouse(s, QEvent::MouseMove, 700);
    EXPECT_EQ(s->value(), 0);
}

TEST_F(SliderTest, PressNearTheKnobStartsADrag)
{
    Slider* s = make(870, 0, 100, 50);
    const QRect knob = s->knobRect();
    struct Case {
        int x;
        bool drag;
    };
    // The grab zone reaches 20 px past the knob on both sides, limits included. QRect::right() is
    // x + width - 1, so a knob at 547 with width 10 ends at 556; a press at 576 grabs it and one
    // at 577 does not.
    const Case cases[] = {{knob.x() - 25, false}, {knob.x() - 21, false}, {knob.x() - 20, true},
                          {knob.right() + 20, true}, {knob.right() + 21, false}};
    for (const Case& c : cases) {
        mouse(s, QEvent::MouseButtonPress, c.x);
        EXPECT_EQ(s->dragging(), c.drag) << c.x - knob.x();
        // Ends any drag, so the next case starts idle. The knob rectangle was read once before the
        // loop and holds for all cases because none of these presses changes the value.
        mouse(s, QEvent::MouseButtonRelease, 600, Qt::NoButton);
    }
}

TEST_F(SliderTest, ResetDuringADragEndsIt)
{
    Slider* s = make(870, 0, 100, 50);
    mouse(s, QEvent::MouseButtonPress, s->knobRect().x());
    ASSERT_TRUE(s->dragging());
    s->Reset(10, 20, 1, 15, QStringLiteral("Other"));
    EXPECT_FALSE(s->dragging());
    EXPECT_EQ(s->objectName(), QStringLiteral("Other"));
    EXPECT_EQ(s->minimum(), 10);
    EXPECT_EQ(s->maximum(), 20);
    EXPECT_EQ(s->value(), 15);
    // The pointer is still down as far as the user is concerned. With the old drag alive, this
    // move of about 250 px would push the new value towards 20.
    mouse(s, QEvent::MouseMove, 800);
    EXPECT_EQ(s->value(), 15);
}

TEST_F(SliderTest, ButtonsStepAndStopAtTheEnds)
{
    Slider* s = make(870, 0, 3, 1);
    QSignalSpy changed(s, &QAbstractSlider::valueChanged);
    for (int i = 0; i < 5; ++i)
        click(s->addButton());
    EXPECT_EQ(s->value(), 3);
    for (int i = 0; i < 5; ++i)
        click(s->subButton());
    EXPECT_EQ(s->value(), 0);
    // Only real changes are signalled: 1 to 2 to 3 gives two on the way up, 3 down to 0 gives
    // three, and the clicks at either end give none.
    EXPECT_EQ(changed.count(), 2 + 3);
    EXPECT_TRUE(s->addButton()->autoRepeat());
    EXPECT_EQ(s->addButton()->autoRepeatDelay(), 300);
    EXPECT_EQ(s->subButton()->autoRepeatInterval(), 50);
    EXPECT_EQ(s->addButton()->text(), QStringLiteral("+ 1"));
    EXPECT_EQ(s->subButton()->text(), QStringLiteral("- 1"));
}

TEST_F(SliderTest, ValueBoxOpensThePadAndTypesTheValue)
{
    Slider* s = make(870, 5, 100, 50);
    showActive(&top);
    mouse(s, QEvent::MouseButtonPress, 150);
    mouse(s, QEvent::MouseButtonRelease, 150, Qt::NoButton);
    ASSERT_NE(gpNumPad, nullptr);
    EXPECT_TRUE(gpNumPad->isVisible());
    EXPECT_EQ(gpNumPad->parentWidget(), &top);
    EXPECT_EQ(win->currentEdit, s->valueField());
    EXPECT_EQ(s->value(), 5) << "the emptied field sets 0, kept within the range";

    // The slider cuts the value to 5..100 while the field keeps the typed digits. So 4 shows as 5,
    // the next digit still makes 42, and 429 is cut to 100.
    clickDigit(4);
    EXPECT_EQ(s->value(), 5);
    clickDigit(2);
    EXPECT_EQ(s->value(), 42);
    clickDigit(9);
    EXPECT_EQ(s->value(), 100);

    // Ten nines do not fit a 32-bit int; the result must be the maximum and not a wrapped number.
    // Text that is no number ends at the minimum, as the emptied field does.
    s->SetText(QStringLiteral("9999999999"));
    EXPECT_EQ(s->value(), 100);
    s->SetText(QStringLiteral("abc"));
    EXPECT_EQ(s->value(), 5);
}

TEST_F(SliderTest, ReleaseOutsideTheValueBoxOpensNothing)
{
    Slider* s = make(870, 0, 100, 50);
    showActive(&top);
    for (int x : {134, 215, 400}) {
        mouse(s, QEvent::MouseButtonRelease, x, Qt::NoButton);
        // The pad may not have been created yet in this test, so a null pointer counts as closed.
        EXPECT_TRUE(gpNumPad == nullptr || !gpNumPad->isVisible()) << x;
        EXPECT_EQ(win->currentEdit, nullptr) << x;
    }
}

// Tiny widths and empty ranges: nothing to divide by, so no fill and no drag.
TEST_F(SliderTest, TinyWidthsAndEmptyRanges)
{
    struct Case {
        int width;
        int minimum;
        int maximum;
        int value;
        int fill;
        bool draggable;
    };
    // The expected fills at full value are 95 percent of the width beyond 370, rounded down: 1 px
    // gives 0, 2 px give 1, 20 px give 19 and 500 px give 475. In the last row, 475 times the
    // largest int overflows 32 bits, so the mapping has to calculate in a wider type.
    const Case cases[] = {
        {0, 0, 100, 50, 0, false},    {100, 0, 100, 50, 0, false}, {370, 0, 100, 100, 0, false},
        {371, 0, 100, 100, 0, false}, {372, 0, 100, 100, 1, true}, {390, 0, 100, 100, 19, true},
        {870, 7, 7, 7, 0, false},     {870, 0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 475, true},
    };
    for (const Case& c : cases) {
        Slider* s = make(c.width, c.minimum, c.maximum, c.value);
        EXPECT_EQ(s->fillWidth(), c.fill) << c.width;
        mouse(s, QEvent::MouseButtonPress, s->knobRect().x());
        EXPECT_EQ(s->dragging(), c.draggable) << c.width;
        // 1000 px is more than any track here, so a slider that can be dragged must land on its
        // minimum, while the others keep their value.
        mouse(s, QEvent::MouseMove, s->knobRect().x() - 1000);
        mouse(s, QEvent::MouseButtonRelease, 600, Qt::NoButton);
        EXPECT_EQ(s->value(), c.draggable ? c.minimum : c.value) << c.width;
        delete s;
    }
}
