/*
 * Turns colours into style sheets for single controls. Each kind of control has a setter that
 * takes explicit colours and builds the sheet, and the preset overloads for buttons, line edits
 * and sliders look up a row of the colour table and pass its values on to that setter. A null
 * control or a colour outside the table leaves everything as it was.
 */
#include "widgets/C_Type_COM.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

namespace {
// One colour scheme. The strings are literals, so the pointers stay valid for the whole run.
struct Preset {
    const char* btnNormalBg;
    const char* btnNormalText;
    const char* btnHoverBg;
    const char* btnHoverText;
    const char* btnPressedBg;
    const char* btnPressedText;
    // Border of a line edit that has the focus; the border without focus is the same in all
    // presets.
    const char* focusBorder;
    // Equal to focusBorder except in the first preset.
    const char* slider;
};

// Indexed by C_Type_COM::C_Color.
const Preset kPresets[4] = {
    {"#323232", "#FFFFFF", "#323232", "#FFFFFF", "#C8934A", "#FFFFFF", "#34495E", "#191532"},
    {"#1ABC9C", "#E6F8F5", "#2EE1C1", "#FFFFFF", "#16A086", "#A7EEE6", "#1ABC9C", "#1ABC9C"},
    {"#3498DB", "#FFFFFF", "#5DACE4", "#E5FEFF", "#2483C7", "#A0DAFB", "#3498DB", "#3498DB"},
    {"#E74C3C", "#FFFFFF", "#EC7064", "#FFF5E7", "#DC2D1A", "#F5A996", "#E74C3C", "#E74C3C"},
};

// Guards against integers cast to the enum: Color_Blue (2) gives the third row, 4 gives null. A
// new colour needs a row at the matching position and a higher limit, both here and in the array
// size.
const Preset* preset(C_Type_COM::C_Color colour)
{
    const int i = static_cast<int>(colour);
    return (i >= 0 && i < 4) ? &kPresets[i] : nullptr;
}
} // namespace

C_Type_COM::C_Type_COM(QWidget* parent) : QWidget(parent) {}

void C_Type_COM::initForm() {}

void C_Type_COM::setBtnQss(QPushButton* button, const QString& normalBackground, const QString& normalText,
                           const QString& hoverBackground, const QString& hoverText,
                           const QString& pressedBackground, const QString& pressedText)
{
    if (!button)
        return;
    // Besides the style this changes behaviour: the button can no longer take the focus by click
    // or Tab.
    button->setFocusPolicy(Qt::NoFocus);
    QString qss;
    // The text colour is %1 and the background %2, the reverse of the parameter order.
    qss += QStringLiteral("QPushButton{border-style:none;padding:3px;border-radius:5px;color:%1;background:%2;}")
               .arg(normalText, normalBackground);
    qss += QStringLiteral("QPushButton:hover{color:%1;background:%2;}").arg(hoverText, hoverBackground);
    // Has to follow the hover rule. A button pressed with the mouse is hovered as well, and of two
    // equally specific rules the later one wins.
    qss += QStringLiteral("QPushButton:pressed{color:%1;background:%2;}").arg(pressedText, pressedBackground);
    button->setStyleSheet(qss);
}

void C_Type_COM::setBtnQss(QPushButton* button, C_Color colour)
{
    const Preset* p = preset(colour);
    if (!p)
        return;
    setBtnQss(button, QLatin1String(p->btnNormalBg), QLatin1String(p->btnNormalText),
              QLatin1String(p->btnHoverBg), QLatin1String(p->btnHoverText),
              QLatin1String(p->btnPressedBg), QLatin1String(p->btnPressedText));
}

void C_Type_COM::setTxtQss(QLineEdit* edit, const QString& border, const QString& focusBorder)
{
    if (!edit)
        return;
    QString qss;
    qss += QStringLiteral("QLineEdit{border-style:none;padding:1px;border-radius:5px;border:2px solid %1;}").arg(border);
    // Keeps the 2 px width of the normal border, so the text does not shift when the focus
    // changes.
    qss += QStringLiteral("QLineEdit:focus{border:2px solid %1;}").arg(focusBorder);
    edit->setStyleSheet(qss);
}

void C_Type_COM::setTxtQss(QLineEdit* edit, C_Color colour)
{
    const Preset* p = preset(colour);
    if (!p)
        return;
    setTxtQss(edit, QStringLiteral("#DCE4EC"), QLatin1String(p->focusBorder));
}

void C_Type_COM::setBarQss(QProgressBar* bar, const QString& background, const QString& chunk)
{
    if (!bar)
        return;
    QString qss;
    // Every occurrence of a placeholder is filled by one argument, so the background colour also
    // becomes the border colour, which makes the border blend in.
    qss += QStringLiteral("QProgressBar{font:9pt;height:%2px;background:%1;border-radius:%3px;text-align:center;border:1px solid %1;}")
               .arg(background).arg(8).arg(8);
    qss += QStringLiteral("QProgressBar:chunk{border-radius:%2px;background-color:%1;}").arg(chunk).arg(8);
    bar->setStyleSheet(qss);
}

void C_Type_COM::setBarQss(QProgressBar*, C_Color) {}

void C_Type_COM::setSliderQss(QSlider* slider, const QString& groove, const QString& subPage, const QString& handle)
{
    if (!slider)
        return;
    QString qss;
    qss += QStringLiteral("QSlider::groove:horizontal,QSlider::add-page:horizontal{height:%2px;border-radius:%3px;background:%1;}")
               .arg(groove).arg(14).arg(4);
    qss += QStringLiteral("QSlider::sub-page:horizontal{height:%2px;border-radius:%3px;background:%1;}")
               .arg(subPage).arg(14).arg(4);
    // The negative margins let the handle stand out of the groove by 3 px above and below: 14 + 2
    // * 3 = 20 px high and 16 px wide. The groove height and this margin should be changed
    // together.
    qss += QStringLiteral("QSlider::handle:horizontal{width:%2px;margin-top:-%3px;margin-bottom:-%3px;border-radius:%4px;"
                          "background:qradialgradient(spread:pad,cx:0.5,cy:0.5,radius:0.5,fx:0.5,fy:0.5,stop:0.6 #FFFFFF,stop:0.8 %1);}")
               .arg(handle).arg(16).arg(3).arg(6);
    qss += QStringLiteral("QSlider {background:rgb(170,170,170);margin:5px;padding:2px;height:10px;border-radius:4px}");
    qss += QStringLiteral("QSlider::sub-page:horizontal{background:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, "
                          "stop:1 rgba(50,50,50, 255), stop:0 blue)}");
    slider->setStyleSheet(qss);
}

void C_Type_COM::setSliderQss(QSlider* slider, C_Color colour)
{
    const Preset* p = preset(colour);
    if (!p)
        return;
    // The groove colour is fixed; only the other two colours come from the preset.
    setSliderQss(slider, QStringLiteral("#FFFBF0"), QLatin1String(p->slider), QLatin1String(p->slider));
}

// Only returns the text; the caller sets it on the panel, and the QWidget rule then colours the
// child widgets as well. The zero heights remove the arrow buttons of the scroll bar, and the 80
// px minimum keeps the handle easy to grab when the content is long.
QString C_Type_COM::getSlider()
{
    return QStringLiteral(
        "QWidget{background-color:rgb(110,110,110);border:0px;}"
        "QScrollBar:vertical{background:#FFFFFF;padding-top:0px;padding-bottom:0px;padding-left:0px;padding-right:0px;"
        "solid #d7d7d7;border-radius:7px;}"
        "QScrollBar::handle:vertical{background:#B7B7B7;border-radius:7px;min-height:80px}"
        "QScrollBar::handle:vertical:hover{background:#949494;}"
        "QScrollBar::add-line:vertical {height:0px;subcontrol-position:bottom;subcontrol-origin:margin;}"
        "QScrollBar::sub-line:vertical {height:0px;subcontrol-position:top;subcontrol-origin:margin;}"
        "QScrollBar::sub-line:vertical:pressed {background-color:#FFC107;}");
}
