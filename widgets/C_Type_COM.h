#pragma once
// Style-sheet presets of the kit: buttons, line edits, progress bars,
// sliders and the grey scroll panel. Every setter replaces the target's whole
// style sheet. The setters keep no state; they may be called on a temporary
// instance or directly on the class.

#include <QString>
#include <QWidget>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

class C_Type_COM : public QWidget {
    Q_OBJECT
public:
    enum C_Color {
        Color_Dark = 0,
        Color_Green = 1,
        Color_Blue = 2,
        Color_Red = 3
    };

    explicit C_Type_COM(QWidget* parent = nullptr);

    static void setBtnQss(QPushButton* button, const QString& normalBackground, const QString& normalText,
                          const QString& hoverBackground, const QString& hoverText,
                          const QString& pressedBackground, const QString& pressedText);
    static void setBtnQss(QPushButton* button, C_Color colour);

    static void setTxtQss(QLineEdit* edit, const QString& border, const QString& focusBorder);
    static void setTxtQss(QLineEdit* edit, C_Color colour);

    static void setBarQss(QProgressBar* bar, const QString& background, const QString& chunk);
    static void setBarQss(QProgressBar* bar, C_Color colour);

    static void setSliderQss(QSlider* slider, const QString& groove, const QString& subPage, const QString& handle);
    static void setSliderQss(QSlider* slider, C_Color colour);

    // Grey panel with a styled vertical scroll bar.
    static QString getSlider();

public slots:
    void initForm();
};
