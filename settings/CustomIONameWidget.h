#pragma once
// The terminal-function screen: the machine function wired to each of the
// IO board's eight configurable input terminals and eight configurable output
// terminals. The functions name the trigger items and output ticks of the IO
// assignment page; Confirm writes them into that page and into parameters
// 242-249 and 250-257 of the editing copy, and returns to the settings
// screen. There is no Cancel.

#include "widgets/TextSlot.h"

#include <QWidget>

class ColorButton;
class ComboBox;
class IOWidget;
class QGridLayout;
class QLabel;
class ViZiDorivo;
class WizardParaWidget;

class CustomIONameWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTerminals = 8;
    static constexpr int kCellWidth = 180;
    static constexpr int kCellHeight = 60;
    static constexpr int kFontPx = 30;

    // Returns to the main window's settings screen and edits its IO assignment page.
    explicit CustomIONameWidget(ViZiDorivo* parent);
    // The same with the settings screen given (a screen shown without a main window).
    CustomIONameWidget(QWidget* parent, WizardParaWidget* settings);

    static TextSlots textSlots();

    // Each combo box to the IO assignment page's current function of its terminal.
    void init();

    ComboBox* inputBox(int i) const { return inputs_[i]; }
    ComboBox* outputBox(int i) const { return outputs_[i]; }
    QLabel* inputLabel(int i) const { return inputLabels_[i]; }
    QLabel* outputLabel(int i) const { return outputLabels_[i]; }
    ColorButton* confirmButton() const { return confirm_; }

public slots:
    void accept();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* terminalLabel(const QString& text);
    ComboBox* functionBox(int rows, QString (*name)(int));

    WizardParaWidget* settings_ = nullptr;
    IOWidget* page_ = nullptr;
    ComboBox* inputs_[kTerminals] = {};
    ComboBox* outputs_[kTerminals] = {};
    QLabel* inputLabels_[kTerminals] = {};
    QLabel* outputLabels_[kTerminals] = {};
    ColorButton* confirm_ = nullptr;
    QGridLayout* layout_ = nullptr;
};
