// Style presets, pixel fonts, the painted button and the combo box.

#include "tests/widgets/KitTestSupport.h"

#include "startup/Globals.h"
#include "widgets/C_Type_COM.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/QFont_Pix.h"

#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

using StyleTest = KitTest;

// Both presets share the idle border #DCE4EC and differ only in the focus colour. The full string
// is compared, so a leftover from the red sheet or from the blue preset would show.
TEST_F(StyleTest, LineEditPresetsGiveTheExactSheetAndReplaceTheOldOne)
{
    QLineEdit edit;
    edit.setStyleSheet(QStringLiteral("QLineEdit{color:red;}"));
    C_Type_COM::setTxtQss(&edit, C_Type_COM::Color_Blue);
    EXPECT_EQ(edit.styleSheet(),
              QStringLiteral("QLineEdit{border-style:none;padding:1px;border-radius:5px;border:2px solid #DCE4EC;}"
                             "QLineEdit:focus{border:2px solid #3498DB;}"));
    // The function is static, so calling it through a temporary object does the same as the call
    // by class name above.
    C_Type_COM().setTxtQss(&edit, C_Type_COM::Color_Dark);
    EXPECT_EQ(edit.styleSheet(),
              QStringLiteral("QLineEdit{border-style:none;padding:1px;border-radius:5px;border:2px solid #DCE4EC;}"
                             "QLineEdit:focus{border:2px solid #34495E;}"));
}

TEST_F(StyleTest, PresetOutsideTheFourLeavesEverySheetAlone)
{
    const QString before = QStringLiteral("QWidget{color:red;}");
    QLineEdit edit;
    QPushButton button;
    QSlider slider;
    // -1 and 4 lie just beside the four presets and 99 lies far off. All three setters must then
    // return without touching the widget, not even clearing its sheet.
    for (int bad : {-1, 4, 99}) {
        edit.setStyleSheet(before);
        button.setStyleSheet(before);
        slider.setStyleSheet(before);
        C_Type_COM::setTxtQss(&edit, static_cast<C_Type_COM::C_Color>(bad));
        C_Type_COM::setBtnQss(&button, static_cast<C_Type_COM::C_Color>(bad));
        C_Type_COM::setSliderQss(&slider, static_cast<C_Type_COM::C_Color>(bad));
        EXPECT_EQ(edit.styleSheet(), before) << bad;
        EXPECT_EQ(button.styleSheet(), before) << bad;
        EXPECT_EQ(slider.styleSheet(), before) << bad;
    }
}

TEST_F(StyleTest, ButtonPresetsTakeTheFocusAwayAndFillTheColours)
{
    QPushButton button;
    // Starts from a policy that accepts focus, so that the NoFocus below can only come from the
    // preset.
    button.setFocusPolicy(Qt::StrongFocus);
    C_Type_COM::setBtnQss(&button, C_Type_COM::Color_Green);
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    // One preset supplies three pairs of text and background colour, for the normal, hover and
    // pressed states.
    EXPECT_EQ(button.styleSheet(),
              QStringLiteral("QPushButton{border-style:none;padding:3px;border-radius:5px;color:#E6F8F5;background:#1ABC9C;}"
                             "QPushButton:hover{color:#FFFFFF;background:#2EE1C1;}"
                             "QPushButton:pressed{color:#A7EEE6;background:#16A086;}"));
}

TEST_F(StyleTest, ProgressBarOnlyTakesTheTwoColourForm)
{
    QProgressBar bar;
    // The preset form compiles for a progress bar but sets nothing; callers have to pass the two
    // colours themselves.
    C_Type_COM::setBarQss(&bar, C_Type_COM::Color_Red);
    EXPECT_TRUE(bar.styleSheet().isEmpty());
    // The first colour fills both the background and the border, the second the finished part of
    // the bar.
    C_Type_COM::setBarQss(&bar, QStringLiteral("#000000"), QStringLiteral("#3498DB"));
    EXPECT_EQ(bar.styleSheet(),
              QStringLiteral("QProgressBar{font:9pt;height:8px;background:#000000;border-radius:8px;text-align:center;"
                             "border:1px solid #000000;}QProgressBar:chunk{border-radius:8px;background-color:#3498DB;}"));
}

// In Qt style sheets the later of two equally specific rules wins. The order of the rules
// therefore decides what is drawn, which is why the test pins the start and the end of the sheet
// and not just its parts.
TEST_F(StyleTest, SliderPresetKeepsTheLaterSubPageRuleLast)
{
    QSlider slider;
    C_Type_COM::setSliderQss(&slider, C_Type_COM::Color_Red);
    const QString qss = slider.styleSheet();
    EXPECT_TRUE(qss.startsWith(QStringLiteral(
        "QSlider::groove:horizontal,QSlider::add-page:horizontal{height:14px;border-radius:4px;background:#FFFBF0;}"
        "QSlider::sub-page:horizontal{height:14px;border-radius:4px;background:#E74C3C;}")));
    EXPECT_TRUE(qss.contains(QStringLiteral("margin-top:-3px;margin-bottom:-3px;border-radius:6px;")));
    EXPECT_TRUE(qss.endsWith(QStringLiteral("stop:1 rgba(50,50,50, 255), stop:0 blue)}")));
    EXPECT_TRUE(C_Type_COM::getSlider().startsWith(QStringLiteral("QWidget{background-color:rgb(110,110,110);border:0px;}")));
}

// QFont::family() returns the requested name even if that font is not installed, so the test
// passes on a machine without it. The size is in pixels, which keeps labels independent of the
// screen's dpi.
TEST_F(StyleTest, PixelFontKeepsItsFamilyAndPixelSize)
{
    QFont_Pix font(QStringLiteral("wqy-microhei"), 27);
    EXPECT_EQ(font.family(), QStringLiteral("wqy-microhei"));
    EXPECT_EQ(font.pixelSize(), 27);
}

TEST_F(StyleTest, ButtonLabelSizeFollowsStyleAndLanguage)
{
    struct Case {
        int style;
        int lan;
        int px;
    };
    // Language 0 gets the larger label, 27 px in style 3 and 33 px in style 4. The other languages
    // listed share one smaller size per style, 22 px and 30 px.
    const Case cases[] = {{3, 0, 27}, {3, 1, 22}, {3, 2, 22}, {3, 3, 22}, {4, 0, 33}, {4, 1, 30}, {4, 3, 30}};
    for (const Case& c : cases)
        EXPECT_EQ(ColorButton::labelPixelSize(c.style, c.lan), c.px) << c.style << "/" << c.lan;
}

TEST_F(StyleTest, ButtonsPaintWithoutTheirPicturesAndRepeatWhenAsked)
{
    // The shared button pictures are absent in tests: painting must still work.
    ColorButton text(QStringLiteral("OK"), nullptr, 4);
    // grab() paints straight into a pixmap, so the paint code runs without the button ever being
    // shown.
    text.resize(220, 100);
    EXPECT_FALSE(text.grab().isNull());
    // The constructor used decides whether a button has its own picture. An empty pixmap still
    // counts as one, and setPixmap() further down does not turn a text button into a picture
    // button.
    ColorButton picture(QPixmap(), nullptr);
    picture.resize(50, 50);
    EXPECT_TRUE(picture.hasOwnPicture());
    EXPECT_TRUE(picture.text().isEmpty());
    EXPECT_FALSE(picture.grab().isNull());

    text.setPixmap(QPixmap(10, 10));
    EXPECT_FALSE(text.hasOwnPicture());

    // Holding the button down repeats the click after 300 ms and then every 50 ms, about 20 times
    // a second.
    text.SetRepeat();
    EXPECT_TRUE(text.autoRepeat());
    EXPECT_EQ(text.autoRepeatDelay(), 300);
    EXPECT_EQ(text.autoRepeatInterval(), 50);
}

TEST_F(StyleTest, ComboBoxReportsEachPressAndReplacesItsSheet)
{
    QWidget top;
    top.resize(400, 300);
    auto* box = new ComboBox(&top);
    box->setGeometry(10, 10, 200, 50);
    box->addItems({QStringLiteral(" 4 "), QStringLiteral(" 9 ")});
    EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
    // The popup really uses the box's own list view; otherwise setItemWidth() would change a view
    // nobody sees.
    EXPECT_EQ(box->view(), box->listView());

    // setItemHeight() writes a whole new sheet, so the red text set here is lost. A caller with
    // its own styling has to apply it after the height.
    box->setStyleSheet(QStringLiteral("QComboBox{color:red;}"));
    box->setItemHeight(50);
    EXPECT_EQ(box->styleSheet(),
              QStringLiteral("QComboBox QAbstractItemView::item{height:50px;}QComboBox::tab-bar{border-width:0px;}"));
    box->setItemWidth(300);
    EXPECT_EQ(box->listView()->width(), 300);

    KitTest::showActive(&top);
    QSignalSpy clicked(box, &ComboBox::clicked);
    // The press must do both jobs: emit `clicked` once and still open the list as a normal combo
    // box does.
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(box->view()->isVisible());
    // Closes the list, a window of its own, before `top` goes out of scope and deletes the box.
    box->hidePopup();
}
